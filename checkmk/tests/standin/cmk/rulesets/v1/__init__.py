"""Stand-in for cmk.rulesets.v1: the texts live in their own module."""

from ._localize import Help, Label, Message, Title

__all__ = ["Help", "Label", "Message", "Title"]
