"""Stand-in for cmk.agent_based.v2.render: time spans as Checkmk writes them,
the two largest units, e.g. "44 days 0 hours", "1 year 2 days", "5 seconds"."""

_UNITS = (
    ("year", 31536000),
    ("day", 86400),
    ("hour", 3600),
    ("minute", 60),
    ("second", 1),
)


def _count(value: int, unit: str) -> str:
    return f"{value} {unit}" if value == 1 else f"{value} {unit}s"


def timespan(seconds: float) -> str:
    if seconds < 0:
        raise ValueError("Cannot render negative timespan")
    if seconds < 1:
        # below a second Checkmk turns to milli- and microseconds; our spans are whole
        return "0 seconds" if seconds == 0 else f"{round(seconds * 1000)} milliseconds"
    start = next(i for i, (_, size) in enumerate(_UNITS) if seconds >= size)
    unit, size = _UNITS[start]
    if unit == "second":
        return _count(round(seconds), unit)
    parts = [_count(int(seconds / size), unit)]
    rest = seconds % size
    next_unit, next_size = _UNITS[start + 1]
    value = round(rest / next_size) if next_unit == "second" else int(rest / next_size)
    parts.append(_count(value, next_unit))
    return " ".join(parts)


def time_offset(seconds: float) -> str:
    return f"-{timespan(-seconds)}" if seconds < 0 else timespan(seconds)
