"""Stand-in for cmk.bakery.v2 (stable with Checkmk 3.0), the names the project uses.

Plug-ins are discovered, not registered: a module-level BakeryPlugin whose
variable starts with "bakery_plugin_", in a family's bakery/ folder. The
bakery calls the functions with the parsed rule as their one argument. The
artifact classes other than Plugin are v1's; Plugin takes float numbers and
rounds them. Secret is what a Password form of the rule becomes.
"""

import hashlib
import string
from collections.abc import Callable, Iterable, Iterator, Mapping
from dataclasses import dataclass
from pathlib import Path
from typing import Any, NamedTuple

from cmk.base.cee.plugins.bakery.bakery_api.v1 import (
    OS,
    DebStep,
    PluginConfig,
    RpmStep,
    Scriptlet,
    ScriptletGenerator,
)

__all__ = [
    "BakeryPlugin",
    "DebStep",
    "FileGenerator",
    "OS",
    "Plugin",
    "PluginConfig",
    "RpmStep",
    "Scriptlet",
    "ScriptletGenerator",
    "Secret",
    "entry_point_prefixes",
    "no_op_parser",
]


class Plugin:
    def __init__(
        self,
        *,
        base_os: OS,
        source: Path,
        target: Path | None = None,
        interval: float | None = None,
        asynchronous: bool | None = None,
        timeout: float | None = None,
        retry_count: float | None = None,
    ) -> None:
        self.base_os = OS(base_os)
        self.source = Path(source)
        self.target = None if target is None else Path(target)
        self.interval = None if interval is None else int(round(interval))
        self.asynchronous = None if asynchronous is None else bool(asynchronous)
        self.timeout = None if timeout is None else int(round(timeout))
        self.retry_count = None if retry_count is None else int(round(retry_count))


FileGenerator = Iterator[Plugin | PluginConfig]


class Secret(NamedTuple):
    revealed: str
    source: str
    id: str

    def _hash(self) -> str:
        return hashlib.sha256(self.revealed.encode("utf-8")).hexdigest()

    def __str__(self) -> str:
        return self._hash()

    def __repr__(self) -> str:
        return repr(("cmk_postprocessed", self.source, (self.id, self._hash())))


_VALID = string.ascii_letters + "_" + string.digits


def no_op_parser(parameters: Mapping[str, object]) -> Mapping[str, object]:
    return parameters


def _nothing(_conf: object) -> Iterable[Any]:
    return ()


@dataclass
class BakeryPlugin:
    name: str
    parameter_parser: Callable[[Mapping[str, object]], Any]
    default_parameters: Mapping[str, object] | None
    files_function: Callable[[Any], Iterable[Any]] = _nothing
    scriptlets_function: Callable[[Any], Iterable[Any]] = _nothing
    windows_config_function: Callable[[Any], Iterable[Any]] = _nothing

    def __post_init__(self) -> None:
        if not isinstance(self.name, str):
            raise TypeError("name must be a string")
        if not self.name:
            raise ValueError("name must not be empty")
        if invalid := "".join(c for c in self.name if c not in _VALID):
            raise ValueError(f"Invalid characters in {self.name!r}: {invalid!r}")
        if self.default_parameters is not None:
            self.parameter_parser(self.default_parameters)


def entry_point_prefixes() -> Mapping[type[BakeryPlugin], str]:
    return {BakeryPlugin: "bakery_plugin_"}
