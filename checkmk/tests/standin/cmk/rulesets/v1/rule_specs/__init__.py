"""Stand-in for cmk.rulesets.v1.rule_specs: check parameter rule specs."""

from __future__ import annotations

import enum
import re
from collections.abc import Callable
from dataclasses import dataclass

from cmk.rulesets.v1 import Help, Title
from cmk.rulesets.v1.form_specs import Dictionary

_NAME = re.compile(r"^[a-zA-Z_][a-zA-Z0-9_]*$")


class Topic(enum.Enum):
    APPLICATIONS = "applications"
    GENERAL = "general"
    OPERATING_SYSTEM = "operating_system"


@dataclass(frozen=True)
class HostCondition:
    pass


@dataclass(frozen=True, kw_only=True)
class HostAndItemCondition:
    item_title: Title
    item_form: object = None


@dataclass(frozen=True, kw_only=True)
class CheckParameters:
    title: Title
    topic: Topic
    parameter_form: Callable[[], Dictionary]
    name: str
    condition: HostCondition | HostAndItemCondition
    help_text: Help | None = None
    is_deprecated: bool = False

    def __post_init__(self) -> None:
        if not isinstance(self.name, str) or not _NAME.match(self.name):
            raise ValueError(f"invalid rule set name: {self.name!r}")
        if not isinstance(self.title, Title):
            raise TypeError("title must be a Title")
        if not isinstance(self.topic, Topic):
            raise TypeError("topic must be a Topic")
        if not isinstance(self.condition, (HostCondition, HostAndItemCondition)):
            raise TypeError("condition must be a HostCondition or HostAndItemCondition")
        if not callable(self.parameter_form):
            raise TypeError("parameter_form is a function returning the form")
        if not isinstance(self.parameter_form(), Dictionary):
            raise TypeError("check parameters are a Dictionary")
