"""Stand-in for the levels form of cmk.rulesets.v1.form_specs."""

import enum
from collections.abc import Callable
from dataclasses import dataclass
from typing import Any

from .._localize import Help, Title
from ._basic import DefaultValue, InputHint, Integer, _check_texts


class LevelDirection(enum.Enum):
    UPPER = "upper"
    LOWER = "lower"


@dataclass(frozen=True, kw_only=True)
class SimpleLevels:
    """Stores ("no_levels", None) or ("fixed", (warn, crit))."""

    form_spec_template: Integer
    level_direction: LevelDirection
    prefill_fixed_levels: DefaultValue[tuple[int, int]] | InputHint[tuple[int, int]]
    title: Title | None = None
    help_text: Help | None = None
    migrate: Callable[[object], Any] | None = None

    def __post_init__(self) -> None:
        _check_texts(self)
        if not isinstance(self.form_spec_template, Integer):
            raise TypeError("form_spec_template must be an Integer")
        if not isinstance(self.level_direction, LevelDirection):
            raise TypeError("level_direction must be a LevelDirection")
        if not isinstance(self.prefill_fixed_levels, (DefaultValue, InputHint)):
            raise TypeError("prefill_fixed_levels must be DefaultValue or InputHint")
        pair = self.prefill_fixed_levels.value
        if not (isinstance(pair, tuple) and len(pair) == 2):
            raise TypeError(f"prefilled levels are a pair: {pair!r}")

    def accepts(self, value: object) -> bool:
        """Whether `value` has the shape this form stores."""
        if value == ("no_levels", None):
            return True
        return (
            isinstance(value, tuple)
            and len(value) == 2
            and value[0] == "fixed"
            and isinstance(value[1], tuple)
            and len(value[1]) == 2
            and all(isinstance(v, int) and not isinstance(v, bool) for v in value[1])
        )
