"""Stand-in for cmk.graphing.v1.metrics."""

from __future__ import annotations

import enum
from dataclasses import dataclass

from cmk.graphing.v1 import Title


class Color(enum.Enum):
    LIGHT_RED = 1
    RED = 2
    DARK_RED = 3
    LIGHT_ORANGE = 4
    ORANGE = 5
    DARK_ORANGE = 6
    LIGHT_YELLOW = 7
    YELLOW = 8
    DARK_YELLOW = 9
    LIGHT_GREEN = 10
    GREEN = 11
    DARK_GREEN = 12
    LIGHT_BLUE = 13
    BLUE = 14
    DARK_BLUE = 15
    LIGHT_CYAN = 16
    CYAN = 17
    DARK_CYAN = 18
    LIGHT_PURPLE = 19
    PURPLE = 20
    DARK_PURPLE = 21
    LIGHT_PINK = 22
    PINK = 23
    DARK_PINK = 24
    LIGHT_BROWN = 25
    BROWN = 26
    DARK_BROWN = 27
    LIGHT_GRAY = 28
    GRAY = 29
    DARK_GRAY = 30
    BLACK = 31
    WHITE = 32


@dataclass(frozen=True)
class DecimalNotation:
    symbol: str


@dataclass(frozen=True)
class TimeNotation:
    @property
    def symbol(self) -> str:
        return "s"


@dataclass(frozen=True)
class StrictPrecision:
    digits: int


@dataclass(frozen=True)
class AutoPrecision:
    digits: int


@dataclass(frozen=True)
class Unit:
    notation: DecimalNotation | TimeNotation
    precision: StrictPrecision | AutoPrecision = AutoPrecision(2)


@dataclass(frozen=True, kw_only=True)
class Metric:
    name: str
    title: Title
    unit: Unit
    color: Color

    def __post_init__(self) -> None:
        if not isinstance(self.name, str) or not self.name:
            raise ValueError(f"invalid metric name: {self.name!r}")
        if not isinstance(self.title, Title):
            raise TypeError("title must be a Title")
        if not isinstance(self.unit, Unit):
            raise TypeError("unit must be a Unit")
        if not isinstance(self.color, Color):
            raise TypeError("color must be a Color")


@dataclass(frozen=True)
class WarningOf:
    """The warning level a check wrote with the named metric."""

    metric_name: str

    def __post_init__(self) -> None:
        if not self.metric_name:
            raise ValueError("WarningOf needs a metric name")


@dataclass(frozen=True)
class CriticalOf:
    """The critical level a check wrote with the named metric."""

    metric_name: str

    def __post_init__(self) -> None:
        if not self.metric_name:
            raise ValueError("CriticalOf needs a metric name")
