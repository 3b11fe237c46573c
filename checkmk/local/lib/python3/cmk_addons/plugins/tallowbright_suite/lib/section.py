"""The agent section tallowbright_suite_v2 read into plain records.

No Checkmk import here: the check plug-ins and the tests share this code.
Names and status texts may contain "|", so every line is read from its ends:
the fixed fields are the last ones, whatever the name holds.
"""

from __future__ import annotations

import re
from dataclasses import dataclass, field

from .items import items_of

# The seventeen VALUES lines that open the section, known by their place:
# (metric name the agent writes there, our key for it).
FIXED_LINES: tuple[tuple[str, str], ...] = (
    ("componentcount", "components_running"),
    ("jobcount_total", "jobs_total"),
    ("jobcount_Fax", "jobs_fax"),
    ("jobcount_SMS", "jobs_sms"),
    ("jobcount_Voice", "jobs_voice"),
    ("jobcount_Mwi", "jobs_mwi"),
    ("jobcount_SMTP", "jobs_smtp"),
    ("jobcount_Print", "jobs_print"),
    ("jobcount_File", "jobs_file"),
    ("components_registered", "components_registered"),
    ("jobs_waiting", "jobs_waiting"),
    ("jobs_errors", "jobs_failed"),
    ("activejobs", "split_active"),
    ("waiting_jobs", "split_waiting"),
    ("active_sessions", "sessions"),
    ("jobs_waiting", "requeue_waiting"),
    ("days_left", "licence_days"),
)

# Metric names of the per-element lines after the fixed ones: Conv and InOut
# elements write "activejobs", SendRec elements the other three.
ELEMENT_METRICS: dict[str, str] = {
    "activejobs": "active",
    "activejobs_total": "active",
    "activejobs_in": "active_in",
    "activejobs_out": "active_out",
}

# State texts the agent writes in parentheses; "" for codes it does not know.
STATE_TEXTS: tuple[str, ...] = (
    "Error",
    "Temporary Error",
    "Ready",
    "Busy",
    "Deleted",
    "Pause",
    "Drain Alert",
    "Drained",
    "Drain Exit",
    "Stopped",
    "Unknown",
    "",
)

LICENCE_NAME = "LICENSE"
UNLIMITED_TEXT = "License unlimited."
NOTE_SEPARATOR = "\\n"  # the two characters backslash and n


@dataclass(frozen=True)
class Gauge:
    value: int
    minimum: int
    maximum: int


@dataclass(frozen=True)
class ComponentLine:
    state_text: str
    notes: tuple[str, ...]
    level: int


@dataclass(frozen=True)
class ComponentState:
    """Every line the section gives for one name, in section order.

    A name given twice (a configured component named like the starter, say)
    keeps both lines: the worse one decides, neither hides the other.
    """

    name: str
    lines: tuple[ComponentLine, ...]

    @property
    def level(self) -> int:
        return max(line.level for line in self.lines)

    @property
    def state_text(self) -> str:
        return self.lines[0].state_text

    @property
    def notes(self) -> tuple[str, ...]:
        return self.lines[0].notes


@dataclass(frozen=True)
class Licence:
    text: str  # the agent's sentence, e.g. "44 days left on your license."
    unlimited: bool
    days: int | None  # the count in the sentence; None when unlimited
    level: int


@dataclass
class Section:
    fixed: dict[str, Gauge] = field(default_factory=dict)
    # element name -> our element metric key -> gauge
    elements: dict[str, dict[str, Gauge]] = field(default_factory=dict)
    # configured components and the starter, by name, in section order
    components: dict[str, ComponentState] = field(default_factory=dict)
    licence: Licence | None = None
    # service item -> component name, made once per section
    items: dict[str, str] = field(default_factory=dict)


# The section's integers are signed 64-bit: a longer field is not one of
# them, and int() is never asked to read thousands of digits.
INT_MIN, INT_MAX = -(2**63), 2**63 - 1
_MAX_DIGITS = 19


def read_int(text: str) -> int | None:
    """A plain signed decimal in the 64-bit range, else None.

    int() alone would also take " 5", "+5" and "1_0", and raises on more
    than 4,300 digits.
    """
    digits = text[1:] if text.startswith("-") else text
    if not digits or len(digits) > _MAX_DIGITS or not digits.isascii() or not digits.isdigit():
        return None
    value = int(text)
    return value if INT_MIN <= value <= INT_MAX else None


def _gauge(fields: list[str]) -> Gauge | None:
    numbers = [read_int(f) for f in fields]
    if any(n is None for n in numbers):
        return None
    value, minimum, maximum = numbers
    return Gauge(value, minimum, maximum)  # type: ignore[arg-type]


