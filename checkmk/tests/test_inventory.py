"""The software section in Checkmk's HW/SW inventory: through the stand-in,
and from the real program against the test gatekeeper."""

import unittest

import agent_section
import plugin_site
from plugin_site import agent_based

PATH = ["software", "applications", "tallowbright_suite"]
SITE = None


def setUpModule():
    global SITE
    SITE = plugin_site.load_site()


def software(**values):
    """The section as the program writes it: every key, in its order."""
    keys = ("program_version", "current_version", "os_version", "os_build", "service_pack", "hostname",
            "fqdn", "domain", "architecture", "processors", "start_time", "uptime", "licence_type", "licence_expiry")
    return [[key, *values.get(key, "").split("|")] for key in keys]


def inventory(table):
    return plugin_site.run_inventory(SITE, {"tallowbright_suite_software": table})


class Attributes(unittest.TestCase):
    def test_values_as_the_inventory_keeps_them(self):
        table = software(
            program_version="8.1.2 (build 77)", current_version="8.1.3", os_version="10.0", os_build="17763",
            hostname="um01", fqdn="um01.example.net", domain="example.net", architecture="x64",
            processors="8", start_time="1700000000", uptime="86400", licence_type="Enterprise",
            licence_expiry="20300101",
        )
        (node,) = inventory(table)
        self.assertIsInstance(node, agent_based.Attributes)
        self.assertEqual(node.path, PATH)
        self.assertEqual(
            dict(node.inventory_attributes),
            {"program_version": "8.1.2 (build 77)", "current_version": "8.1.3", "os_version": "10.0",
             "os_build": "17763", "hostname": "um01", "fqdn": "um01.example.net", "domain": "example.net",
             "architecture": "x64", "processors": 8, "start_time": 1700000000,
             "license_type": "Enterprise", "license_expiry": "20300101"},
        )
        # it changes on every run: a status value, out of the inventory's history
        self.assertEqual(dict(node.status_attributes), {"uptime": 86400})

    def test_empty_and_unreadable_values_are_left_out(self):
        # (values, inventory attributes expected, status attributes expected)
        cases = [
            ({"program_version": "8|1 a|b"}, {"program_version": "8|1 a|b"}, {}),
            ({"processors": "eight", "start_time": "1e9", "uptime": "9" * 5000, "hostname": "h"}, {"hostname": "h"}, {}),
            ({"processors": "-1", "start_time": str(2**63), "uptime": "0"}, {"processors": -1}, {"uptime": 0}),
            ({"service_pack": " ", "os_build": "7"}, {"service_pack": " ", "os_build": "7"}, {}),
        ]
        for values, inventory_attributes, status_attributes in cases:
            with self.subTest(values=values):
                (node,) = inventory(software(**values))
                self.assertEqual(dict(node.inventory_attributes), inventory_attributes)
                self.assertEqual(dict(node.status_attributes), status_attributes)

    def test_nothing_readable_writes_no_node(self):
        for table in (software(), [], [["program_version"]], [["unknown_key", "x"]]):
            with self.subTest(table=table):
                self.assertEqual(inventory(table), [])

    def test_a_key_given_twice_keeps_its_first_value_and_unknown_keys_are_ignored(self):
        table = [["hostname", "first"], ["hostname", "second"], ["licence_key", "K-123"], ["serial", "S"]]
        (node,) = inventory(table)
        self.assertEqual(dict(node.inventory_attributes), {"hostname": "first"})


class FromTheProgram(unittest.TestCase):
    def test_the_demo_servers_software(self):
        run = agent_section.run_agent_raw()
        self.assertEqual(run.status, 0, run.stderr)
        # the demo server's licence key, serial, hardware id and BIOS serial
        secrets = ("DEMO-4F2A-9C1B-77E0-5D31", "KS-2093-5521", "HW-9F3C21", "VMW-5623-1182")
        for secret in secrets:
            self.assertNotIn(secret.encode(), run.stdout)
        tables = agent_section.tables(run.stdout)
        if "tallowbright_suite_software" not in tables:
            self.skipTest("this build of the program writes no software section yet")
        records = plugin_site.run_inventory(SITE, tables)
        (node,) = records
        self.assertEqual(node.path, PATH)
        written = {line[0]: "|".join(line[1:]) for line in tables["tallowbright_suite_software"]}
        self.assertEqual(node.inventory_attributes["program_version"], written["program_version"])
        self.assertTrue(written["program_version"])
        for secret in secrets:
            self.assertNotIn(secret, repr(node))


if __name__ == "__main__":
    unittest.main()
