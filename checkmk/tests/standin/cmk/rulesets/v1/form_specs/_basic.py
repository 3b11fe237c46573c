"""Stand-in for the single-value form specs of cmk.rulesets.v1.form_specs."""

import enum
from collections.abc import Callable, Sequence
from dataclasses import dataclass
from typing import Any, Generic, TypeVar

from .._localize import Help, Label, Title

T = TypeVar("T")


@dataclass(frozen=True)
class DefaultValue(Generic[T]):
    value: T


@dataclass(frozen=True)
class InputHint(Generic[T]):
    value: T


def _check_texts(form: Any) -> None:
    for field, kind in (("title", Title), ("help_text", Help), ("label", Label)):
        value = getattr(form, field, None)
        if value is not None and not isinstance(value, kind):
            raise TypeError(f"{type(form).__name__}.{field} must be a {kind.__name__}")
    validate = getattr(form, "custom_validate", None)
    if validate is not None and not all(callable(check) for check in validate):
        raise TypeError("custom_validate must be a sequence of callables")


def _check_prefill(form: Any, kind: type | tuple[type, ...]) -> None:
    prefill = form.prefill
    if not isinstance(prefill, (DefaultValue, InputHint)) or not isinstance(prefill.value, kind):
        raise TypeError(f"{type(form).__name__}.prefill has the wrong kind: {prefill!r}")


@dataclass(frozen=True, kw_only=True)
class String:
    title: Title | None = None
    help_text: Help | None = None
    label: Label | None = None
    macro_support: bool = False
    prefill: DefaultValue[str] | InputHint[str] = InputHint("")
    field_size: Any = None
    custom_validate: Sequence[Callable[[str], object]] | None = None
    migrate: Callable[[object], str] | None = None

    def __post_init__(self) -> None:
        _check_texts(self)
        _check_prefill(self, str)


@dataclass(frozen=True, kw_only=True)
class Integer:
    title: Title | None = None
    help_text: Help | None = None
    label: Label | None = None
    unit_symbol: str = ""
    prefill: DefaultValue[int] | InputHint[int] = InputHint(0)
    custom_validate: Sequence[Callable[[int], object]] | None = None
    migrate: Callable[[object], int] | None = None

    def __post_init__(self) -> None:
        _check_texts(self)
        _check_prefill(self, int)


class TimeMagnitude(enum.Enum):
    MILLISECOND = enum.auto()
    SECOND = enum.auto()
    MINUTE = enum.auto()
    HOUR = enum.auto()
    DAY = enum.auto()


@dataclass(frozen=True, kw_only=True)
class TimeSpan:
    """Seconds as a float; the form offers the given magnitudes."""

    title: Title | None = None
    help_text: Help | None = None
    label: Label | None = None
    displayed_magnitudes: Sequence[TimeMagnitude]
    prefill: DefaultValue[float] | InputHint[float] = InputHint(0.0)
    custom_validate: Sequence[Callable[[float], object]] | None = None
    migrate: Callable[[object], float] | None = None

    def __post_init__(self) -> None:
        _check_texts(self)
        if not self.displayed_magnitudes or not all(isinstance(m, TimeMagnitude) for m in self.displayed_magnitudes):
            raise TypeError("displayed_magnitudes must be TimeMagnitude values")
        _check_prefill(self, (int, float))


@dataclass(frozen=True, kw_only=True)
class ServiceState:
    """A service state, 0 to 3."""

    OK = 0
    WARN = 1
    CRIT = 2
    UNKNOWN = 3

    title: Title | None = None
    help_text: Help | None = None
    prefill: DefaultValue[int] = DefaultValue(0)
    custom_validate: Sequence[Callable[[int], object]] | None = None
    migrate: Callable[[object], int] | None = None

    def __post_init__(self) -> None:
        _check_texts(self)
        if not isinstance(self.prefill, DefaultValue) or self.prefill.value not in (0, 1, 2, 3):
            raise TypeError(f"ServiceState.prefill must be DefaultValue of a state: {self.prefill!r}")


@dataclass(frozen=True, kw_only=True)
class BooleanChoice:
    title: Title | None = None
    help_text: Help | None = None
    label: Label | None = None
    prefill: DefaultValue[bool] = DefaultValue(False)
    migrate: Callable[[object], bool] | None = None

    def __post_init__(self) -> None:
        _check_texts(self)
        _check_prefill(self, bool)


@dataclass(frozen=True, kw_only=True)
class FixedValue:
    value: int | float | str | bool | None
    title: Title | None = None
    help_text: Help | None = None
    label: Label | None = None
    migrate: Callable[[object], object] | None = None

    def __post_init__(self) -> None:
        _check_texts(self)
        if not isinstance(self.value, (int, float, str, bool, type(None))):
            raise TypeError("FixedValue.value must be a plain literal")


@dataclass(frozen=True, kw_only=True)
class Password:
    title: Title | None = None
    help_text: Help | None = None
    migrate: Callable[[object], object] | None = None
    custom_validate: Sequence[Callable[[object], object]] | None = None

    def __post_init__(self) -> None:
        _check_texts(self)
