"""The software section tallowbright_suite_software read into the attributes
of the inventory node. No Checkmk import here.

Each line is "<key>|<value>"; a value may itself hold "|". Empty values and
numbers that do not read as numbers are left out.
"""

from __future__ import annotations

from .section import read_int

# section key -> attribute name; the numbers are read as integers
TEXT_KEYS = {
    "program_version": "program_version",
    "current_version": "current_version",
    "os_version": "os_version",
    "os_build": "os_build",
    "service_pack": "service_pack",
    "hostname": "hostname",
    "fqdn": "fqdn",
    "domain": "domain",
    "architecture": "architecture",
    "licence_type": "license_type",
    "licence_expiry": "license_expiry",
}
NUMBER_KEYS = {
    "processors": "processors",
    "start_time": "start_time",
    "uptime": "uptime",
}
# changes on every run: a status attribute, kept out of the inventory history
STATUS_KEYS = frozenset({"uptime"})

Software = dict[str, int | str]


def parse_software(string_table: list[list[str]]) -> Software | None:
    """Attribute name -> value; the first line of a key counts."""
    software: Software = {}
    seen: set[str] = set()
    for line in string_table:
        if len(line) < 2 or line[0] in seen:
            continue
        key, value = line[0], "|".join(line[1:])
        seen.add(key)
        if key in TEXT_KEYS and value:
            software[TEXT_KEYS[key]] = value
        elif key in NUMBER_KEYS:
            number = read_int(value)
            if number is not None:
                software[NUMBER_KEYS[key]] = number
    return software or None
