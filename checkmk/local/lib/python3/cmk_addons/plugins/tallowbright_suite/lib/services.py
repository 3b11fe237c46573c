"""What the services of the family read and write: parameters with their
defaults, metric names and labels. No Checkmk import here: the rule sets,
the graphs and the tests share it with the check plug-ins."""

from __future__ import annotations

from typing import Literal, TypedDict

from .section import STATE_TEXTS, Section

METRIC_PREFIX = "tallowbright_suite_"
DAY = 86400

# Levels as the rule sets store them and check_levels reads them.
NoLevels = tuple[Literal["no_levels"], None]
FixedLevels = tuple[Literal["fixed"], tuple[float, float]]
Levels = NoLevels | FixedLevels
NO_LEVELS: NoLevels = ("no_levels", None)


class LicenceParams(TypedDict):
    remaining: Levels  # lower levels on the time left, in seconds


class JobsParams(TypedDict):
    levels_waiting: Levels
    levels_failed: Levels


class ServerParams(TypedDict):
    levels_sessions: Levels


class ComponentParams(TypedDict, total=False):
    """The service state (0 to 3) for a component in a state; a state left
    out keeps the agent's rating."""

    error: int
    temporary_error: int
    ready: int
    busy: int
    deleted: int
    pause: int
    drain_alert: int
    drained: int
    drain_exit: int
    stopped: int
    unknown: int
    no_state: int


# Checkmk's defaults: the licence as the agent judges it, no alarm elsewhere
# that the agent did not raise itself, every component state as the agent
# rates it.
LICENCE_DEFAULTS: LicenceParams = {"remaining": ("fixed", (31.0 * DAY, 11.0 * DAY))}
JOBS_DEFAULTS: JobsParams = {"levels_waiting": NO_LEVELS, "levels_failed": NO_LEVELS}
SERVER_DEFAULTS: ServerParams = {"levels_sessions": NO_LEVELS}
COMPONENT_DEFAULTS: ComponentParams = {}

# The component rule's key for each state text.
STATE_KEYS: dict[str, str] = {
    text: (text.lower().replace(" ", "_") if text else "no_state") for text in STATE_TEXTS
}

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

JOB_KEYS = ("jobs_total", "jobs_waiting", "jobs_failed") + tuple(k for k, _ in CHANNELS + QUEUES)
SERVER_KEYS = ("components_running", "components_registered", "sessions")

# Every metric name the services can write, for the graphing definitions.
ALL_METRIC_KEYS = (
    ("licence_remaining",)
    + tuple(metric for _, _, metric in ELEMENT_LABELS)
    + JOB_KEYS
    + SERVER_KEYS
)


def metric_name(key: str) -> str:
    return METRIC_PREFIX + key


def has_licence(section: Section) -> bool:
    return section.licence is not None or "licence_days" in section.fixed


def has_jobs(section: Section) -> bool:
    return any(k in section.fixed for k in JOB_KEYS)


def has_server(section: Section) -> bool:
    return any(k in section.fixed for k in SERVER_KEYS)
