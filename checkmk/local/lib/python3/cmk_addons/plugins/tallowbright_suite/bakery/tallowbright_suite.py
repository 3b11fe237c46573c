"""Agent bakery plug-in (API v2): deploys tallowbright_suite_agent with its two files.

Checkmk finds it here, in the family's bakery/ folder, on releases with
cmk.bakery.v2 (stable with 3.0); on older ones the module defines nothing and
the v1 plug-in under cmk/base/cee/plugins/bakery serves. The bakery passes a
password of the rule, entered or from the store, as a v2 Secret.
"""

from collections.abc import Iterator, Mapping
from importlib import import_module
from typing import Any

from cmk_addons.plugins.tallowbright_suite.lib import bakery_files

try:
    _api: Any = import_module("cmk.bakery.v2")
except ImportError:
    _api = None


def parse(params: Mapping[str, object]) -> dict[str, Any]:
    """The rule with the password as plain text, the form the files are made from."""
    conf = dict(params)
    secret = conf.get("password")
    if _api is not None and isinstance(secret, _api.Secret):
        conf["password"] = secret.revealed
    return conf


def _no_store(ident: str) -> str | None:
    # v2 resolves passwords of the store before the plug-in sees them
    raise ValueError(f"password: {ident!r} was not resolved by the bakery")


def tallowbright_suite_files(conf: dict[str, Any]) -> Iterator[Any]:
    yield from bakery_files.files(_api, conf, _no_store)


def tallowbright_suite_scriptlets(conf: dict[str, Any]) -> Iterator[Any]:
    yield from bakery_files.scriptlets(_api, conf)


if _api is not None:
    bakery_plugin_tallowbright_suite = _api.BakeryPlugin(
        name="tallowbright_suite",
        parameter_parser=parse,
        default_parameters=None,
        files_function=tallowbright_suite_files,
        scriptlets_function=tallowbright_suite_scriptlets,
    )
