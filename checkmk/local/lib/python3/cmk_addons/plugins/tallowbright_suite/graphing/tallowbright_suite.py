"""Metrics, graphs and perfometers of the Tallowbright Suite services."""

from cmk.graphing.v1 import Title
from cmk.graphing.v1.graphs import Graph, MinimalRange
from cmk.graphing.v1.metrics import (
    Color,
    CriticalOf,
    DecimalNotation,
    Metric,
    StrictPrecision,
    TimeNotation,
    Unit,
    WarningOf,
)
from cmk.graphing.v1.perfometers import Closed, FocusRange, Open, Perfometer

_COUNT = Unit(DecimalNotation(""), StrictPrecision(0))
_TIME = Unit(TimeNotation())
_DAY = 86400

metric_tallowbright_suite_licence_remaining = Metric(
    name="tallowbright_suite_licence_remaining",
    title=Title("License time left"),
    unit=_TIME,
    color=Color.BLUE,
)

metric_tallowbright_suite_active_jobs = Metric(
    name="tallowbright_suite_active_jobs",
    title=Title("Active jobs"),
    unit=_COUNT,
    color=Color.GREEN,
)
metric_tallowbright_suite_active_jobs_in = Metric(
    name="tallowbright_suite_active_jobs_in",
    title=Title("Active jobs in"),
    unit=_COUNT,
    color=Color.LIGHT_BLUE,
)
metric_tallowbright_suite_active_jobs_out = Metric(
    name="tallowbright_suite_active_jobs_out",
    title=Title("Active jobs out"),
    unit=_COUNT,
    color=Color.LIGHT_GREEN,
)

metric_tallowbright_suite_jobs_total = Metric(
    name="tallowbright_suite_jobs_total",
    title=Title("Active jobs, all channels"),
    unit=_COUNT,
    color=Color.BLACK,
)
metric_tallowbright_suite_jobs_fax = Metric(
    name="tallowbright_suite_jobs_fax",
    title=Title("Active fax jobs"),
    unit=_COUNT,
    color=Color.BLUE,
)
metric_tallowbright_suite_jobs_sms = Metric(
    name="tallowbright_suite_jobs_sms",
    title=Title("Active SMS jobs"),
    unit=_COUNT,
    color=Color.GREEN,
)
metric_tallowbright_suite_jobs_voice = Metric(
    name="tallowbright_suite_jobs_voice",
    title=Title("Active voice jobs"),
    unit=_COUNT,
    color=Color.ORANGE,
)
metric_tallowbright_suite_jobs_mwi = Metric(
    name="tallowbright_suite_jobs_mwi",
    title=Title("Active MWI jobs"),
    unit=_COUNT,
    color=Color.PURPLE,
)
metric_tallowbright_suite_jobs_smtp = Metric(
    name="tallowbright_suite_jobs_smtp",
    title=Title("Active SMTP jobs"),
    unit=_COUNT,
    color=Color.CYAN,
)
metric_tallowbright_suite_jobs_print = Metric(
    name="tallowbright_suite_jobs_print",
    title=Title("Active print jobs"),
    unit=_COUNT,
    color=Color.BROWN,
)
metric_tallowbright_suite_jobs_file = Metric(
    name="tallowbright_suite_jobs_file",
    title=Title("Active file jobs"),
    unit=_COUNT,
    color=Color.GRAY,
)
metric_tallowbright_suite_jobs_waiting = Metric(
    name="tallowbright_suite_jobs_waiting",
    title=Title("Waiting jobs"),
    unit=_COUNT,
    color=Color.YELLOW,
)
metric_tallowbright_suite_jobs_failed = Metric(
    name="tallowbright_suite_jobs_failed",
    title=Title("Failed jobs"),
    unit=_COUNT,
    color=Color.RED,
)
metric_tallowbright_suite_split_active = Metric(
    name="tallowbright_suite_split_active",
    title=Title("Split queue, active jobs"),
    unit=_COUNT,
    color=Color.DARK_GREEN,
)
metric_tallowbright_suite_split_waiting = Metric(
    name="tallowbright_suite_split_waiting",
    title=Title("Split queue, waiting jobs"),
    unit=_COUNT,
    color=Color.DARK_YELLOW,
)
metric_tallowbright_suite_requeue_waiting = Metric(
    name="tallowbright_suite_requeue_waiting",
    title=Title("Requeue queue, waiting jobs"),
    unit=_COUNT,
    color=Color.DARK_ORANGE,
)

