"""Stand-in for the inventory records of cmk.agent_based.v2: Attributes and
TableRow, with the checks Checkmk's classes make when they are built."""

from __future__ import annotations

import string
from collections.abc import Mapping
from typing import NamedTuple

_VALUE_TYPES = (int, float, str, bool, type(None))
_PATH_CHARACTERS = frozenset(string.ascii_letters + string.digits + "_-")


def _path(path: object) -> list[str]:
    if not (isinstance(path, list) and path and all(isinstance(p, str) for p in path)):
        raise TypeError(f"path must be a non-empty list of str: {path!r}")
    if set("".join(path)) - _PATH_CHARACTERS:
        raise ValueError(f"invalid characters in path: {path!r}")
    return path


def _values(what: str, values: object) -> Mapping[str, object]:
    if values is None:
        return {}
    if not isinstance(values, dict) or not all(
        isinstance(k, str) and isinstance(v, _VALUE_TYPES) for k, v in values.items()
    ):
        raise TypeError(f"{what} must be a dict of str to int, float, str, bool or None: {values!r}")
    return values


class _AttributesFields(NamedTuple):
    path: list[str]
    inventory_attributes: Mapping[str, object]
    status_attributes: Mapping[str, object]


class Attributes(_AttributesFields):
    def __new__(cls, *, path: list[str], inventory_attributes=None, status_attributes=None) -> Attributes:
        inventory = _values("inventory_attributes", inventory_attributes)
        status = _values("status_attributes", status_attributes)
        if set(inventory) & set(status):
            raise ValueError(f"keys both inventory and status: {set(inventory) & set(status)}")
        return super().__new__(cls, _path(path), inventory, status)


class _TableRowFields(NamedTuple):
    path: list[str]
    key_columns: Mapping[str, object]
    inventory_columns: Mapping[str, object]
    status_columns: Mapping[str, object]


class TableRow(_TableRowFields):
    def __new__(cls, *, path: list[str], key_columns, inventory_columns=None, status_columns=None) -> TableRow:
        if not isinstance(key_columns, dict) or not key_columns:
            raise TypeError(f"key_columns must be a non-empty dict: {key_columns!r}")
        keys = _values("key_columns", key_columns)
        inventory = _values("inventory_columns", inventory_columns)
        status = _values("status_columns", status_columns)
        for key in set(inventory) | set(status):
            if (key in keys) + (key in inventory) + (key in status) > 1:
                raise ValueError(f"conflicting key: {key!r}")
        return super().__new__(cls, _path(path), keys, inventory, status)
