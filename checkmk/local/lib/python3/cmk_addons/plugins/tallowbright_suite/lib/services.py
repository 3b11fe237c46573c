"""The four services computed from a parsed section, without Checkmk."""

from __future__ import annotations

from .outcome import CRIT, OK, Levels, Line, MetricValue, fixed_levels, lower_state, upper_state
from .section import Section

METRIC_PREFIX = "tallowbright_suite_"

# Checkmk's defaults: the licence as the agent judges it, no alarm elsewhere
# that the agent did not raise itself.
LICENCE_DEFAULTS = {"levels_lower": ("fixed", (31, 11))}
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


def licence_outcome(params: dict, section: Section) -> Outcome:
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
    state, levels_text = lower_state(days, params.get("levels_lower"))
    out: Outcome = [Line(state, f"Days left: {days}{levels_text}")]
    if days < 0:
        out.append(Line(CRIT, "Licence expired"))
    out.append(MetricValue(metric_name("licence_days"), days))
    return out


# --- components ----------------------------------------------------------


def component_items(section: Section) -> list[str]:
    return list(section.components)


def component_outcome(item: str, section: Section) -> Outcome:
    component = section.components.get(item)
    if component is None:
        return []  # vanished: Checkmk reports the item as missing
    out: Outcome = [Line(component.level, component.state_text or "No state text")]
    out += [Line(OK, note, details_only=True) for note in component.notes]
    gauges = section.elements.get(item, {})
    for key, label, metric in ELEMENT_LABELS:
        gauge = gauges.get(key)
        if gauge is not None:
            out.append(Line(OK, f"{label}: {gauge.value}", details_only=True))
            out.append(MetricValue(metric_name(metric), gauge.value))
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
    ("licence_days",)
    + tuple(metric for _, _, metric in ELEMENT_LABELS)
    + JOB_KEYS
    + SERVER_KEYS
)
