"""Section and check plug-ins for the tallowbright_suite_v2 agent section and
the run-status section tallowbright_suite_run.

A thin layer: the decisions are in the family's lib package.
"""

from cmk.agent_based.v2 import (
    AgentSection,
    CheckPlugin,
    CheckResult,
    DiscoveryResult,
    Metric,
    Result,
    Service,
    State,
    StringTable,
    render,
)

from cmk_addons.plugins.tallowbright_suite.lib import services
from cmk_addons.plugins.tallowbright_suite.lib.outcome import Line
from cmk_addons.plugins.tallowbright_suite.lib.run_status import RunStatus, parse_run_status
from cmk_addons.plugins.tallowbright_suite.lib.section import Section, parse_section

MAIN = "tallowbright_suite_v2"
RUN = "tallowbright_suite_run"


def parse_tallowbright_suite(string_table: StringTable) -> Section:
    return parse_section(string_table)


agent_section_tallowbright_suite_v2 = AgentSection(
    name=MAIN,
    parse_function=parse_tallowbright_suite,
)


def parse_tallowbright_suite_run(string_table: StringTable) -> RunStatus | None:
    return parse_run_status(string_table)


agent_section_tallowbright_suite_run = AgentSection(
    name=RUN,
    parse_function=parse_tallowbright_suite_run,
)


def _emit(outcome: services.Outcome) -> CheckResult:
    for entry in outcome:
        if isinstance(entry, Line):
            if entry.details_only:
                yield Result(state=State(entry.state), notice=entry.text)
            else:
                yield Result(state=State(entry.state), summary=entry.text)
        else:
            yield Metric(entry.name, entry.value, levels=entry.levels)


def _host_service(name: str, service_name: str, has, outcome, defaults: dict) -> CheckPlugin:
    """A plug-in with one service per host, checked with the rule set of its name."""

    def discover(section: Section) -> DiscoveryResult:
        if has(section):
            yield Service()

    def check(params: dict, section: Section) -> CheckResult:
        yield from _emit(outcome(params, section))

    return CheckPlugin(
        name=name,
        sections=[MAIN],
        service_name=service_name,
        discovery_function=discover,
        check_function=check,
        check_default_parameters=defaults,
        check_ruleset_name=name,
    )


def _licence_outcome(params: dict, section: Section) -> services.Outcome:
    return services.licence_outcome(params, section, render.timespan)


check_plugin_tallowbright_suite_licence = _host_service(
    "tallowbright_suite_licence",
    "Tallowbright Suite licence",
    services.has_licence,
    _licence_outcome,
    services.LICENCE_DEFAULTS,
)
check_plugin_tallowbright_suite_jobs = _host_service(
    "tallowbright_suite_jobs",
    "Tallowbright Suite jobs",
    services.has_jobs,
    services.jobs_outcome,
    services.JOBS_DEFAULTS,
)
check_plugin_tallowbright_suite_server = _host_service(
    "tallowbright_suite_server",
    "Tallowbright Suite server",
    services.has_server,
    services.server_outcome,
    services.SERVER_DEFAULTS,
)


def discover_component(section: Section) -> DiscoveryResult:
    for item in services.component_items(section):
        yield Service(item=item)


def check_component(item: str, params: dict, section: Section) -> CheckResult:
    yield from _emit(services.component_outcome(item, params, section))


check_plugin_tallowbright_suite_component = CheckPlugin(
    name="tallowbright_suite_component",
    sections=[MAIN],
    service_name="Tallowbright Suite component %s",
    discovery_function=discover_component,
    check_function=check_component,
    check_default_parameters=services.COMPONENT_DEFAULTS,
    check_ruleset_name="tallowbright_suite_component",
)


def discover_run(
    section_tallowbright_suite_v2: Section | None, section_tallowbright_suite_run: RunStatus | None
) -> DiscoveryResult:
    if section_tallowbright_suite_v2 is not None or section_tallowbright_suite_run is not None:
        yield Service()


def check_run(
    section_tallowbright_suite_v2: Section | None, section_tallowbright_suite_run: RunStatus | None
) -> CheckResult:
    yield from _emit(
        services.run_outcome(section_tallowbright_suite_v2 is not None, section_tallowbright_suite_run)
    )


check_plugin_tallowbright_suite_run = CheckPlugin(
    name="tallowbright_suite_run",
    sections=[MAIN, RUN],
    service_name="Tallowbright Suite run",
    discovery_function=discover_run,
    check_function=check_run,
)