metric_tallowbright_suite_components_running = Metric(
    name="tallowbright_suite_components_running",
    title=Title("Components running"),
    unit=_COUNT,
    color=Color.GREEN,
)
metric_tallowbright_suite_components_registered = Metric(
    name="tallowbright_suite_components_registered",
    title=Title("Components registered"),
    unit=_COUNT,
    color=Color.BLUE,
)
metric_tallowbright_suite_sessions = Metric(
    name="tallowbright_suite_sessions",
    title=Title("Active sessions"),
    unit=_COUNT,
    color=Color.PURPLE,
)

graph_tallowbright_suite_channels = Graph(
    name="tallowbright_suite_channels",
    title=Title("Active jobs per channel"),
    compound_lines=[
        "tallowbright_suite_jobs_fax",
        "tallowbright_suite_jobs_sms",
        "tallowbright_suite_jobs_voice",
        "tallowbright_suite_jobs_mwi",
        "tallowbright_suite_jobs_smtp",
        "tallowbright_suite_jobs_print",
        "tallowbright_suite_jobs_file",
    ],
    # the total over the stack; the one metric the graph needs
    simple_lines=["tallowbright_suite_jobs_total"],
    minimal_range=MinimalRange(0, 10),
    # a section that lacks a channel's line still draws the others
    optional=[
        "tallowbright_suite_jobs_fax",
        "tallowbright_suite_jobs_sms",
        "tallowbright_suite_jobs_voice",
        "tallowbright_suite_jobs_mwi",
        "tallowbright_suite_jobs_smtp",
        "tallowbright_suite_jobs_print",
        "tallowbright_suite_jobs_file",
    ],
)

# Metrics with upper levels get their warn and crit lines, where a rule sets them.
graph_tallowbright_suite_waiting_failed = Graph(
    name="tallowbright_suite_waiting_failed",
    title=Title("Waiting and failed jobs"),
    simple_lines=[
        "tallowbright_suite_jobs_waiting",
        "tallowbright_suite_jobs_failed",
        WarningOf("tallowbright_suite_jobs_waiting"),
        CriticalOf("tallowbright_suite_jobs_waiting"),
        WarningOf("tallowbright_suite_jobs_failed"),
        CriticalOf("tallowbright_suite_jobs_failed"),
    ],
    minimal_range=MinimalRange(0, 10),
)

graph_tallowbright_suite_sessions = Graph(
    name="tallowbright_suite_sessions",
    title=Title("Active sessions"),
    simple_lines=[
        "tallowbright_suite_sessions",
        WarningOf("tallowbright_suite_sessions"),
        CriticalOf("tallowbright_suite_sessions"),
    ],
    minimal_range=MinimalRange(0, 10),
)

graph_tallowbright_suite_licence_remaining = Graph(
    name="tallowbright_suite_licence_remaining",
    title=Title("License time left"),
    # lower levels travel with no metric: the levels are in the summary
    simple_lines=["tallowbright_suite_licence_remaining"],
    minimal_range=MinimalRange(0, 60 * _DAY),
)

# Open at both ends: an expired license is below zero, a long one above a year.
perfometer_tallowbright_suite_licence_remaining = Perfometer(
    name="tallowbright_suite_licence_remaining",
    focus_range=FocusRange(Open(0), Open(365 * _DAY)),
    segments=["tallowbright_suite_licence_remaining"],
)

perfometer_tallowbright_suite_active_jobs = Perfometer(
    name="tallowbright_suite_active_jobs",
    # a job count is never below zero
    focus_range=FocusRange(Closed(0), Open(10)),
    segments=["tallowbright_suite_active_jobs"],
)
