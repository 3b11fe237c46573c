"""Stand-in for cmk.graphing.v1.graphs."""

from __future__ import annotations

from collections.abc import Sequence
from dataclasses import dataclass

from cmk.graphing.v1 import Title
from cmk.graphing.v1.metrics import CriticalOf, WarningOf

Quantity = str | WarningOf | CriticalOf


@dataclass(frozen=True)
class MinimalRange:
    lower: int | float
    upper: int | float


@dataclass(frozen=True, kw_only=True)
class Graph:
    name: str
    title: Title
    minimal_range: MinimalRange | None = None
    compound_lines: Sequence[Quantity] = ()
    simple_lines: Sequence[Quantity] = ()
    optional: Sequence[str] = ()
    conflicting: Sequence[str] = ()

    def __post_init__(self) -> None:
        if not self.name:
            raise ValueError("a graph needs a name")
        if not isinstance(self.title, Title):
            raise TypeError("title must be a Title")
        if not self.compound_lines and not self.simple_lines:
            raise ValueError(f"graph {self.name} has no lines")
        for line in (*self.compound_lines, *self.simple_lines, *self.optional, *self.conflicting):
            if not isinstance(line, (str, WarningOf, CriticalOf)) or line == "":
                raise ValueError(f"graph {self.name}: not a metric: {line!r}")
