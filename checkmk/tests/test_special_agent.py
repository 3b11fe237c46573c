"""The special agent's rule and commands function, on the stand-in of Checkmk's APIs."""

import os
import shlex
import unittest

import address_cases
import plugin_site
from special_agent_fixtures import LAUNCHER
from cmk.rulesets.v1.form_specs import Dictionary, MultilineText, Password, Proxy
from cmk.rulesets.v1.rule_specs import SpecialAgent
from cmk.server_side_calls.v1 import (
    EnvProxy,
    HostConfig,
    IPAddressFamily,
    IPv4Config,
    IPv6Config,
    NoProxy,
    Secret,
    SpecialAgentConfig,
    URLProxy,
)

STORE_FILE = "/omd/sites/mon/var/check_mk/core/helper_config/7/stored_passwords"
PASSWORD = "S3cr3t pässword"
PEM = "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n"


def command_line(arguments, surrogates: dict[int, str], passwords: dict[str, str]) -> list[str]:
    """The argument list Checkmk builds from a command's arguments: a Secret
    passed safely becomes "<password store id>:<password store file>" (2.3 to
    3.0 alike), an unsafe one its formatted plain text."""
    out = []
    for arg in arguments:
        if isinstance(arg, str):
            out.append(arg)
        elif arg.pass_safely:
            out.append(f"{surrogates[arg.id]}:{STORE_FILE}")
        else:
            out.append(arg.format % passwords[surrogates[arg.id]])
    return shlex.split(" ".join(shlex.quote(a) for a in out))


def host(v6: bool = False) -> HostConfig:
    return HostConfig(
        name="messaging01",
        ipv4_config=IPv4Config(address="192.0.2.10"),
        ipv6_config=IPv6Config(address="2001:db8::10"),
        primary_family=IPAddressFamily.IPV6 if v6 else IPAddressFamily.IPV4,
    )


