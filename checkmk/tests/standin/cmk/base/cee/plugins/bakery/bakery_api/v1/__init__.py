"""Stand-in for the names of Checkmk's bakery API v1 that the project uses.

Written from Checkmk's public plug-in API documentation; it checks the
arguments the way the documented signatures demand, nothing more.
"""

import enum
from collections.abc import Iterable, Iterator  # noqa: F401
from pathlib import Path

from . import password_store, register


class OS(enum.Enum):
    LINUX = "linux"
    SOLARIS = "solaris"
    AIX = "aix"
    WINDOWS = "windows"


class DebStep(enum.StrEnum):
    PREINST = "preinst"
    POSTINST = "postinst"
    PRERM = "prerm"
    POSTRM = "postrm"


class RpmStep(enum.StrEnum):
    PRE = "pre"
    POST = "post"
    PREUN = "preun"
    POSTUN = "postun"


def _os(value: object) -> OS:
    if not isinstance(value, OS):
        raise TypeError(f"base_os must be an OS, not {value!r}")
    return value


def _relative_path(name: str, value: object) -> Path:
    if not isinstance(value, Path) or value.is_absolute():
        raise TypeError(f"{name} must be a relative Path, not {value!r}")
    return value


def _optional_positive_int(name: str, value: object) -> int | None:
    if value is None:
        return None
    if isinstance(value, bool) or not isinstance(value, int) or value <= 0:
        raise TypeError(f"{name} must be a positive int or None, not {value!r}")
    return value


def _lines(value: object) -> list[str]:
    # the bakery writes the list as it is: a generator or tuple is refused
    if not isinstance(value, list):
        raise TypeError(f"lines must be a list of str, not {type(value).__name__}")
    if not all(isinstance(line, str) for line in value):
        raise TypeError("every line must be a str")
    return value


class Plugin:
    """An agent plug-in: plugins/ on Linux, plugins/<interval>/ with an interval."""

    def __init__(
        self,
        *,
        base_os: OS,
        source: Path,
        target: Path | None = None,
        interval: int | None = None,
        asynchronous: bool | None = None,
        timeout: int | None = None,
        retry_count: int | None = None,
    ) -> None:
        self.base_os = _os(base_os)
        self.source = _relative_path("source", source)
        self.target = None if target is None else _relative_path("target", target)
        self.interval = _optional_positive_int("interval", interval)
        self.asynchronous = asynchronous
        self.timeout = _optional_positive_int("timeout", timeout)
        self.retry_count = _optional_positive_int("retry_count", retry_count)


class PluginConfig:
    """A generated file in the agent's configuration directory ($MK_CONFDIR)."""

    def __init__(
        self, *, base_os: OS, lines: Iterable[str], target: Path, include_header: bool = False
    ) -> None:
        self.base_os = _os(base_os)
        self.lines = _lines(lines)
        self.target = _relative_path("target", target)
        if not isinstance(include_header, bool):
            raise TypeError("include_header must be a bool")
        self.include_header = include_header


class Scriptlet:
    """Shell lines run by the package manager at the given step."""

    def __init__(self, *, step: DebStep | RpmStep, lines: Iterable[str]) -> None:
        if not isinstance(step, (DebStep, RpmStep)):
            raise TypeError(f"step must be a DebStep or RpmStep, not {step!r}")
        self.step = step
        self.lines = _lines(lines)


FileGenerator = Iterator[Plugin | PluginConfig]
ScriptletGenerator = Iterator[Scriptlet]

__all__ = [
    "OS",
    "DebStep",
    "RpmStep",
    "Plugin",
    "PluginConfig",
    "Scriptlet",
    "FileGenerator",
    "ScriptletGenerator",
    "password_store",
    "register",
]
