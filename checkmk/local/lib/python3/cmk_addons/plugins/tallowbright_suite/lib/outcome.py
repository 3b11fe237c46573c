"""What a service shows, as plain records, and how levels decide a state.

The check plug-ins turn these records one by one into Checkmk's results and
metrics; everything that decides a state lives here, free of Checkmk imports.
"""

from __future__ import annotations

from collections.abc import Callable
from dataclasses import dataclass

OK, WARN, CRIT, UNKNOWN = 0, 1, 2, 3

# Levels as the rule sets store them: ("fixed", (warn, crit)) or ("no_levels", None).
Levels = tuple[str, object] | None
NO_LEVELS: Levels = ("no_levels", None)


@dataclass(frozen=True)
class Line:
    state: int
    text: str
    details_only: bool = False  # shown in the details, and in the summary only when not OK


@dataclass(frozen=True)
class MetricValue:
    name: str
    value: float
    levels: tuple[float, float] | None = None  # warn, crit, upper or lower


def fixed_levels(levels: Levels) -> tuple[float, float] | None:
    if not levels or levels[0] != "fixed":
        return None
    warn, crit = levels[1]  # type: ignore[misc]
    return warn, crit


def worst(*states: int) -> int:
    """Checkmk's order: CRIT outranks UNKNOWN, which outranks WARN."""
    return max(states, key=(OK, WARN, UNKNOWN, CRIT).index)


def upper_state(value: int, levels: Levels) -> tuple[int, str]:
    """State and the levels text for upper levels: warn at or above warn."""
    fixed = fixed_levels(levels)
    if fixed is None:
        return OK, ""
    warn, crit = fixed
    if value >= crit:
        return CRIT, f" (warn/crit at {warn}/{crit})"
    if value >= warn:
        return WARN, f" (warn/crit at {warn}/{crit})"
    return OK, ""


def lower_state(value: float, levels: Levels, render: Callable[[float], str] = str) -> tuple[int, str]:
    """State and the levels text for lower levels: warn below warn."""
    fixed = fixed_levels(levels)
    if fixed is None:
        return OK, ""
    warn, crit = fixed
    text = f" (warn/crit below {render(warn)}/{render(crit)})"
    if value < crit:
        return CRIT, text
    if value < warn:
        return WARN, text
    return OK, ""