class Commands(unittest.TestCase):
    site = plugin_site.load_site()

    def run_rule(self, params: dict, host_config: HostConfig | None = None):
        config = self.site.special_agents["tallowbright_suite"]
        (command,) = list(config(params, host_config or host()))
        return command

    def test_rule_values(self):
        # Checkmk keeps an explicit password in its store too, under an id of its own.
        surrogates = {1: "gatekeeper_monitor", 2: "uuid0d8e5f"}
        passwords = {"gatekeeper_monitor": PASSWORD, "uuid0d8e5f": PASSWORD}
        base = {"port": 3216, "user": "monitor", "trust": ("system", None)}
        ref = ["--password-ref", f"gatekeeper_monitor:{STORE_FILE}"]
        cases = [
            ("stored password, host's address",
             {**base, "password": Secret(1)}, host(),
             [*ref, "-special-agent", "-url=192.0.2.10", "-port=3216", "-u=monitor"], None),
            ("explicit password, IPv6 host in brackets",
             {**base, "password": Secret(2)}, host(v6=True),
             ["--password-ref", f"uuid0d8e5f:{STORE_FILE}", "-special-agent", "-url=[2001:db8::10]",
              "-port=3216", "-u=monitor"], None),
            ("address, port and deadline of the rule (seconds as a float)",
             {**base, "password": Secret(1), "address": "gk.example.net", "port": 4443, "timeout": 20.0},
             host(),
             [*ref, "-special-agent", "-url=gk.example.net", "-port=4443", "-u=monitor", "-timeout=20"], None),
            ("blanks around the rule's address",
             {**base, "password": Secret(1), "address": " gk.example.net "}, host(),
             [*ref, "-special-agent", "-url=gk.example.net", "-port=3216", "-u=monitor"], None),
            ("CA certificate of the rule on standard input",
             {**base, "password": Secret(1), "trust": ("ca_certificate", PEM)}, host(),
             [*ref, "--ca-stdin", "-special-agent", "-url=192.0.2.10", "-port=3216", "-u=monitor"], PEM),
            ("proxy of the rule",
             {**base, "password": Secret(1), "proxy": URLProxy(url="http://proxy.example:3128")}, host(),
             [*ref, "-special-agent", "-url=192.0.2.10", "-port=3216", "-u=monitor",
              "-proxy=http://proxy.example:3128"], None),
            ("no proxy",
             {**base, "password": Secret(1), "proxy": NoProxy()}, host(),
             [*ref, "-special-agent", "-url=192.0.2.10", "-port=3216", "-u=monitor", "-proxy=none"], None),
            ("the site's environment proxy",
             {**base, "password": Secret(1), "proxy": EnvProxy()}, host(),
             [*ref, "-special-agent", "-url=192.0.2.10", "-port=3216", "-u=monitor"], None),
            ("a user name that looks like options stays one value",
             {**base, "password": Secret(1), "user": "--ca-stdin -timeout 10"}, host(),
             [*ref, "-special-agent", "-url=192.0.2.10", "-port=3216", "-u=--ca-stdin -timeout 10"], None),
        ]
        for name, params, host_config, argv, stdin in cases:
            with self.subTest(name):
                command = self.run_rule(params, host_config)
                built = command_line(command.command_arguments, surrogates, passwords)
                self.assertEqual(built, argv)
                self.assertEqual(command.stdin, stdin)
                self.assertFalse(any(PASSWORD in a or "S3cr3t" in a for a in built), built)
                # what the launcher makes of it: its own options, then the rest unchanged
                rest, got_ref, ca_stdin = load_launcher().split_arguments(built)
                self.assertEqual(rest[0], "-special-agent")
                self.assertEqual((got_ref, ca_stdin), (built[1], stdin is not None))

    def test_password_only_as_a_surrogate(self):
        for bad in ("S3cr3t", ("cmk_postprocessed", "explicit_password", ("id", "S3cr3t"))):
            with self.subTest(bad=bad), self.assertRaises(TypeError):
                self.run_rule({"port": 3216, "user": "u", "password": bad, "trust": ("system", None)})

    def test_unknown_settings_are_refused(self):
        with self.assertRaises(ValueError):
            self.run_rule({"port": 3216, "user": "u", "password": Secret(1), "verify": False})
        with self.assertRaises(ValueError):
            self.run_rule({"port": 3216, "user": "u", "password": Secret(1), "trust": ("none", None)})

    def test_host_without_address_fails_as_checkmk_reports_it(self):
        no_ip = HostConfig(name="messaging01", ipv4_config=IPv4Config(address=None))
        with self.assertRaises(RuntimeError):
            self.run_rule({"port": 3216, "user": "u", "password": Secret(1)}, no_ip)
        # an address in the rule needs none of the host's
        command = self.run_rule({"port": 3216, "user": "u", "password": Secret(1), "address": "gk"}, no_ip)
        self.assertIn("-url=gk", command.command_arguments)


class Rule(unittest.TestCase):
    site = plugin_site.load_site()

    def test_rule_and_agent_are_found_under_one_name(self):
        rule = self.site.special_agent_rules["tallowbright_suite"]
        self.assertIsInstance(rule, SpecialAgent)
        self.assertIsInstance(self.site.special_agents["tallowbright_suite"], SpecialAgentConfig)
        form = rule.parameter_form()
        self.assertIsInstance(form, Dictionary)
        elements = form.elements
        self.assertEqual(set(elements), {"address", "port", "user", "password", "trust", "proxy", "timeout"})
        self.assertIsInstance(elements["password"].parameter_form, Password)
        self.assertIsInstance(elements["proxy"].parameter_form, Proxy)
        ca = elements["trust"].parameter_form.elements[1].parameter_form
        self.assertIsInstance(ca, MultilineText)
        self.assertEqual(elements["port"].parameter_form.prefill.value, 3216)

    def test_checkmk_finds_the_executable(self):
        # <site>/local/share/check_mk/agents/special/agent_<name>, beside the agent plug-in it starts
        executable = plugin_site.CHECKMK / "local/share/check_mk/agents/special/agent_tallowbright_suite"
        self.assertTrue(os.access(executable, os.X_OK))
        self.assertFalse((plugin_site.FAMILY_DIR / "libexec").exists(), "libexec would be found first")

    def test_title_and_topic(self):
        rule = self.site.special_agent_rules["tallowbright_suite"]
        self.assertEqual(rule.title.localize(lambda t: t), "Tallowbright Suite")

    def validate(self, form, value) -> bool:
        try:
            for validate in form.custom_validate:
                validate(value)
        except ValueError:
            return False
        return True

    def test_validators(self):
        form = self.site.special_agent_rules["tallowbright_suite"].parameter_form()
        timeout = form.elements["timeout"].parameter_form
        port = form.elements["port"].parameter_form
        ca = form.elements["trust"].parameter_form.elements[1].parameter_form
        password = form.elements["password"].parameter_form
        typed = lambda text: ("cmk_postprocessed", "explicit_password", ("uuid1", text))  # noqa: E731
        for check, value, ok in [
            (timeout, 5.0, True), (timeout, 3600.0, True), (timeout, 4.0, False), (timeout, 3601.0, False),
            (timeout, 50.5, False),
            (port, 1, True), (port, 65535, True), (port, 0, False), (port, 65536, False),
            (ca, PEM, True), (ca, "MIIB", False),
            (password, typed("x" * 4096), True), (password, typed("x" * 4097), False),
            (password, typed("é" * 2049), False),
            (password, ("cmk_postprocessed", "stored_password", ("gatekeeper", "")), True),
        ]:
            with self.subTest(value=str(value)[:40]):
                self.assertEqual(self.validate(check, value), ok)

    def test_address_is_checked_as_the_program_checks_it(self):
        form = self.site.special_agent_rules["tallowbright_suite"].parameter_form()
        address = form.elements["address"].parameter_form
        for value, ok in address_cases.cases() + [("gk\n", False), ("gk\x00x", False)]:
            with self.subTest(value=value):
                self.assertEqual(self.validate(address, value), ok)


