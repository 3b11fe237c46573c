"""Stand-in for bakery_api.v1.register: records what a bakery plug-in registers."""

import inspect
import re
from collections.abc import Callable
from dataclasses import dataclass

_NAME = re.compile(r"[A-Za-z0-9_]+")


@dataclass(frozen=True)
class BakeryPlugin:
    name: str
    files_function: Callable | None
    scriptlets_function: Callable | None
    windows_config_function: Callable | None


# Filled by bakery_plugin; the tests read it the way the bakery would.
registered_plugins: dict[str, BakeryPlugin] = {}


def _check_arguments(function: Callable | None, allowed: set[str]) -> None:
    if function is None:
        return
    names = set(inspect.signature(function).parameters)
    if not names <= allowed:
        raise TypeError(f"{function.__name__} takes {sorted(names - allowed)}; allowed: {sorted(allowed)}")


def bakery_plugin(
    *,
    name: str,
    files_function: Callable | None = None,
    scriptlets_function: Callable | None = None,
    windows_config_function: Callable | None = None,
) -> None:
    if not _NAME.fullmatch(name):
        raise ValueError(f"invalid bakery plug-in name {name!r}")
    if name in registered_plugins:
        raise ValueError(f"bakery plug-in {name!r} registered twice")
    _check_arguments(files_function, {"conf"})
    _check_arguments(scriptlets_function, {"conf", "aghash"})
    _check_arguments(windows_config_function, {"conf", "aghash"})
    registered_plugins[name] = BakeryPlugin(
        name, files_function, scriptlets_function, windows_config_function
    )


def call_with(function: Callable, **available: object) -> object:
    """Calls a registered function with the keyword arguments it asks for."""
    wanted = inspect.signature(function).parameters
    return function(**{key: value for key, value in available.items() if key in wanted})
