"""Stand-in for cmk.rulesets.v1: the texts live in their own module."""

from ._localize import Help, Label, Message, Title

__all__ = ["Help", "Label", "Message", "Title", "entry_point_prefixes"]


def entry_point_prefixes() -> dict[type, str]:
    # imported here: rule_specs imports this package's texts
    from .rule_specs import AgentConfig, CheckParameters, SpecialAgent

    return {AgentConfig: "rule_spec_", CheckParameters: "rule_spec_", SpecialAgent: "rule_spec_"}