def load_launcher():
    import importlib.machinery
    import importlib.util

    path = LAUNCHER
    loader = importlib.machinery.SourceFileLoader("agent_tallowbright_suite", str(path))
    module = importlib.util.module_from_spec(importlib.util.spec_from_loader(loader.name, loader))
    loader.exec_module(module)
    return module


class Launcher(unittest.TestCase):
    launcher = load_launcher()

    def test_own_options_only_at_the_head(self):
        cases = [
            (["--password-ref", "id:/f", "-special-agent", "-u=a"], (["-special-agent", "-u=a"], "id:/f", False)),
            (["--password-ref=id:/f:with:colons", "--ca-stdin", "-url=x"], (["-url=x"], "id:/f:with:colons", True)),
            (["--ca-stdin", "--password-ref", "--ca-stdin"], ([], "--ca-stdin", True)),
            # later on they belong to the program, which refuses them
            (["--password-ref", "id:/f", "-u", "--ca-stdin", "-timeout", "10"],
             (["-u", "--ca-stdin", "-timeout", "10"], "id:/f", False)),
            (["-special-agent", "--password-ref", "id:/f"], (["-special-agent", "--password-ref", "id:/f"], None, False)),
            (["-special-agent"], (["-special-agent"], None, False)),
        ]
        for args, expected in cases:
            with self.subTest(args=args):
                self.assertEqual(self.launcher.split_arguments(args), expected)

    def test_deadline_from_the_programs_option(self):
        cases = [
            ([], 50), (["-timeout=20"], 20), (["--timeout=3600"], 3600), (["-u=-timeout=7"], 50),
            (["-timeout=4"], 50), (["-timeout=abc"], 50), (["-timeout", "20"], 50), (["-timeout=٣٠"], 50),
        ]
        for args, seconds in cases:
            with self.subTest(args=args):
                self.assertEqual(self.launcher.deadline_seconds(args), seconds)

    def test_cause_as_one_line_cut_as_the_program_cuts_it(self):
        cases = [
            ("Password 'x' not found in /f", "Password 'x' not found in /f"),
            ("two\nlines\tand\x7f", "two lines and "),
            ("x" * 300, "x" * 300),
            ("x" * 301, "x" * 297 + "..."),
            ("ä" * 151, "ä" * 148 + "..."),  # 302 bytes: 296 of them kept, on a character's end
            ("a" + "ä" * 150, "a" + "ä" * 148 + "..."),
            ("bad \udcff byte", "bad \ufffd byte"),
        ]
        for cause, line in cases:
            with self.subTest(cause=cause[:20]):
                self.assertEqual(self.launcher.one_line(cause), line)
                self.assertLessEqual(len(self.launcher.one_line(cause).encode()), 300)


if __name__ == "__main__":
    unittest.main()
