"""Service items of the components: one per name, kept unchanged by Checkmk.

Checkmk strips leading and trailing blanks from service descriptions and,
depending on the core, drops characters such as | ; ' " ` ~ ! $ % ^ & * < > ?
, ( ) = and a trailing backslash. Two names differing only there would become
one service and one state would be lost. So a name holding any of them gets
an item of its own: each such character becomes "_" and a short hash of the
whole name is appended, e.g. "CONV|A" gives "CONV_A [e829036d]". Names
without them (most names) are their own item. The hash keeps the item the
same from run to run, whatever other components come and go.
"""

from __future__ import annotations

import hashlib
import re
from collections.abc import Iterable

# Dropped by the Nagios core (its default illegal characters plus the
# parentheses of older versions) or by the CMC, and the backslash, which both
# strip at the end and which quoting treats specially.
UNSAFE = frozenset("`;~!$%^&*|'\"<>?,()=\\")
SUFFIX = re.compile(r" \[[0-9a-f]{8,64}\]\Z")
HASH_LENGTH = 8


def _unsafe(char: str) -> bool:
    # control characters and every blank other than the plain space, too
    return char in UNSAFE or not char.isprintable() or (char.isspace() and char != " ")


def _digest(name: str, length: int) -> str:
    return hashlib.sha256(name.encode("utf-8", "surrogatepass")).hexdigest()[:length]


def item_of(name: str, length: int = HASH_LENGTH) -> str:
    """The item of one component name."""
    chars = ["_" if _unsafe(c) else c for c in name]
    # blanks at either end would be stripped
    for index in (0, -1):
        if chars and chars[index] == " ":
            chars[index] = "_"
    item = "".join(chars)
    # a plain name that looks like one with a hash also gets a hash of its own
    if item == name and not SUFFIX.search(name):
        return name
    return f"{item} [{_digest(name, length)}]"


def items_of(names: Iterable[str]) -> dict[str, str]:
    """Item -> name for every name; distinct names never share an item."""
    names = list(dict.fromkeys(names))
    by_item: dict[str, list[str]] = {}
    for name in names:
        by_item.setdefault(item_of(name), []).append(name)
    result: dict[str, str] = {}
    for item, holders in by_item.items():
        if len(holders) == 1:
            result[item] = holders[0]
            continue
        # only two different names with equal short hashes get here: the
        # whole hash tells them apart, the same way on every run
        for name in holders:
            result[item_of(name, 64) if item_of(name) != name else name] = name
    return result
