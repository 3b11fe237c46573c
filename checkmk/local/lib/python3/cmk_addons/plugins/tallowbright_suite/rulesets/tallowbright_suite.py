"""Check parameters of the license, component, jobs and server services."""

from cmk.rulesets.v1 import Help, Title
from cmk.rulesets.v1.form_specs import (
    DefaultValue,
    DictElement,
    Dictionary,
    Integer,
    LevelDirection,
    ServiceState,
    SimpleLevels,
    TimeMagnitude,
    TimeSpan,
)
from cmk.rulesets.v1.rule_specs import CheckParameters, HostAndItemCondition, HostCondition, Topic
from cmk_addons.plugins.tallowbright_suite.lib import services


def _levels(title: Title, direction: LevelDirection, unit: str, prefill: tuple[int, int]) -> SimpleLevels:
    return SimpleLevels(
        title=title,
        level_direction=direction,
        form_spec_template=Integer(unit_symbol=unit),
        prefill_fixed_levels=DefaultValue(prefill),
    )


def _licence_form() -> Dictionary:
    warn, crit = services.LICENCE_DEFAULTS["remaining"][1]
    return Dictionary(
        help_text=Help(
            "Lower levels on the time left until the messaging server's license expires. "
            "An unlimited license is always OK; an expired one is always CRIT."
        ),
        elements={
            "remaining": DictElement(
                parameter_form=SimpleLevels(
                    title=Title("Time left"),
                    level_direction=LevelDirection.LOWER,
                    form_spec_template=TimeSpan(displayed_magnitudes=[TimeMagnitude.DAY]),
                    prefill_fixed_levels=DefaultValue((warn, crit)),
                ),
                required=True,
            ),
        },
    )


def _component_form() -> Dictionary:
    return Dictionary(
        help_text=Help(
            "The service state for a component in the given state, instead of the state "
            "the server rates it with: for example OK for a component stopped on purpose. "
            "States left out keep the server's rating."
        ),
        elements={
            key: DictElement(
                parameter_form=ServiceState(
                    title=Title("State when the component reports \"%s\"") % (text or "no state"),
                    prefill=DefaultValue(ServiceState.OK),
                )
            )
            for text, key in services.STATE_KEYS.items()
        },
    )


def _jobs_form() -> Dictionary:
    return Dictionary(
        help_text=Help(
            "Upper levels on the jobs of the messaging server: the jobs waiting to be sent and "
            "the jobs in error state. Without levels the service is always OK; the counts "
            "per channel and queue are shown and graphed either way."
        ),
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
        help_text=Help(
            "Upper levels on the active sessions of the messaging server's configuration proxy. "
            "Without levels the service is always OK; the running and registered components "
            "are shown and graphed either way."
        ),
        elements={
            "levels_sessions": DictElement(
                parameter_form=_levels(Title("Active sessions"), LevelDirection.UPPER, "sessions", (50, 100)),
                required=True,
            ),
        },
    )


rule_spec_tallowbright_suite_licence = CheckParameters(
    name="tallowbright_suite_licence",
    title=Title("Tallowbright Suite license"),
    topic=Topic.APPLICATIONS,
    parameter_form=_licence_form,
    condition=HostCondition(),
)

rule_spec_tallowbright_suite_component = CheckParameters(
    name="tallowbright_suite_component",
    title=Title("Tallowbright Suite component states"),
    topic=Topic.APPLICATIONS,
    parameter_form=_component_form,
    condition=HostAndItemCondition(item_title=Title("Component")),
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
