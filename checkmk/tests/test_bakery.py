"""The bakery plug-in and its agent rule: plain functions first, then the Checkmk layer."""

import importlib
import os
import shutil
import stat
import subprocess
import tempfile
import unittest
from pathlib import Path

import api_path  # noqa: E402,F401  (the APIs and the family on the path)
import address_cases  # noqa: E402
import agent_section  # noqa: E402

from cmk.base.cee.plugins.bakery.bakery_api.v1 import OS, DebStep, Plugin, PluginConfig, RpmStep, Scriptlet, password_store  # noqa: E402
from cmk.base.cee.plugins.bakery.bakery_api.v1.register import call_with, registered_plugins  # noqa: E402
from cmk.rulesets.v1.form_specs import Dictionary  # noqa: E402
from cmk.rulesets.v1.form_specs.validators import ValidationError  # noqa: E402
from cmk_addons.plugins.tallowbright_suite.lib import bakery_files  # noqa: E402
from cmk_addons.plugins.tallowbright_suite.rulesets import bakery as rule  # noqa: E402

# Importing the bakery plug-in registers it, as Checkmk's loader does.
importlib.import_module("cmk.base.cee.plugins.bakery.tallowbright_suite")

SYNC = ("sync", None)
EXPLICIT = ("cmk_postprocessed", "explicit_password", ("uuid-1", "demo-password"))
STORED = ("cmk_postprocessed", "stored_password", ("gatekeeper", ""))
UNKNOWN_STORED = ("cmk_postprocessed", "stored_password", ("nowhere", ""))
STORE = {"gatekeeper": "demo-password"}


def typed(text: str):
    """A password typed into a rule, as the password form holds it."""
    return ("cmk_postprocessed", "explicit_password", ("uuid-2", text))


