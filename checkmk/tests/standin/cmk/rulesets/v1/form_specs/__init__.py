"""Stand-in for cmk.rulesets.v1.form_specs: one small module per kind of form."""

from . import validators
from ._basic import (
    BooleanChoice,
    DefaultValue,
    FixedValue,
    InputHint,
    Integer,
    Password,
    ServiceState,
    String,
    TimeMagnitude,
    TimeSpan,
)
from ._composed import CascadingSingleChoice, CascadingSingleChoiceElement, DictElement, Dictionary, List
from ._levels import LevelDirection, LevelsType, SimpleLevels
from ._preconfigured import MultilineText, Proxy, ProxySchema

__all__ = [
    "BooleanChoice",
    "CascadingSingleChoice",
    "CascadingSingleChoiceElement",
    "DefaultValue",
    "DictElement",
    "Dictionary",
    "FixedValue",
    "InputHint",
    "Integer",
    "LevelDirection",
    "LevelsType",
    "List",
    "ServiceState",
    "TimeMagnitude",
    "TimeSpan",
    "MultilineText",
    "Password",
    "Proxy",
    "ProxySchema",
    "SimpleLevels",
    "String",
    "validators",
]
