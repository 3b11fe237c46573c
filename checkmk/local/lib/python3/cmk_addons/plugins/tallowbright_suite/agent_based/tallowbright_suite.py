"""Section and check plug-ins for the tallowbright_suite_v2 agent section and
the run-status section tallowbright_suite_run.

The parsing is in the family's lib package; the services are judged here.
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
    check_levels,
    render,
)

from cmk_addons.plugins.tallowbright_suite.lib.run_status import RunStatus, parse_run_status
from cmk_addons.plugins.tallowbright_suite.lib.section import ComponentLine, Section, parse_section
from cmk_addons.plugins.tallowbright_suite.lib.services import (
    CHANNELS,
    COMPONENT_DEFAULTS,
    DAY,
    ELEMENT_LABELS,
    JOBS_DEFAULTS,
    LICENCE_DEFAULTS,
    QUEUES,
    SERVER_DEFAULTS,
    STATE_KEYS,
    ComponentParams,
    JobsParams,
    LicenceParams,
    ServerParams,
    has_jobs,
    has_licence,
    has_server,
    metric_name,
)


def parse_tallowbright_suite(string_table: StringTable) -> Section:
    return parse_section(string_table)


agent_section_tallowbright_suite_v2 = AgentSection(
    name="tallowbright_suite_v2",
    parse_function=parse_tallowbright_suite,
)


def parse_tallowbright_suite_run(string_table: StringTable) -> RunStatus | None:
    return parse_run_status(string_table)


agent_section_tallowbright_suite_run = AgentSection(
    name="tallowbright_suite_run",
    parse_function=parse_tallowbright_suite_run,
)


def _count(value: float) -> str:
    return f"{value:.0f}"


def _time_left(seconds: float) -> str:
    # the agent counts whole days: 0 means the licence ends within the day
    return "less than 1 day" if 0 <= seconds < DAY else render.timespan(seconds)


# --- licence -------------------------------------------------------------


def discover_tallowbright_suite_licence(section: Section) -> DiscoveryResult:
    if has_licence(section):
        yield Service()


def check_tallowbright_suite_licence(params: LicenceParams, section: Section) -> CheckResult:
    licence = section.licence
    if licence is not None and licence.unlimited:
        yield Result(state=State.OK, summary=licence.text)
        return
    # The metric line carries the count; the sentence is the fallback.
    gauge = section.fixed.get("licence_days")
    if gauge is not None:
        days = gauge.value
    elif licence is not None and licence.days is not None:
        days = licence.days
    else:
        return
    seconds = days * DAY
    if days < 0:
        yield Result(state=State.CRIT, summary=f"Expired {render.timespan(-seconds)} ago")
        yield Metric(metric_name("licence_remaining"), seconds)
        return
    yield from check_levels(
        seconds,
        levels_lower=params["remaining"],
        metric_name=metric_name("licence_remaining"),
        render_func=_time_left,
        label="Remaining",
    )


check_plugin_tallowbright_suite_licence = CheckPlugin(
    name="tallowbright_suite_licence",
    sections=["tallowbright_suite_v2"],
    service_name="Tallowbright Suite licence",
    discovery_function=discover_tallowbright_suite_licence,
    check_function=check_tallowbright_suite_licence,
    check_default_parameters=LICENCE_DEFAULTS,
    check_ruleset_name="tallowbright_suite_licence",
)


# --- components ----------------------------------------------------------


def discover_tallowbright_suite_component(section: Section) -> DiscoveryResult:
    for item in section.items:
        yield Service(item=item)


def _component_line(line: ComponentLine, params: ComponentParams) -> CheckResult:
    """The state line, with the reason in the summary when it is not OK,
    and the further notifications in the details."""
    state = State(params.get(STATE_KEYS.get(line.state_text, ""), line.level))  # type: ignore[misc]
    text = line.state_text or "No state text"
    notes = list(line.notes)
    if state is not State.OK and notes:
        text = f"{text}: {notes.pop(0)}"
    yield Result(state=state, summary=text)
    for note in notes:
        yield Result(state=State.OK, notice=note)


def check_tallowbright_suite_component(
    item: str, params: ComponentParams, section: Section
) -> CheckResult:
    name = section.items.get(item)
    if name is None:
        return  # vanished: Checkmk reports the item as missing
    for line in section.components[name].lines:
        yield from _component_line(line, params)
    gauges = section.elements.get(name, {})
    for key, label, metric in ELEMENT_LABELS:
        gauge = gauges.get(key)
        if gauge is not None:
            yield from check_levels(
                gauge.value, metric_name=metric_name(metric), render_func=_count, label=label, notice_only=True
            )
    if item != name:
        yield Result(state=State.OK, notice=f"Component name: {name}")


check_plugin_tallowbright_suite_component = CheckPlugin(
    name="tallowbright_suite_component",
    sections=["tallowbright_suite_v2"],
    service_name="Tallowbright Suite component %s",
    discovery_function=discover_tallowbright_suite_component,
    check_function=check_tallowbright_suite_component,
    check_default_parameters=COMPONENT_DEFAULTS,
    check_ruleset_name="tallowbright_suite_component",
)


# --- jobs ----------------------------------------------------------------


def _gauge(section: Section, key: str, label: str, levels_upper=None, notice_only=False) -> CheckResult:
    gauge = section.fixed.get(key)
    if gauge is not None:
        yield from check_levels(
            gauge.value,
            levels_upper=levels_upper,
            metric_name=metric_name(key),
            render_func=_count,
            label=label,
            notice_only=notice_only,
        )


def discover_tallowbright_suite_jobs(section: Section) -> DiscoveryResult:
    if has_jobs(section):
        yield Service()


def check_tallowbright_suite_jobs(params: JobsParams, section: Section) -> CheckResult:
    yield from _gauge(section, "jobs_total", "Active jobs")
    yield from _gauge(section, "jobs_waiting", "Waiting", params["levels_waiting"])
    yield from _gauge(section, "jobs_failed", "Failed", params["levels_failed"])
    for key, label in CHANNELS + QUEUES:
        yield from _gauge(section, key, label, notice_only=True)


check_plugin_tallowbright_suite_jobs = CheckPlugin(
    name="tallowbright_suite_jobs",
    sections=["tallowbright_suite_v2"],
    service_name="Tallowbright Suite jobs",
    discovery_function=discover_tallowbright_suite_jobs,
    check_function=check_tallowbright_suite_jobs,
    check_default_parameters=JOBS_DEFAULTS,
    check_ruleset_name="tallowbright_suite_jobs",
)


# --- server --------------------------------------------------------------


def discover_tallowbright_suite_server(section: Section) -> DiscoveryResult:
    if has_server(section):
        yield Service()


def check_tallowbright_suite_server(params: ServerParams, section: Section) -> CheckResult:
    yield from _gauge(section, "components_running", "Components running")
    yield from _gauge(section, "components_registered", "Registered")
    yield from _gauge(section, "sessions", "Active sessions", params["levels_sessions"])


check_plugin_tallowbright_suite_server = CheckPlugin(
    name="tallowbright_suite_server",
    sections=["tallowbright_suite_v2"],
    service_name="Tallowbright Suite server",
    discovery_function=discover_tallowbright_suite_server,
    check_function=check_tallowbright_suite_server,
    check_default_parameters=SERVER_DEFAULTS,
    check_ruleset_name="tallowbright_suite_server",
)


# --- the run ---------------------------------------------------------------


def discover_tallowbright_suite_run(
    section_tallowbright_suite_v2: Section | None, section_tallowbright_suite_run: RunStatus | None
) -> DiscoveryResult:
    if section_tallowbright_suite_v2 is not None or section_tallowbright_suite_run is not None:
        yield Service()


def check_tallowbright_suite_run(
    section_tallowbright_suite_v2: Section | None, section_tallowbright_suite_run: RunStatus | None
) -> CheckResult:
    """CRIT with the step and cause of a failed run, OK after a good one."""
    if section_tallowbright_suite_run is not None:
        yield Result(state=State.CRIT, summary=section_tallowbright_suite_run.summary)
    elif section_tallowbright_suite_v2 is not None:
        yield Result(state=State.OK, summary="Last run succeeded")


check_plugin_tallowbright_suite_run = CheckPlugin(
    name="tallowbright_suite_run",
    sections=["tallowbright_suite_v2", "tallowbright_suite_run"],
    service_name="Tallowbright Suite run",
    discovery_function=discover_tallowbright_suite_run,
    check_function=check_tallowbright_suite_run,
)