class ConfigFileTest(unittest.TestCase):
    def test_lines_for_rules(self):
        cases = [
            ("defaults only", {"run_mode": SYNC}, ["timeout = 50"]),
            (
                "every setting",
                {
                    "address": "gk.example.net",
                    "port": 3217,
                    "gatekeeper_config": "/opt/gk/gatekeeper.cfg",
                    "user": "monitor",
                    "password": EXPLICIT,
                    "run_mode": ("cached", 300),
                    "deadline": 120,
                    "log": True,
                    "debug": False,
                },
                [
                    "url = gk.example.net",
                    "user = monitor",
                    "cfg = /opt/gk/gatekeeper.cfg",
                    "port = 3217",
                    "timeout = 120",
                    "log = on",
                    "debug = off",
                ],
            ),
            ("spaces trimmed", {"address": "  [fd00::5] ", "user": "\tmon "}, ["url = [fd00::5]", "user = mon", "timeout = 50"]),
            ("IPv4 address", {"address": "192.0.2.7"}, ["url = 192.0.2.7", "timeout = 50"]),
            ("bare IPv6 address, as the program takes it", {"address": "fd00::5"}, ["url = fd00::5", "timeout = 50"]),
            ("deadline in float seconds, as the form stores it", {"deadline": 120.0}, ["timeout = 120"]),
            ("non-ASCII user", {"user": "Überwachung"}, ["user = Überwachung", "timeout = 50"]),
            ("deadline bounds", {"deadline": 5}, ["timeout = 5"]),
            ("upper deadline", {"deadline": 3600}, ["timeout = 3600"]),
            ("port bounds", {"port": 65535}, ["port = 65535", "timeout = 50"]),
        ]
        for name, value, expected in cases:
            with self.subTest(name):
                self.assertEqual(bakery_files.config_lines(value), expected)

    def test_password_never_in_config(self):
        value = {"password": "s3cret-Pa55", "user": "admin", "run_mode": SYNC}
        text = "\n".join(bakery_files.config_lines(value))
        self.assertNotIn("s3cret-Pa55", text)
        self.assertNotIn(bakery_files.secret_lines(value, STORE.get)[0], text)
        self.assertNotIn("password", text)

    def test_rules_that_cannot_be_baked(self):
        cases = [
            ("line break in address", {"address": "gk\nport = 1"}, "address"),
            ("empty address", {"address": " "}, "address"),
            ("zero-padded IPv4 address", {"address": "192.168.001.010"}, "address"),
            ("empty user", {"user": "  "}, "user"),
            ("user too long", {"user": "ü" * 513}, "user"),
            ("comment sign in user", {"user": "adm#in"}, "user"),
            ("control character in path", {"gatekeeper_config": "/opt/a\x00b"}, "gatekeeper_config"),
            ("port zero", {"port": 0}, "port"),
            ("port too large", {"port": 65536}, "port"),
            ("port as text", {"port": "3216"}, "port"),
            ("deadline too short", {"deadline": 4}, "deadline"),
            ("deadline too long", {"deadline": 3601}, "deadline"),
            ("deadline as a switch", {"deadline": True}, "deadline"),
            ("deadline in part seconds", {"deadline": 50.5}, "deadline"),
            ("interval too short", {"run_mode": ("cached", 59.0)}, "interval"),
            ("unknown run mode", {"run_mode": ("cron", 60)}, "run mode"),
            ("the former name of the background mode", {"run_mode": ("async", 300)}, "run mode"),
            ("overlapping runs", {"run_mode": ("cached", 60), "deadline": 60}, "interval"),
            ("password not in the store", {"password": UNKNOWN_STORED}, "password"),
            ("empty password", {"password": ""}, "password"),
            ("password too long", {"password": "é" * 1537}, "password"),
            ("line break in password", {"password": "a\nb"}, "password"),
            ("unknown password form", {"password": ("vault", "x")}, "password"),
        ]
        for name, value, field in cases:
            with self.subTest(name):
                with self.assertRaisesRegex(ValueError, f"^{field}"):
                    bakery_files.check_rule(value, STORE.get)

    def test_limits_are_the_programs(self):
        bakery_files.check_rule({"run_mode": ("cached", 121), "deadline": 120})
        bakery_files.check_rule({"password": "é" * 1536, "user": "ü" * 512}, STORE.get)
        # the longest password still fits the 4096 bytes the program reads of the secret file
        (line,) = bakery_files.secret_lines({"password": "x" * bakery_files.PASSWORD_MAX_BYTES}, STORE.get)
        self.assertEqual(len(line), 4096)

    def test_a_rule_that_deploys_nothing_is_not_checked(self):
        bakery_files.check_rule({"run_mode": ("do_not_deploy", None), "address": "not an address"})

    def test_addresses_as_the_program_takes_them(self):
        for value, ok in address_cases.cases():
            with self.subTest(value=value):
                if ok:
                    self.assertEqual(bakery_files.config_lines({"address": value})[0], f"url = {value.strip()}")
                else:
                    with self.assertRaisesRegex(ValueError, "^address"):
                        bakery_files.config_lines({"address": value})


class SecretFileTest(unittest.TestCase):
    def test_holds_base64_of_the_password(self):
        cases = [
            ("plain text", "demo-password", "ZGVtby1wYXNzd29yZA=="),
            ("explicit password of a rule", EXPLICIT, "ZGVtby1wYXNzd29yZA=="),
            ("older rule form", ("password", "demo-password"), "ZGVtby1wYXNzd29yZA=="),
            ("UTF-8 bytes", "pässwörd", "cMOkc3N3w7ZyZA=="),
            ("from the password store", STORED, "ZGVtby1wYXNzd29yZA=="),
            ("older form from the store", ("store", "gatekeeper"), "ZGVtby1wYXNzd29yZA=="),
        ]
        for name, value, line in cases:
            with self.subTest(name):
                self.assertEqual(bakery_files.secret_lines({"password": value}, STORE.get), [line])

    def test_no_password_no_file(self):
        self.assertIsNone(bakery_files.secret_lines({"user": "admin"}, STORE.get))


