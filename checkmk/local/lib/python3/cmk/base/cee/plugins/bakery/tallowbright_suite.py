"""Agent bakery plug-in (API v1): deploys tallowbright_suite_agent with its two files.

For Checkmk 2.3 to 2.5. A site that has cmk.bakery.v2 finds the plug-in in the
family's bakery/ folder instead, and this one stays out of its registry: the
bakery would otherwise hold two plug-ins of one name for one rule.
"""

from collections.abc import Mapping
from importlib import import_module
from typing import Any


def _site_has_bakery_v2() -> bool:
    try:
        import_module("cmk.bakery.v2")
    except ImportError:
        return False
    return True


if not _site_has_bakery_v2():
    from cmk.base.cee.plugins.bakery.bakery_api import v1 as _api
    from cmk_addons.plugins.tallowbright_suite.lib import bakery_files

    def get_tallowbright_suite_files(conf: Mapping[str, Any]) -> _api.FileGenerator:
        yield from bakery_files.files(_api, conf, _api.password_store.extract)

    def get_tallowbright_suite_scriptlets(conf: Mapping[str, Any]) -> _api.ScriptletGenerator:
        yield from bakery_files.scriptlets(_api, conf)

    _api.register.bakery_plugin(
        name="tallowbright_suite",
        files_function=get_tallowbright_suite_files,
        scriptlets_function=get_tallowbright_suite_scriptlets,
    )
