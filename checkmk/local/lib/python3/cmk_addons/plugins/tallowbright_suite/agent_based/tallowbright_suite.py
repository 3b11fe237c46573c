"""Section and check plug-ins for the tallowbright_suite_v2 agent section.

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
)

from cmk_addons.plugins.tallowbright_suite.lib import services
from cmk_addons.plugins.tallowbright_suite.lib.outcome import Line
from cmk_addons.plugins.tallowbright_suite.lib.section import Section, parse_section


def parse_tallowbright_suite(string_table: StringTable) -> Section:
    return parse_section(string_table)


agent_section_tallowbright_suite_v2 = AgentSection(
    name="tallowbright_suite_v2",
    parse_function=parse_tallowbright_suite,
)


def _emit(outcome: services.Outcome) -> CheckResult:
    for entry in outcome:
        if isinstance(entry, Line):
            if entry.details_only:
                yield Result(state=State(entry.state), notice=entry.text)
            else:
                yield Result(state=State(entry.state), summary=entry.text)
        else:
            yield Metric(entry.name, entry.value, levels=entry.upper)


def _host_service(name: str, service_name: str, has, outcome, defaults: dict) -> CheckPlugin:
    """A plug-in with one service per host, checked with the rule set of its name."""

    def discover(section: Section) -> DiscoveryResult:
        if has(section):
            yield Service()

    def check(params: dict, section: Section) -> CheckResult:
        yield from _emit(outcome(params, section))

    return CheckPlugin(
        name=name,
        sections=["tallowbright_suite_v2"],
        service_name=service_name,
        discovery_function=discover,
        check_function=check,
        check_default_parameters=defaults,
        check_ruleset_name=name,
    )


check_plugin_tallowbright_suite_licence = _host_service(
    "tallowbright_suite_licence",
    "Tallowbright Suite licence",
    services.has_licence,
    services.licence_outcome,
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


def check_component(item: str, section: Section) -> CheckResult:
    yield from _emit(services.component_outcome(item, section))


check_plugin_tallowbright_suite_component = CheckPlugin(
    name="tallowbright_suite_component",
    sections=["tallowbright_suite_v2"],
    service_name="Tallowbright Suite component %s",
    discovery_function=discover_component,
    check_function=check_component,
)