class PlacementTest(unittest.TestCase):
    def test_plugin_directory(self):
        cases = [
            (SYNC, None, "plugins/"),
            (None, None, "plugins/"),
            (("cached", 60), 60, "plugins/60/"),
            (("cached", 3600.0), 3600, "plugins/3600/"),
        ]
        for run_mode, seconds, directory in cases:
            with self.subTest(run_mode):
                self.assertEqual(bakery_files.interval(run_mode), seconds)
                self.assertEqual(bakery_files.plugin_dir(run_mode), directory)


def run_shell(lines: list[str], **env: str) -> None:
    script = "set -e\n" + "\n".join(lines) + "\n"
    subprocess.run(["sh", "-c", script], check=True, env=dict(os.environ, **env))


class OwnerOnlyTest(unittest.TestCase):
    def run_commands(self, conf_dir: str) -> None:
        run_shell(bakery_files.owner_only_commands(), MK_CONFDIR=conf_dir)

    @unittest.skipUnless(os.geteuid() == 0, "chown root needs root")
    def test_both_files_become_0600(self):
        with tempfile.TemporaryDirectory() as conf_dir:
            for name in (bakery_files.CONFIG_FILE, bakery_files.SECRET_FILE):
                path = Path(conf_dir, name)
                path.write_text("x\n")
                path.chmod(0o644)
            self.run_commands(conf_dir)
            for name in (bakery_files.CONFIG_FILE, bakery_files.SECRET_FILE):
                with self.subTest(name):
                    self.assertEqual(stat.S_IMODE(Path(conf_dir, name).stat().st_mode), 0o600)

    @unittest.skipUnless(os.geteuid() == 0, "chown root needs root")
    def test_missing_secret_is_not_created(self):
        with tempfile.TemporaryDirectory() as conf_dir:
            Path(conf_dir, bakery_files.CONFIG_FILE).write_text("x\n")
            self.run_commands(conf_dir)
            self.assertFalse(Path(conf_dir, bakery_files.SECRET_FILE).exists())


class PackageLinkTest(unittest.TestCase):
    def test_the_packages_links_go_and_the_baked_program_stays(self):
        name = bakery_files.PROGRAM
        with tempfile.TemporaryDirectory() as lib_dir:
            plugins = Path(lib_dir, "plugins")
            Path(plugins, "60").mkdir(parents=True)
            Path(plugins, "300").mkdir()
            Path(plugins, "60", name).symlink_to("/usr/lib/tallowbright-suite-agent/" + name)
            Path(plugins, name).symlink_to("/nowhere/" + name)
            baked = Path(plugins, "300", name)
            baked.write_text("program")
            other = Path(plugins, "60", "other_plugin")
            other.symlink_to("/usr/bin/true")
            run_shell(bakery_files.package_link_commands(), MK_LIBDIR=lib_dir)
            self.assertFalse(os.path.lexists(Path(plugins, "60", name)))
            self.assertFalse(os.path.lexists(Path(plugins, name)))
            self.assertEqual(baked.read_text(), "program")
            self.assertTrue(other.is_symlink())


