"""The services computed from the parsed sections, without Checkmk."""

from __future__ import annotations

from collections.abc import Callable

from .items import items_of
from .outcome import CRIT, OK, Levels, Line, MetricValue, fixed_levels, lower_state, upper_state
from .run_status import RunStatus
from .section import STATE_TEXTS, ComponentLine, Section

METRIC_PREFIX = "tallowbright_suite_"

DAY = 86400
# Checkmk's defaults: the licence as the agent judges it, no alarm elsewhere
# that the agent did not raise itself, every component state as the agent
# rates it.
LICENCE_DEFAULTS = {"remaining": ("fixed", (31.0 * DAY, 11.0 * DAY))}
COMPONENT_DEFAULTS: dict[str, int] = {}

# The component rule's key for each state text: a rule may set the service
# state of a component in that state (a component stopped on purpose is OK).
STATE_KEYS = {
    text: (text.lower().replace(" ", "_") if text else "no_state") for text in STATE_TEXTS
}
JOBS_DEFAULTS = {"levels_waiting": ("no_levels", None), "levels_failed": ("no_levels", None)}
SERVER_DEFAULTS = {"levels_sessions": ("no_levels", None)}

CHANNELS = (
    ("jobs_fax", "Fax"),
    ("jobs_sms", "SMS"),
    ("jobs_voice", "Voice"),
    ("jobs_mwi", "MWI"),
    ("jobs_smtp", "SMTP"),
    ("jobs_print", "Print"),
    ("jobs_file", "File"),
)
QUEUES = (
    ("split_active", "Split active"),
    ("split_waiting", "Split waiting"),
    ("requeue_waiting", "Requeue waiting"),
)
# element gauge key, label, metric key
ELEMENT_LABELS = (
    ("active", "Active jobs", "active_jobs"),
    ("active_in", "Active jobs in", "active_jobs_in"),
    ("active_out", "Active jobs out", "active_jobs_out"),
)

Outcome = list[Line | MetricValue]


def metric_name(key: str) -> str:
    return METRIC_PREFIX + key


# --- licence -------------------------------------------------------------


def has_licence(section: Section) -> bool:
    return section.licence is not None or "licence_days" in section.fixed


def licence_levels(params: dict) -> Levels:
    """Lower levels in seconds; a rule stored before they were a time span
    holds "levels_lower" in days and still counts."""
    old = params.get("levels_lower")
    if old is not None:
        fixed = fixed_levels(old)
        return ("fixed", (fixed[0] * DAY, fixed[1] * DAY)) if fixed else ("no_levels", None)
    return params.get("remaining")


def licence_outcome(params: dict, section: Section, timespan: Callable[[float], str]) -> Outcome:
    """`timespan` renders seconds as Checkmk does (render.timespan)."""
    licence = section.licence
    if licence is not None and licence.unlimited:
        return [Line(OK, licence.text)]
    # The metric line carries the count; the sentence is the fallback.
    gauge = section.fixed.get("licence_days")
    if gauge is not None:
        days = gauge.value
    elif licence is not None and licence.days is not None:
        days = licence.days
    else:
        return []
    seconds = days * DAY
    levels = licence_levels(params)
    metric = MetricValue(metric_name("licence_remaining"), seconds, fixed_levels(levels))
    if days < 0:
        return [Line(CRIT, f"Expired {timespan(-seconds)} ago"), metric]
    # the agent counts whole days: 0 means it ends within the day
    shown = timespan(seconds) if days else "less than 1 day"
    state, levels_text = lower_state(seconds, levels, timespan)
    return [Line(state, f"Remaining: {shown}{levels_text}"), metric]


# --- components ----------------------------------------------------------


def component_items(section: Section) -> list[str]:
    return list(items_of(section.components))


def _component_lines(line: ComponentLine, params: dict) -> Outcome:
    """The state line, with the reason in the summary when it is not OK,
    and the further notifications in the details."""
    state = params.get(STATE_KEYS.get(line.state_text, ""), line.level)
    text = line.state_text or "No state text"
    notes = list(line.notes)
    if state != OK and notes:
        text = f"{text}: {notes.pop(0)}"
    return [Line(state, text)] + [Line(OK, note, details_only=True) for note in notes]


def component_outcome(item: str, params: dict, section: Section) -> Outcome:
    name = items_of(section.components).get(item)
    if name is None:
        return []  # vanished: Checkmk reports the item as missing
    component = section.components[name]
    out: Outcome = []
    for line in component.lines:
        out += _component_lines(line, params)
    gauges = section.elements.get(name, {})
    for key, label, metric in ELEMENT_LABELS:
        gauge = gauges.get(key)
        if gauge is not None:
            out.append(Line(OK, f"{label}: {gauge.value}", details_only=True))
            out.append(MetricValue(metric_name(metric), gauge.value))
    if item != name:
        out.append(Line(OK, f"Component name: {name}", details_only=True))
    return out


# --- jobs ----------------------------------------------------------------

JOB_KEYS = ("jobs_total", "jobs_waiting", "jobs_failed") + tuple(k for k, _ in CHANNELS + QUEUES)


def has_jobs(section: Section) -> bool:
    return any(k in section.fixed for k in JOB_KEYS)


def _with_upper(key: str, label: str, levels: Levels, section: Section) -> Outcome:
    gauge = section.fixed.get(key)
    if gauge is None:
        return []
    state, levels_text = upper_state(gauge.value, levels)
    return [
        Line(state, f"{label}: {gauge.value}{levels_text}"),
        MetricValue(metric_name(key), gauge.value, fixed_levels(levels)),
    ]


def jobs_outcome(params: dict, section: Section) -> Outcome:
    out: Outcome = _with_upper("jobs_total", "Active jobs", None, section)
    out += _with_upper("jobs_waiting", "Waiting", params.get("levels_waiting"), section)
    out += _with_upper("jobs_failed", "Failed", params.get("levels_failed"), section)
    for key, label in CHANNELS + QUEUES:
        gauge = section.fixed.get(key)
        if gauge is not None:
            out.append(Line(OK, f"{label}: {gauge.value}", details_only=True))
            out.append(MetricValue(metric_name(key), gauge.value))
    return out


# --- server --------------------------------------------------------------

SERVER_KEYS = ("components_running", "components_registered", "sessions")


def has_server(section: Section) -> bool:
    return any(k in section.fixed for k in SERVER_KEYS)


def server_outcome(params: dict, section: Section) -> Outcome:
    out: Outcome = _with_upper("components_running", "Components running", None, section)
    out += _with_upper("components_registered", "Registered", None, section)
    out += _with_upper("sessions", "Active sessions", params.get("levels_sessions"), section)
    return out


# Every metric name the services above can write, for the graphing definitions.
ALL_METRIC_KEYS = (
    ("licence_remaining",)
    + tuple(metric for _, _, metric in ELEMENT_LABELS)
    + JOB_KEYS
    + SERVER_KEYS
)


# --- the run ---------------------------------------------------------------


def run_outcome(has_main_section: bool, status: RunStatus | None) -> Outcome:
    """CRIT with the step and cause of a failed run, OK after a good one."""
    if status is not None:
        return [Line(CRIT, status.summary)]
    if has_main_section:
        return [Line(OK, "Last run succeeded")]
    return []
