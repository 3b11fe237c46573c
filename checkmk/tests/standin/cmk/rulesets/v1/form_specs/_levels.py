"""Stand-in for the levels form of cmk.rulesets.v1.form_specs."""

import enum
from collections.abc import Callable
from dataclasses import dataclass
from typing import Any

from .._localize import Help, Title
from ._basic import DefaultValue, InputHint, Integer, TimeSpan, _check_texts


class LevelDirection(enum.Enum):
    UPPER = "upper"
    LOWER = "lower"


class LevelsType(enum.Enum):
    NONE = enum.auto()
    FIXED = enum.auto()
    PREDICTIVE = enum.auto()


@dataclass(frozen=True, kw_only=True)
class SimpleLevels:
    """Stores ("no_levels", None) or ("fixed", (warn, crit))."""

    form_spec_template: Integer | TimeSpan
    level_direction: LevelDirection
    prefill_fixed_levels: DefaultValue | InputHint
    prefill_levels_type: DefaultValue = DefaultValue(LevelsType.FIXED)
    title: Title | None = None
    help_text: Help | None = None
    migrate: Callable[[object], Any] | None = None
    custom_validate: tuple[Callable[[object], object], ...] | None = None

    def __post_init__(self) -> None:
        _check_texts(self)
        if not isinstance(self.form_spec_template, (Integer, TimeSpan)):
            raise TypeError("form_spec_template must be a number form")
        if not isinstance(self.level_direction, LevelDirection):
            raise TypeError("level_direction must be a LevelDirection")
        if not isinstance(self.prefill_fixed_levels, (DefaultValue, InputHint)):
            raise TypeError("prefill_fixed_levels must be DefaultValue or InputHint")
        pair = self.prefill_fixed_levels.value
        if not (isinstance(pair, tuple) and len(pair) == 2):
            raise TypeError(f"prefilled levels are a pair: {pair!r}")