def _level(text: str) -> int | None:
    return {"0": 0, "1": 1, "2": 2}.get(text)


def split_notes(status_text: str) -> tuple[str, ...]:
    """The notification entries of a status text, one per backslash-n."""
    parts = (p.strip() for p in status_text.split(NOTE_SEPARATOR))
    return tuple(p for p in parts if p)


def _state_at(field: str) -> tuple[str, int] | None:
    """The state text a field opens with as "(<state>)" and the length of
    that opening, when nothing or a space follows it."""
    if not field.startswith("("):
        return None
    for state in STATE_TEXTS:
        end = len(state) + 2
        if field.startswith(state + ")", 1) and (len(field) == end or field[end] == " "):
            return state, end
    return None


def _split_state(body: list[str]) -> tuple[str, str, str] | None:
    """Name, state text and status text of the fields "<name>|(<state>)<status>".

    The boundary is the first field after the first one that opens with a
    known state text in parentheses followed by nothing or a space, so a "|("
    inside a name rarely fools it. A status text holding "|" spans the fields
    after it. Each field is looked at once: linear in the line.
    """
    for index in range(1, len(body)):
        found = _state_at(body[index])
        if found is None:
            continue
        state, end = found
        if len(body[index]) == end and index + 1 < len(body):
            continue  # "(Ready)|..." : the status text would open with "|"
        status = "|".join([body[index][end:], *body[index + 1 :]])
        return "|".join(body[:index]), state, status
    return None


def _licence(fields: list[str], level: int) -> Licence | None:
    text = "|".join(fields)
    if text == UNLIMITED_TEXT:
        return Licence(text, True, None, level)
    count = read_int(text.split(" ", 1)[0])
    if count is None or not text.endswith("left on your license."):
        return None
    return Licence(text, False, count, level)


def _read_component(fields: list[str], section: Section) -> None:
    # fields: everything after "COMPONENT"; the level is always last
    if len(fields) < 3:
        return
    level = _level(fields[-1])
    if level is None:
        return
    body = fields[:-1]
    if body[0] == LICENCE_NAME and not body[1].startswith("("):
        if section.licence is None:
            section.licence = _licence(body[1:], level)
        return
    parts = _split_state(body)
    if parts is None:
        return
    name, state_text, status_text = parts
    if not name:
        return  # no item to show it under
    line = ComponentLine(state_text, split_notes(status_text), level)
    known = section.components.get(name)
    lines = (known.lines if known else ()) + (line,)
    section.components[name] = ComponentState(name, lines)


def repair_decoding(line: list[str]) -> list[str]:
    """A line as the agent wrote it, where Checkmk had to guess its encoding.

    Checkmk decodes each line as UTF-8 and falls back to Latin-1 when the line
    is not valid UTF-8. One stray byte in a status text then turned "Zürich"
    in the same line's name into "ZÃ¼rich". Such a line is all Latin-1 and its
    bytes hold UTF-8 sequences: decoded again as UTF-8, with U+FFFD for the
    stray bytes (as the agent itself writes them), the name is the agent's.
    """
    text = "|".join(line)
    if text.isascii():
        return line
    try:
        raw = text.encode("latin-1")
    except UnicodeEncodeError:
        return line  # holds characters beyond Latin-1: decoded as UTF-8 already
    if not _MULTIBYTE_UTF8.search(raw):
        return line
    return raw.decode("utf-8", "replace").split("|")


# a lead byte of a two to four byte UTF-8 sequence and its continuation bytes
_MULTIBYTE_UTF8 = re.compile(
    rb"[\xc2-\xdf][\x80-\xbf]|[\xe0-\xef][\x80-\xbf]{2}|[\xf0-\xf4][\x80-\xbf]{3}"
)


def parse_section(string_table: list[list[str]]) -> Section:
    section = Section()
    values_seen = 0
    for line in string_table:
        if not line:
            continue
        line = repair_decoding(line)
        if line[0] == "VALUES":
            place = values_seen
            values_seen += 1
            if len(line) < 6:
                continue
            name, metric = "|".join(line[1:-4]), line[-4]
            gauge = _gauge(line[-3:])
            if gauge is None:
                continue
            if place < len(FIXED_LINES):
                expected, key = FIXED_LINES[place]
                if metric == expected:
                    section.fixed[key] = gauge
                continue
            key = ELEMENT_METRICS.get(metric)
            if key is None or not name:
                continue
            section.elements.setdefault(name, {}).setdefault(key, gauge)
        elif line[0] == "COMPONENT":
            _read_component(line[1:], section)
    section.items = items_of(section.components)
    return section
