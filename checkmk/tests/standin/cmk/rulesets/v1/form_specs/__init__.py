"""Stand-in for cmk.rulesets.v1.form_specs: the form specs our rule sets use."""

from __future__ import annotations

import enum
import re
from collections.abc import Mapping
from dataclasses import dataclass
from typing import Any

from cmk.rulesets.v1 import Help, Label, Title

_KEY = re.compile(r"^[a-zA-Z_][a-zA-Z0-9_]*$")


def _check_text(value: object, kind: type, what: str) -> None:
    if value is not None and not isinstance(value, kind):
        raise TypeError(f"{what} must be a {kind.__name__}: {value!r}")


@dataclass(frozen=True)
class DefaultValue:
    value: Any


@dataclass(frozen=True)
class InputHint:
    value: Any


class LevelDirection(enum.Enum):
    UPPER = "upper"
    LOWER = "lower"


@dataclass(frozen=True, kw_only=True)
class Integer:
    title: Title | None = None
    help_text: Help | None = None
    label: Label | None = None
    unit_symbol: str = ""
    prefill: DefaultValue | InputHint = InputHint(0)
    custom_validate: Any = None

    def __post_init__(self) -> None:
        _check_text(self.title, Title, "title")
        _check_text(self.help_text, Help, "help_text")
        _check_text(self.label, Label, "label")


@dataclass(frozen=True, kw_only=True)
class SimpleLevels:
    """Stores ("no_levels", None) or ("fixed", (warn, crit))."""

    form_spec_template: Integer
    level_direction: LevelDirection
    prefill_fixed_levels: DefaultValue | InputHint
    title: Title | None = None
    help_text: Help | None = None
    migrate: Any = None

    def __post_init__(self) -> None:
        _check_text(self.title, Title, "title")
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


@dataclass(frozen=True, kw_only=True)
class DictElement:
    parameter_form: Any
    required: bool = False
    render_only: bool = False


@dataclass(frozen=True, kw_only=True)
class Dictionary:
    elements: Mapping[str, DictElement]
    title: Title | None = None
    help_text: Help | None = None
    migrate: Any = None

    def __post_init__(self) -> None:
        _check_text(self.title, Title, "title")
        _check_text(self.help_text, Help, "help_text")
        for key, element in self.elements.items():
            if not _KEY.match(key):
                raise ValueError(f"invalid dictionary key: {key!r}")
            if not isinstance(element, DictElement):
                raise TypeError(f"element {key!r} must be a DictElement")
