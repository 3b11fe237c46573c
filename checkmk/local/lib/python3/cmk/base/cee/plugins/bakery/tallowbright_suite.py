"""Agent bakery plug-in: deploys tallowbright_suite_agent with its two files."""

from collections.abc import Mapping
from pathlib import Path
from typing import Any

from cmk.base.cee.plugins.bakery.bakery_api.v1 import (
    OS,
    DebStep,
    FileGenerator,
    Plugin,
    PluginConfig,
    RpmStep,
    Scriptlet,
    ScriptletGenerator,
    password_store,
    register,
)
from cmk_addons.plugins.tallowbright_suite.lib import bakery_files


def _stored_password(ident: str) -> str | None:
    return password_store.extract(ident)


def get_tallowbright_suite_files(conf: Mapping[str, Any]) -> FileGenerator:
    if not bakery_files.deploys(conf):
        return
    bakery_files.check_rule(conf, _stored_password)
    yield Plugin(
        base_os=OS.LINUX,
        source=Path(bakery_files.PROGRAM),
        interval=bakery_files.interval(conf.get("run_mode")),
    )
    yield PluginConfig(
        base_os=OS.LINUX,
        lines=bakery_files.config_lines(conf),
        target=Path(bakery_files.CONFIG_FILE),
        include_header=True,
    )
    secret = bakery_files.secret_lines(conf, _stored_password)
    if secret is not None:
        # No header: the program takes the first line as the password.
        yield PluginConfig(
            base_os=OS.LINUX,
            lines=secret,
            target=Path(bakery_files.SECRET_FILE),
            include_header=False,
        )


def get_tallowbright_suite_scriptlets(conf: Mapping[str, Any]) -> ScriptletGenerator:
    if not bakery_files.deploys(conf):
        return
    # The API has no file modes; the package's own install step sets them.
    lines = (
        bakery_files.package_link_commands()
        + bakery_files.owner_only_commands()
        + bakery_files.start_check_commands(conf.get("run_mode"))
    )
    yield Scriptlet(step=DebStep.POSTINST, lines=lines)
    yield Scriptlet(step=RpmStep.POST, lines=lines)


register.bakery_plugin(
    name="tallowbright_suite",
    files_function=get_tallowbright_suite_files,
    scriptlets_function=get_tallowbright_suite_scriptlets,
)
