"""Check parameters of the licence, jobs and server services."""

from cmk.rulesets.v1 import Help, Title
from cmk.rulesets.v1.form_specs import (
    DefaultValue,
    DictElement,
    Dictionary,
    Integer,
    LevelDirection,
    SimpleLevels,
)
from cmk.rulesets.v1.rule_specs import CheckParameters, HostCondition, Topic


def _levels(title: Title, direction: LevelDirection, unit: str, prefill: tuple[int, int]) -> SimpleLevels:
    return SimpleLevels(
        title=title,
        level_direction=direction,
        form_spec_template=Integer(unit_symbol=unit),
        prefill_fixed_levels=DefaultValue(prefill),
    )


def _licence_form() -> Dictionary:
    return Dictionary(
        help_text=Help(
            "Lower levels on the days left until the messaging server's licence expires. "
            "An unlimited licence is always OK; an expired one is always CRIT."
        ),
        elements={
            "levels_lower": DictElement(
                parameter_form=_levels(Title("Days left"), LevelDirection.LOWER, "days", (31, 11)),
                required=True,
            ),
        },
    )


def _jobs_form() -> Dictionary:
    return Dictionary(
        elements={
            "levels_waiting": DictElement(
                parameter_form=_levels(Title("Waiting jobs"), LevelDirection.UPPER, "jobs", (50, 100)),
                required=True,
            ),
            "levels_failed": DictElement(
                parameter_form=_levels(Title("Failed jobs"), LevelDirection.UPPER, "jobs", (1, 10)),
                required=True,
            ),
        },
    )


def _server_form() -> Dictionary:
    return Dictionary(
        elements={
            "levels_sessions": DictElement(
                parameter_form=_levels(Title("Active sessions"), LevelDirection.UPPER, "sessions", (50, 100)),
                required=True,
            ),
        },
    )


rule_spec_tallowbright_suite_licence = CheckParameters(
    name="tallowbright_suite_licence",
    title=Title("Tallowbright Suite licence"),
    topic=Topic.APPLICATIONS,
    parameter_form=_licence_form,
    condition=HostCondition(),
)

rule_spec_tallowbright_suite_jobs = CheckParameters(
    name="tallowbright_suite_jobs",
    title=Title("Tallowbright Suite jobs"),
    topic=Topic.APPLICATIONS,
    parameter_form=_jobs_form,
    condition=HostCondition(),
)

rule_spec_tallowbright_suite_server = CheckParameters(
    name="tallowbright_suite_server",
    title=Title("Tallowbright Suite server"),
    topic=Topic.APPLICATIONS,
    parameter_form=_server_form,
    condition=HostCondition(),
)
