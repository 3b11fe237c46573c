"""Stand-in for cmk.agent_based.v2: the names our plug-ins use, with the checks
Checkmk makes when it loads a plug-in or takes its output. Written from the
public plug-in API documentation; not Checkmk's code."""

from __future__ import annotations

import enum
import inspect
import re
from collections.abc import Callable, Iterable, Mapping
from typing import Any

_NAME = re.compile(r"^[a-zA-Z_][a-zA-Z0-9_]*$")
# Metric names end up in performance data: no spaces, quotes, "=" or ";".
_METRIC_NAME = re.compile(r"^[a-zA-Z0-9_.-]+$")

StringTable = list[list[str]]


class State(enum.Enum):
    OK = 0
    WARN = 1
    CRIT = 2
    UNKNOWN = 3

    @classmethod
    def worst(cls, *states: "State") -> "State":
        # CRIT outranks UNKNOWN, which outranks WARN
        order = (cls.OK, cls.WARN, cls.UNKNOWN, cls.CRIT)
        return max(states, key=order.index)


def _check_name(kind: str, name: object) -> None:
    if not isinstance(name, str) or not _NAME.match(name):
        raise ValueError(f"invalid {kind} name: {name!r}")


class Service:
    def __init__(self, *, item: str | None = None, parameters: Mapping | None = None, labels=None) -> None:
        if item is not None and (not isinstance(item, str) or not item):
            raise TypeError(f"item must be a non-empty string: {item!r}")
        self.item = item
        self.parameters = dict(parameters or {})
        self.labels = list(labels or [])

    def __repr__(self) -> str:
        return f"Service(item={self.item!r})"


class Result:
    def __init__(
        self,
        *,
        state: State,
        summary: str | None = None,
        notice: str | None = None,
        details: str | None = None,
    ) -> None:
        if not isinstance(state, State):
            raise TypeError(f"state must be a State: {state!r}")
        if (summary is None) == (notice is None):
            raise TypeError("exactly one of summary and notice")
        text = summary if summary is not None else notice
        if not isinstance(text, str) or not text.strip():
            raise ValueError("empty result text")
        if summary is not None and "\n" in summary:
            raise ValueError(f"summary with a line break: {summary!r}")
        self.state = state
        # a notice shows in the summary only when it is not OK
        shown = summary if summary is not None else (notice if state is not State.OK else "")
        self.summary = shown.strip()
        self.details = (details or text).strip()

    def __repr__(self) -> str:
        return f"Result(state={self.state}, summary={self.summary!r}, details={self.details!r})"


class Metric:
    def __init__(self, name: str, value: float, *, levels=None, boundaries=None) -> None:
        if not isinstance(name, str) or not _METRIC_NAME.match(name):
            raise ValueError(f"invalid metric name: {name!r}")
        if isinstance(value, bool) or not isinstance(value, (int, float)):
            raise TypeError(f"metric value must be a number: {value!r}")
        for pair in (levels, boundaries):
            if pair is not None and (
                not isinstance(pair, tuple)
                or len(pair) != 2
                or not all(v is None or isinstance(v, (int, float)) for v in pair)
            ):
                raise TypeError(f"levels and boundaries are pairs of numbers: {pair!r}")
        self.name = name
        self.value = value
        self.levels = levels
        self.boundaries = boundaries

    def __repr__(self) -> str:
        return f"Metric({self.name!r}, {self.value!r}, levels={self.levels!r})"


CheckResult = Iterable[Result | Metric]
DiscoveryResult = Iterable[Service]


def _parameters(function: Callable) -> list[str]:
    return list(inspect.signature(function).parameters)


class AgentSection:
    def __init__(
        self,
        *,
        name: str,
        parse_function: Callable[[StringTable], Any],
        parsed_section_name: str | None = None,
        host_label_function=None,
        supersedes=None,
    ) -> None:
        _check_name("section", name)
        if _parameters(parse_function) != ["string_table"]:
            raise TypeError("the parse function takes exactly 'string_table'")
        self.name = name
        self.parse_function = parse_function
        self.parsed_section_name = parsed_section_name or name


class CheckPlugin:
    def __init__(
        self,
        *,
        name: str,
        service_name: str,
        discovery_function: Callable,
        check_function: Callable,
        sections: list[str] | None = None,
        discovery_default_parameters=None,
        discovery_ruleset_name=None,
        discovery_ruleset_type=None,
        check_default_parameters: Mapping | None = None,
        check_ruleset_name: str | None = None,
        cluster_check_function=None,
    ) -> None:
        _check_name("check plug-in", name)
        sections = sections or [name]
        for section in sections:
            _check_name("section", section)
        has_item = "%s" in service_name
        if service_name.count("%s") > 1 or "%" in service_name.replace("%s", ""):
            raise ValueError(f"service name takes at most one %s: {service_name!r}")
        section_args = ["section"] if len(sections) == 1 else [f"section_{s}" for s in sections]
        if _parameters(discovery_function) != section_args:
            raise TypeError(f"discovery function of {name} must take {section_args}")
        expected = (["item"] if has_item else []) + (["params"] if check_default_parameters is not None else []) + section_args
        if _parameters(check_function) != expected:
            raise TypeError(f"check function of {name} must take {expected}, not {_parameters(check_function)}")
        if check_ruleset_name is not None:
            _check_name("rule set", check_ruleset_name)
            if check_default_parameters is None:
                raise TypeError("a check rule set needs default parameters")
        if check_default_parameters is not None and not isinstance(check_default_parameters, Mapping):
            raise TypeError("default parameters must be a mapping")
        self.name = name
        self.service_name = service_name
        self.sections = sections
        self.discovery_function = discovery_function
        self.check_function = check_function
        self.check_default_parameters = check_default_parameters
        self.check_ruleset_name = check_ruleset_name


def entry_point_prefixes() -> dict[type, str]:
    return {AgentSection: "agent_section_", CheckPlugin: "check_plugin_"}