class StartCheckTest(unittest.TestCase):
    def run_check(self, message: str, run_mode) -> str:
        """What the install step says for a program that writes `message` on
        standard error and fails, as the loader does."""
        with tempfile.TemporaryDirectory() as lib_dir:
            path = Path(lib_dir, bakery_files.plugin_dir(run_mode), bakery_files.PROGRAM)
            path.parent.mkdir(parents=True)
            Path(lib_dir, "message").write_text(message)
            path.write_text(f"#!/bin/sh\ncat '{lib_dir}/message' >&2\nexit 127\n")
            path.chmod(0o755)
            lines = ["set -e"] + bakery_files.start_check_commands(run_mode) + ["echo done"]
            done = subprocess.run(["sh", "-c", "\n".join(lines)], capture_output=True, text=True, env=dict(os.environ, MK_LIBDIR=lib_dir))
            self.assertEqual((done.returncode, done.stdout), (0, "done\n"), done.stderr)
            return done.stderr

    def test_a_program_that_cannot_start_is_named_and_the_install_goes_on(self):
        cases = [
            ("missing library", "./prog: error while loading shared libraries: libssl.so.3: cannot open shared object file"),
            ("old C library", "./prog: /lib/x86_64-linux-gnu/libc.so.6: version `GLIBC_2.34' not found (required by ./prog)"),
        ]
        for name, message in cases:
            with self.subTest(name):
                said = self.run_check(message + "\n", ("cached", 60))
                self.assertEqual(said, f"tallowbright_suite_agent cannot start on this host: {message}\n")

    def test_a_program_that_starts_says_nothing(self):
        self.assertEqual(self.run_check("Usage of tallowbright_suite_agent:\n", SYNC), "")

    def test_the_real_program_starts_here(self):
        with tempfile.TemporaryDirectory() as lib_dir:
            path = Path(lib_dir, "plugins", bakery_files.PROGRAM)
            path.parent.mkdir()
            shutil.copy(agent_section.agent_program(), path)
            lines = bakery_files.start_check_commands(SYNC)
            done = subprocess.run(["sh", "-c", "\n".join(lines)], capture_output=True, text=True, env=dict(os.environ, MK_LIBDIR=lib_dir))
            self.assertEqual((done.returncode, done.stderr), (0, ""))


class BakeryPluginTest(unittest.TestCase):
    def setUp(self):
        self.plugin = registered_plugins["tallowbright_suite"]
        password_store.STORE.clear()
        password_store.STORE.update(STORE)
        self.addCleanup(password_store.STORE.clear)

    def artifacts(self, conf):
        return list(call_with(self.plugin.files_function, conf=conf))

    def test_rule_and_plugin_share_the_name(self):
        self.assertEqual(rule.rule_spec_tallowbright_suite_bakery.name, self.plugin.name)

    def test_files_for_a_rule(self):
        cases = [
            ("synchronous with password", {"run_mode": SYNC, "password": EXPLICIT, "deadline": 50}, None, True),
            ("in the background without password", {"run_mode": ("cached", 300.0), "deadline": 50.0}, 300, False),
            ("password from the store", {"run_mode": ("cached", 300.0), "password": STORED}, 300, True),
        ]
        for name, conf, seconds, with_secret in cases:
            with self.subTest(name):
                plugin, config, *rest = self.artifacts(conf)
                self.assertIsInstance(plugin, Plugin)
                self.assertEqual((plugin.base_os, plugin.source, plugin.target), (OS.LINUX, Path("tallowbright_suite_agent"), None))
                self.assertEqual(plugin.interval, seconds)
                self.assertIsInstance(config, PluginConfig)
                self.assertEqual((config.base_os, config.target), (OS.LINUX, Path("tallowbright_suite.cfg")))
                self.assertEqual(config.lines, bakery_files.config_lines(conf))
                self.assertTrue(config.include_header)
                if with_secret:
                    (secret,) = rest
                    self.assertIsInstance(secret, PluginConfig)
                    self.assertEqual(secret.target, Path("tallowbright_suite.secret"))
                    self.assertFalse(secret.include_header, "a header would become the password")
                    self.assertEqual(secret.lines, ["ZGVtby1wYXNzd29yZA=="])
                else:
                    self.assertEqual(rest, [])

    def test_bad_rule_stops_the_bake(self):
        with self.assertRaisesRegex(ValueError, "^password"):
            self.artifacts({"run_mode": SYNC, "password": UNKNOWN_STORED})

    def test_do_not_deploy_bakes_nothing(self):
        conf = {"run_mode": ("do_not_deploy", None), "password": EXPLICIT}
        self.assertEqual(self.artifacts(conf), [])
        self.assertEqual(list(call_with(self.plugin.scriptlets_function, conf=conf, aghash="0" * 16)), [])

    def test_scriptlets_restrict_both_files(self):
        scriptlets = list(call_with(self.plugin.scriptlets_function, conf={"run_mode": SYNC}, aghash="0" * 16))
        self.assertEqual({s.step for s in scriptlets}, {DebStep.POSTINST, RpmStep.POST})
        for scriptlet in scriptlets:
            with self.subTest(scriptlet.step):
                self.assertIsInstance(scriptlet, Scriptlet)
                self.assertEqual(
                    scriptlet.lines,
                    bakery_files.package_link_commands()
                    + bakery_files.owner_only_commands()
                    + bakery_files.start_check_commands(SYNC),
                )


