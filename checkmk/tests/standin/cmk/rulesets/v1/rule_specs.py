"""Stand-in for cmk.rulesets.v1.rule_specs: check parameters and the agent rule."""

import enum
from keyword import iskeyword
from collections.abc import Callable
from dataclasses import dataclass
from typing import Any

from ._localize import Help, Title
from .form_specs import Dictionary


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


def _check_rule(rule: Any, kind: str) -> None:
    # 2.3 takes a keyword as a rule set's name; later releases refuse it.
    if not isinstance(rule.name, str) or not rule.name.isidentifier() or iskeyword(rule.name):
        raise ValueError(f"invalid rule set name: {rule.name!r}")
    if not isinstance(rule.title, Title):
        raise TypeError("title must be a Title")
    if rule.help_text is not None and not isinstance(rule.help_text, Help):
        raise TypeError("help_text must be a Help")
    if not isinstance(rule.topic, Topic):
        raise TypeError("topic must be a Topic")
    if not callable(rule.parameter_form):
        raise TypeError("parameter_form is a function returning the form")
    if not isinstance(rule.parameter_form(), Dictionary):
        raise TypeError(f"{kind} are a Dictionary")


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
        _check_rule(self, "check parameters")
        if not isinstance(self.condition, (HostCondition, HostAndItemCondition)):
            raise TypeError("condition must be a HostCondition or HostAndItemCondition")


@dataclass(frozen=True, kw_only=True)
class AgentConfig:
    title: Title
    topic: Topic
    parameter_form: Callable[[], Dictionary]
    name: str
    is_deprecated: bool = False
    help_text: Help | None = None

    def __post_init__(self) -> None:
        _check_rule(self, "an agent rule's settings")


@dataclass(frozen=True, kw_only=True)
class SpecialAgent:
    title: Title
    topic: Topic
    parameter_form: Callable[[], Dictionary]
    name: str
    is_deprecated: bool = False
    help_text: Help | None = None

    def __post_init__(self) -> None:
        _check_rule(self, "a special agent's settings")
