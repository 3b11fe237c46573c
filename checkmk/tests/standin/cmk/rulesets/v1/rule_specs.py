"""Stand-in for cmk.rulesets.v1.rule_specs: the agent rule kind."""

import enum
from collections.abc import Callable
from dataclasses import dataclass

from ._localize import Help, Title
from .form_specs import Dictionary


class Topic(enum.Enum):
    APPLICATIONS = "applications"
    GENERAL = "general"
    OPERATING_SYSTEM = "operating_system"


@dataclass(frozen=True)
class AgentConfig:
    title: Title
    topic: Topic
    parameter_form: Callable[[], Dictionary]
    name: str
    is_deprecated: bool = False
    help_text: Help | None = None

    def __post_init__(self) -> None:
        if not isinstance(self.title, Title):
            raise TypeError("title must be a Title")
        if not isinstance(self.topic, Topic):
            raise TypeError("topic must be a Topic")
        if not self.name.isidentifier():
            raise ValueError(f"invalid rule name {self.name!r}")
        if not isinstance(self.parameter_form(), Dictionary):
            raise TypeError("an agent rule's form must be a Dictionary")