class AgentRuleTest(unittest.TestCase):
    def setUp(self):
        self.form = rule.rule_spec_tallowbright_suite_bakery.parameter_form()
        self.elements = self.form.elements

    def validate(self, form, value):
        for check in form.custom_validate or ():
            check(value)

    def test_prefilled_rule_bakes(self):
        run_mode = self.elements["run_mode"].parameter_form
        default_choice = run_mode.prefill.value
        (choice,) = [e for e in run_mode.elements if e.name == default_choice]
        value = {
            "run_mode": (default_choice, choice.parameter_form.prefill.value),
            "deadline": self.elements["deadline"].parameter_form.prefill.value,
        }
        self.assertEqual(value, {"run_mode": ("cached", 60.0), "deadline": 50.0})
        self.validate(self.form, value)
        self.assertEqual(bakery_files.plugin_dir(value["run_mode"]), "plugins/60/")

    def test_required_elements(self):
        required = {key for key, element in self.elements.items() if element.required}
        self.assertEqual(required, {"run_mode", "deadline"})
        self.assertIsInstance(self.form, Dictionary)

    def test_field_checks(self):
        cases = [
            ("deadline", 5.0, True),
            ("deadline", 3600.0, True),
            ("deadline", 4.0, False),
            ("deadline", 3601.0, False),
            ("deadline", 50.5, False),
            ("port", 0, False),
            ("port", 3216, True),
            ("port", 65535, True),
            ("port", 65536, False),
            ("address", "gk\nport = 1", False),
            ("user", "ü" * 512, True),
            ("user", "ü" * 513, False),
            ("user", "a#b", False),
            ("gatekeeper_config", "/opt/gk.cfg", True),
            ("password", EXPLICIT, True),
            ("password", STORED, True),
            ("password", typed("é" * 1536), True),
            # the form's value is a tuple: the limit applies to the password inside it
            ("password", typed("é" * 1537), False),
            ("password", typed("a\nb"), False),
            ("password", typed(""), False),
        ] + [("address", value, ok) for value, ok in address_cases.cases()]
        for key, value, good in cases:
            with self.subTest(key=key, value=value):
                form = self.elements[key].parameter_form
                if good:
                    self.validate(form, value)
                else:
                    with self.assertRaises(ValidationError):
                        self.validate(form, value)

    def test_interval_bounds(self):
        (async_choice,) = [e for e in self.elements["run_mode"].parameter_form.elements if e.name == "cached"]
        for value, good in ((59.0, False), (60.0, True), (86400.0, True), (86401.0, False), (60.5, False)):
            with self.subTest(value):
                if good:
                    self.validate(async_choice.parameter_form, value)
                else:
                    with self.assertRaises(ValidationError):
                        self.validate(async_choice.parameter_form, value)

    def test_whole_rule_checks(self):
        cases = [
            ("runs would overlap", {"run_mode": ("cached", 60), "deadline": 300}, "longer than the deadline"),
            ("password too long", {"run_mode": SYNC, "deadline": 50, "password": "x" * 3073}, "password"),
        ]
        for name, value, message in cases:
            with self.subTest(name):
                with self.assertRaisesRegex(ValidationError, message):
                    self.validate(self.form, value)

    def test_a_stored_password_is_checked_when_baking(self):
        # the form has no password store at hand: the bakery looks it up
        self.validate(self.form, {"run_mode": SYNC, "deadline": 50, "password": UNKNOWN_STORED})

    def test_title_as_checkmks_agent_rules_say_it(self):
        self.assertEqual(rule.rule_spec_tallowbright_suite_bakery.title.localize(lambda t: t),
                         "Tallowbright Suite (Linux)")

    def test_password_help_says_how_it_is_sent(self):
        text = self.elements["password"].parameter_form.help_text.localize(lambda t: t)
        self.assertIn("base64", text)
        self.assertIn("tallowbright_suite.secret", text)


