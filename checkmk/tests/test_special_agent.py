"""The special agent's rule and commands function, on the stand-in of Checkmk's APIs."""

import os
import shlex
import unittest

import plugin_site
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
    """The argument list Checkmk 2.3 and 2.4 build from a command's arguments: a Secret
    passed safely becomes "<password store id>:<password store file>", an unsafe one
    its formatted plain text."""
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
        cases = [
            ("stored password, host's address",
             {**base, "password": Secret(1)}, host(),
             ["-special-agent", "-url", "192.0.2.10", "-port", "3216", "-u", "monitor",
              "--password-ref", f"gatekeeper_monitor:{STORE_FILE}"], None),
            ("explicit password, IPv6 host in brackets",
             {**base, "password": Secret(2)}, host(v6=True),
             ["-special-agent", "-url", "[2001:db8::10]", "-port", "3216", "-u", "monitor",
              "--password-ref", f"uuid0d8e5f:{STORE_FILE}"], None),
            ("address, port and deadline of the rule",
             {**base, "password": Secret(1), "address": "gk.example.net", "port": 4443, "timeout": 20},
             host(),
             ["-special-agent", "-url", "gk.example.net", "-port", "4443", "-u", "monitor",
              "-timeout", "20", "--password-ref", f"gatekeeper_monitor:{STORE_FILE}"], None),
            ("blanks around the rule's address",
             {**base, "password": Secret(1), "address": " gk.example.net "}, host(),
             ["-special-agent", "-url", "gk.example.net", "-port", "3216", "-u", "monitor",
              "--password-ref", f"gatekeeper_monitor:{STORE_FILE}"], None),
            ("CA certificate of the rule on standard input",
             {**base, "password": Secret(1), "trust": ("ca_certificate", PEM)}, host(),
             ["-special-agent", "-url", "192.0.2.10", "-port", "3216", "-u", "monitor",
              "--ca-stdin", "--password-ref", f"gatekeeper_monitor:{STORE_FILE}"], PEM),
            ("proxy of the rule",
             {**base, "password": Secret(1), "proxy": URLProxy(url="http://proxy.example:3128")}, host(),
             ["-special-agent", "-url", "192.0.2.10", "-port", "3216", "-u", "monitor",
              "-proxy", "http://proxy.example:3128", "--password-ref", f"gatekeeper_monitor:{STORE_FILE}"], None),
            ("no proxy",
             {**base, "password": Secret(1), "proxy": NoProxy()}, host(),
             ["-special-agent", "-url", "192.0.2.10", "-port", "3216", "-u", "monitor",
              "-proxy", "none", "--password-ref", f"gatekeeper_monitor:{STORE_FILE}"], None),
            ("the site's environment proxy",
             {**base, "password": Secret(1), "proxy": EnvProxy()}, host(),
             ["-special-agent", "-url", "192.0.2.10", "-port", "3216", "-u", "monitor",
              "--password-ref", f"gatekeeper_monitor:{STORE_FILE}"], None),
        ]
        for name, params, host_config, argv, stdin in cases:
            with self.subTest(name):
                command = self.run_rule(params, host_config)
                built = command_line(command.command_arguments, surrogates, passwords)
                self.assertEqual(built, argv)
                self.assertEqual(command.stdin, stdin)
                self.assertFalse(any(PASSWORD in a or "S3cr3t" in a for a in built), built)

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
        self.assertIn("gk", command.command_arguments)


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

    def test_checkmk_finds_the_executable_beside_the_rule(self):
        # ../../libexec/agent_<name>, relative to the server_side_calls module
        executable = plugin_site.FAMILY_DIR / "libexec" / "agent_tallowbright_suite"
        self.assertTrue(os.access(executable, os.X_OK))

    def test_validators(self):
        form = self.site.special_agent_rules["tallowbright_suite"].parameter_form()
        timeout = form.elements["timeout"].parameter_form
        ca = form.elements["trust"].parameter_form.elements[1].parameter_form
        address = form.elements["address"].parameter_form
        for check, value, ok in [
            (timeout, 5, True), (timeout, 3600, True), (timeout, 4, False), (timeout, 3601, False),
            (ca, PEM, True), (ca, "MIIB", False),
            (address, "gk.example.net", True), (address, "gk example", False), (address, "gk\n", False),
            (address, "192.0.2.7", True), (address, "fd00::5", True), (address, "[fd00::5]", True),
            (address, "gk:3216", False), (address, "https://gk", False), (address, "gk/x", False),
            (address, "gk@other", False), (address, "fd00::5::1", False), (address, " gk ", True),
        ]:
            with self.subTest(value=value):
                raised = False
                try:
                    for validate in check.custom_validate:
                        validate(value)
                except ValueError:
                    raised = True
                self.assertEqual(raised, not ok)


def load_launcher():
    import importlib.machinery
    import importlib.util

    path = plugin_site.FAMILY_DIR / "libexec" / "agent_tallowbright_suite"
    loader = importlib.machinery.SourceFileLoader("agent_tallowbright_suite", str(path))
    module = importlib.util.module_from_spec(importlib.util.spec_from_loader(loader.name, loader))
    loader.exec_module(module)
    return module


class Launcher(unittest.TestCase):
    launcher = load_launcher()

    def test_own_options_come_out_the_rest_stays_in_order(self):
        cases = [
            (["-u", "a", "--password-ref", "id:/f", "-port", "1"], (["-u", "a", "-port", "1"], "id:/f", False)),
            (["--password-ref=id:/f:with:colons", "--ca-stdin", "-url", "x"], (["-url", "x"], "id:/f:with:colons", True)),
            (["-special-agent"], (["-special-agent"], None, False)),
        ]
        for args, expected in cases:
            with self.subTest(args=args):
                self.assertEqual(self.launcher.split_arguments(args), expected)

    def test_cause_as_one_line_of_the_run_status_section(self):
        cases = [
            ("Password 'x' not found in /f", "Password 'x' not found in /f"),
            ("two\nlines\tand\x7f", "two lines and "),
            ("ä" * 151, "ä" * 150 + "..."),  # 302 bytes: cut after 300, on a character's end
            ("a" + "ä" * 150, "a" + "ä" * 149 + "..."),  # 301 bytes: the half character goes too
            ("x" * 300, "x" * 300),
        ]
        for cause, line in cases:
            with self.subTest(cause=cause[:20]):
                self.assertEqual(self.launcher.one_line(cause), line)


if __name__ == "__main__":
    unittest.main()
