"""Stand-in for cmk.graphing.v1.perfometers."""

from __future__ import annotations

from collections.abc import Sequence
from dataclasses import dataclass


@dataclass(frozen=True)
class Closed:
    value: int | float


@dataclass(frozen=True)
class Open:
    value: int | float


@dataclass(frozen=True)
class FocusRange:
    lower: Closed | Open
    upper: Closed | Open


@dataclass(frozen=True, kw_only=True)
class Perfometer:
    name: str
    focus_range: FocusRange
    segments: Sequence[str]

    def __post_init__(self) -> None:
        if not self.name:
            raise ValueError("a perfometer needs a name")
        if not isinstance(self.focus_range, FocusRange):
            raise TypeError("focus_range must be a FocusRange")
        if not self.segments:
            raise ValueError(f"perfometer {self.name} has no segments")