# What a site of each release finds: the v1 registry and the v2 plug-ins of
# the family's bakery/ folder, printed as JSON by a fresh interpreter.
_SITE_PROBE = """
import importlib, json, sys
from pathlib import Path
sys.path[:0] = [{site!r}]
importlib.import_module("cmk.base.cee.plugins.bakery.tallowbright_suite")
from cmk.base.cee.plugins.bakery.bakery_api.v1.register import registered_plugins
family = importlib.import_module("cmk_addons.plugins.tallowbright_suite.bakery.tallowbright_suite")
try:
    from cmk.bakery import v2
except ImportError:
    v2 = None
found = {{}}
if v2 is not None:
    for prefix_type, prefix in v2.entry_point_prefixes().items():
        for name, value in vars(family).items():
            if isinstance(value, prefix_type) and name.startswith(prefix):
                found[value.name] = value
out = {{"v1": sorted(registered_plugins), "v2": sorted(found)}}
if found:
    plugin = found["tallowbright_suite"]
    conf = plugin.parameter_parser({{"run_mode": ("cached", 300.0), "deadline": 50.0,
                                     "password": v2.Secret("demo-password", "stored_password", "gatekeeper")}})
    files = list(plugin.files_function(conf))
    out["files"] = [[type(f).__name__, str(getattr(f, "target", None) or f.source),
                     getattr(f, "interval", None), getattr(f, "lines", None)] for f in files]
    out["scriptlets"] = [str(s.step) for s in plugin.scriptlets_function(conf)]
print(json.dumps(out))
"""


class ReleasesTest(unittest.TestCase):
    """One bakery plug-in per site: v1 where cmk.bakery.v2 is missing, v2 where it is there."""

    def probe(self, paths: list[Path]) -> dict:
        import json
        import sys

        code = _SITE_PROBE.format(site=str(api_path.SITE_PYTHON))
        env = dict(os.environ, PYTHONPATH=":".join(str(p) for p in paths))
        done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=env, timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)
        return json.loads(done.stdout)

    @unittest.skipIf(api_path.using_real_api(), "the stand-in plays the releases")
    def test_a_site_without_bakery_v2_registers_v1_alone(self):
        self.assertEqual(self.probe([api_path.STANDIN]), {"v1": ["tallowbright_suite"], "v2": []})

    @unittest.skipIf(api_path.using_real_api(), "the stand-in plays the releases")
    def test_a_site_with_bakery_v2_finds_the_v2_plugin_alone(self):
        found = self.probe([api_path.STANDIN / "release_3_0", api_path.STANDIN])
        self.assertEqual((found["v1"], found["v2"]), ([], ["tallowbright_suite"]))
        self.assertEqual(found["files"], [
            ["Plugin", "tallowbright_suite_agent", 300, None],
            ["PluginConfig", "tallowbright_suite.cfg", None, ["timeout = 50"]],
            # the Secret's password, in the form the program sends
            ["PluginConfig", "tallowbright_suite.secret", None, ["ZGVtby1wYXNzd29yZA=="]],
        ])
        self.assertEqual(found["scriptlets"], ["postinst", "post"])


if __name__ == "__main__":
    unittest.main()
