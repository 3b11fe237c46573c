"""Stand-in for the composed form specs of cmk.rulesets.v1.form_specs."""

from collections.abc import Callable, Mapping, Sequence
from dataclasses import dataclass
from keyword import iskeyword
from typing import Any

from .._localize import Help, Label, Message, Title
from ._basic import (
    BooleanChoice,
    DefaultValue,
    FixedValue,
    InputHint,
    Integer,
    Password,
    ServiceState,
    String,
    TimeSpan,
    _check_texts,
)
from ._levels import SimpleLevels
from ._preconfigured import MultilineText, Proxy

_FORMS = (String, Integer, BooleanChoice, FixedValue, Password, SimpleLevels, TimeSpan, ServiceState, MultilineText, Proxy)


def _check_name(what: str, name: object) -> None:
    # names end up as Python identifiers: keywords such as "async" are refused
    if not isinstance(name, str) or not name.isidentifier() or iskeyword(name):
        raise ValueError(f"{what} {name!r} is not a valid, non-reserved Python identifier")


def _check_form(owner: str, form: Any) -> None:
    if not isinstance(form, _FORMS + (Dictionary, CascadingSingleChoice, List)):
        raise TypeError(f"{owner}: {form!r} is not a form")


@dataclass(frozen=True, kw_only=True)
class DictElement:
    parameter_form: Any
    required: bool = False
    render_only: bool = False
    group: Any = None

    def __post_init__(self) -> None:
        _check_form("DictElement", self.parameter_form)


@dataclass(frozen=True, kw_only=True)
class Dictionary:
    elements: Mapping[str, DictElement]
    title: Title | None = None
    help_text: Help | None = None
    no_elements_text: Message | None = None
    ignored_elements: tuple[str, ...] = ()
    custom_validate: Sequence[Callable[[Mapping[str, object]], object]] | None = None
    migrate: Callable[[object], Mapping[str, object]] | None = None

    def __post_init__(self) -> None:
        _check_texts(self)
        for key, element in self.elements.items():
            _check_name("dictionary key", key)
            if not isinstance(element, DictElement):
                raise TypeError(f"element {key!r} must be a DictElement")


@dataclass(frozen=True, kw_only=True)
class CascadingSingleChoiceElement:
    name: str
    title: Title
    parameter_form: Any

    def __post_init__(self) -> None:
        _check_name("choice name", self.name)
        if not isinstance(self.title, Title):
            raise TypeError("a choice's title must be a Title")
        _check_form("CascadingSingleChoiceElement", self.parameter_form)


@dataclass(frozen=True, kw_only=True)
class CascadingSingleChoice:
    elements: Sequence[CascadingSingleChoiceElement]
    title: Title | None = None
    help_text: Help | None = None
    label: Label | None = None
    prefill: DefaultValue[str] | InputHint[Title] = InputHint(Title("Please choose"))
    migrate: Callable[[object], tuple[str, object]] | None = None
    custom_validate: Sequence[Callable[[tuple[str, object]], object]] | None = None

    def __post_init__(self) -> None:
        _check_texts(self)
        names = [element.name for element in self.elements]
        if len(set(names)) != len(names):
            raise ValueError("choice names must be unique")
        if isinstance(self.prefill, DefaultValue) and self.prefill.value not in names:
            raise ValueError(f"default choice {self.prefill.value!r} is not among {names}")


@dataclass(frozen=True, kw_only=True)
class List:
    element_template: Any
    title: Title | None = None
    help_text: Help | None = None
    add_element_label: Label = Label("Add new entry")
    remove_element_label: Label = Label("Remove this entry")
    no_element_label: Label = Label("No entries")
    editable_order: bool = True
    custom_validate: Sequence[Callable[[Sequence[object]], object]] | None = None
    migrate: Callable[[object], Sequence[object]] | None = None

    def __post_init__(self) -> None:
        _check_texts(self)
        _check_form("List", self.element_template)
