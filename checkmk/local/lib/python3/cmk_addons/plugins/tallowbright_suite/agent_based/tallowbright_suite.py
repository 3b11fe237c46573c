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


def discover_licence(section: Section) -> DiscoveryResult:
    if services.has_licence(section):
        yield Service()


def check_licence(params: dict, section: Section) -> CheckResult:
    yield from _emit(services.licence_outcome(params, section))


check_plugin_tallowbright_suite_licence = CheckPlugin(
    name="tallowbright_suite_licence",
    sections=["tallowbright_suite_v2"],
    service_name="Tallowbright Suite licence",
    discovery_function=discover_licence,
    check_function=check_licence,
    check_default_parameters=services.LICENCE_DEFAULTS,
    check_ruleset_name="tallowbright_suite_licence",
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


def discover_jobs(section: Section) -> DiscoveryResult:
    if services.has_jobs(section):
        yield Service()


def check_jobs(params: dict, section: Section) -> CheckResult:
    yield from _emit(services.jobs_outcome(params, section))


check_plugin_tallowbright_suite_jobs = CheckPlugin(
    name="tallowbright_suite_jobs",
    sections=["tallowbright_suite_v2"],
    service_name="Tallowbright Suite jobs",
    discovery_function=discover_jobs,
    check_function=check_jobs,
    check_default_parameters=services.JOBS_DEFAULTS,
    check_ruleset_name="tallowbright_suite_jobs",
)


def discover_server(section: Section) -> DiscoveryResult:
    if services.has_server(section):
        yield Service()


def check_server(params: dict, section: Section) -> CheckResult:
    yield from _emit(services.server_outcome(params, section))


check_plugin_tallowbright_suite_server = CheckPlugin(
    name="tallowbright_suite_server",
    sections=["tallowbright_suite_v2"],
    service_name="Tallowbright Suite server",
    discovery_function=discover_server,
    check_function=check_server,
    check_default_parameters=services.SERVER_DEFAULTS,
    check_ruleset_name="tallowbright_suite_server",
)
