"""Stand-in for cmk.agent_based.v2: the names our plug-ins use, with the checks
Checkmk's classes make when they are built. Plug-in objects are plain records
here as there; what Checkmk refuses when it loads them is checked by the
tests' site loader (plugin_site). Written from the public API; not Checkmk's code."""

from __future__ import annotations

import enum
from collections.abc import Callable, Iterable, Mapping, Sequence
from dataclasses import dataclass
from typing import Any, NamedTuple

from . import render  # noqa: F401  (cmk.agent_based.v2.render)

StringTable = list[list[str]]


class State(enum.Enum):
    OK = 0
    WARN = 1
    CRIT = 2
    UNKNOWN = 3

    def __int__(self) -> int:
        return self.value

    @classmethod
    def worst(cls, *states: State | int) -> State:
        # CRIT outranks UNKNOWN, which outranks WARN
        order = (cls.OK, cls.WARN, cls.UNKNOWN, cls.CRIT)
        return max((cls(int(s)) for s in states), key=order.index)


class _Label(NamedTuple):
    name: str
    value: str


class ServiceLabel(_Label):
    def __new__(cls, name: str, value: str) -> ServiceLabel:
        if not isinstance(name, str) or not isinstance(value, str):
            raise TypeError(f"label name and value must be str: {name!r}, {value!r}")
        return super().__new__(cls, name, value)


class HostLabel(ServiceLabel):
    pass


class _ServiceFields(NamedTuple):
    item: str | None
    parameters: Mapping[str, object]
    labels: Sequence[ServiceLabel]


class Service(_ServiceFields):
    def __new__(cls, *, item: str | None = None, parameters: dict | None = None, labels: list | None = None) -> Service:
        if item is not None and (not isinstance(item, str) or not item):
            raise TypeError(f"item must be a non-empty string or left out: {item!r}")
        if parameters is None:
            parameters = {}
        elif not isinstance(parameters, dict) or not all(isinstance(k, str) for k in parameters):
            raise TypeError(f"parameters must be a dict with str keys or None: {parameters!r}")
        if not labels:
            labels = []
        elif not isinstance(labels, list) or not all(isinstance(label, ServiceLabel) for label in labels):
            raise TypeError(f"labels must be a list of ServiceLabel or None: {labels!r}")
        return super().__new__(cls, item, parameters, labels)


class _ResultFields(NamedTuple):
    state: State
    summary: str
    details: str


class Result(_ResultFields):
    def __new__(
        cls,
        *,
        state: State,
        summary: str | None = None,
        notice: str | None = None,
        details: str | None = None,
    ) -> Result:
        if not isinstance(state, State):
            raise TypeError(f"state must be a State: {state!r}")
        for name, text in (("summary", summary), ("notice", notice), ("details", details)):
            if text is not None and not isinstance(text, str):
                raise TypeError(f"{name} must be a non-empty str or None: {text!r}")
            if text == "":
                raise ValueError(f"{name} must be a non-empty str or None")
        if summary is not None and notice is not None:
            raise TypeError("summary and notice exclude each other")
        if summary is not None:
            if "\n" in summary:
                raise ValueError(f"summary with a line break: {summary!r}")
            return super().__new__(cls, state, summary, details or summary)
        if notice is None:
            raise TypeError("a summary or a notice is required")
        # a notice shows in the summary, one line, only when it is not OK
        shown = notice.replace("\n", ", ") if state is not State.OK else ""
        return super().__new__(cls, state, shown, details or notice)


class _MetricFields(NamedTuple):
    name: str
    value: float
    levels: tuple[float | None, float | None]
    boundaries: tuple[float | None, float | None]


def _pair(what: str, pair: object) -> tuple[float | None, float | None]:
    if pair is None:
        return None, None
    if not isinstance(pair, tuple) or len(pair) != 2:
        raise TypeError(f"{what} must be a pair or None: {pair!r}")
    for value in pair:
        if value is not None and not isinstance(value, (int, float)):
            raise TypeError(f"{what} hold numbers or None: {pair!r}")
    return tuple(None if v is None else float(v) for v in pair)  # type: ignore[return-value]


class Metric(_MetricFields):
    def __new__(cls, name: str, value: float, *, levels=None, boundaries=None) -> Metric:
        if not name:
            raise TypeError("empty metric name")
        # these characters would be changed on the way into the performance data
        if set(name) & {" ", ":", "/", "\\"}:
            raise TypeError(f"invalid metric name: {name!r}")
        if not isinstance(value, (int, float)):
            raise TypeError(f"metric value must be a number: {value!r}")
        return super().__new__(cls, name, float(value), _pair("levels", levels), _pair("boundaries", boundaries))


CheckResult = Iterable[Result | Metric]
DiscoveryResult = Iterable[Service]
InventoryResult = Iterable["Attributes | TableRow"]


@dataclass(kw_only=True)
class AgentSection:
    name: str
    parse_function: Callable[[StringTable], Any]
    parsed_section_name: str | None = None
    host_label_function: Callable | None = None
    supersedes: list[str] | None = None


@dataclass(frozen=True, kw_only=True)
class CheckPlugin:
    name: str
    sections: list[str] | None = None
    service_name: str
    discovery_function: Callable
    discovery_default_parameters: Mapping[str, object] | None = None
    discovery_ruleset_name: str | None = None
    discovery_ruleset_type: Any = None
    check_function: Callable
    check_default_parameters: Mapping[str, object] | None = None
    check_ruleset_name: str | None = None
    cluster_check_function: Callable | None = None


@dataclass(frozen=True, kw_only=True)
class InventoryPlugin:
    name: str
    sections: list[str] | None = None
    inventory_function: Callable
    inventory_default_parameters: Mapping[str, object] | None = None
    inventory_ruleset_name: str | None = None


def entry_point_prefixes() -> dict[type, str]:
    return {AgentSection: "agent_section_", CheckPlugin: "check_plugin_", InventoryPlugin: "inventory_plugin_"}


# last: they build the records above
from ._check_levels import check_levels  # noqa: E402,F401
from ._inventory import Attributes, TableRow  # noqa: E402,F401
