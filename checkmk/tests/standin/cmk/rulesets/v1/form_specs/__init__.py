"""Stand-in for cmk.rulesets.v1.form_specs: one small module per kind of form."""

from . import validators
from ._basic import BooleanChoice, DefaultValue, FixedValue, InputHint, Integer, Password, String
from ._composed import CascadingSingleChoice, CascadingSingleChoiceElement, DictElement, Dictionary
from ._levels import LevelDirection, SimpleLevels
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
    "MultilineText",
    "Password",
    "Proxy",
    "ProxySchema",
    "SimpleLevels",
    "String",
    "validators",
]
