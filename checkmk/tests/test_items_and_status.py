"""Plain functions: component items, the run-status section, and lines that
Checkmk decoded as Latin-1."""

import unittest

import plugin_site
from cmk_addons.plugins.tallowbright_suite.lib.items import item_of, items_of
from cmk_addons.plugins.tallowbright_suite.lib.run_status import RunStatus, parse_run_status
from cmk_addons.plugins.tallowbright_suite.lib.section import parse_section, repair_decoding


class Items(unittest.TestCase):
    def test_plain_names_are_their_own_items(self):
        for name in ("CONV01", "FAX 1", "FAX-Zürich", "a.b/c:d [x]", "PDF_CONV", "idle \ufffd"):
            with self.subTest(name):
                self.assertEqual(item_of(name), name)

    def test_names_checkmk_would_change_get_items_it_keeps(self):
        names = [
            "CONV|A", "CONVA", "CONV;A", "CONV_A", "FAX 1", "FAX 1 ", " FAX 1", "FAX\t1", "a'b", 'a"b',
            "a\\", "a\\b", "(x)", "x=1", "a,b", "new\nline", "CONV_A [00000000]", "\u00a0pad",
        ]
        items = items_of(names)
        self.assertEqual(sorted(items.values()), sorted(names))
        finals = set()
        for item, name in items.items():
            with self.subTest(name):
                self.assertTrue(plugin_site.checkmk_keeps("Component " + item), item)
                finals.add(plugin_site.final_description(item, plugin_site.NAGIOS_ILLEGAL))
                self.assertEqual(item_of(name), item, "the same item on every run")
        self.assertEqual(len(finals), len(names))

    def test_readable_and_independent_of_other_names(self):
        item = item_of("CONV|A")
        self.assertRegex(item, r"^CONV_A \[[0-9a-f]{8}\]$")
        self.assertEqual(items_of(["CONV|A"]), {item: "CONV|A"})
        self.assertEqual(items_of(["CONV|A", "CONV;A"])[item], "CONV|A")


class RunStatusSection(unittest.TestCase):
    def test_lines(self):
        cases = [
            ([["4", "login", "status 401 Unauthorized"]], RunStatus(4, "login", "status 401 Unauthorized"), "Login failed: status 401 Unauthorized"),
            ([["5", "server_status", "reply a|b", "c"]], RunStatus(5, "server_status", "reply a|b|c"), "ServerStatus query failed: reply a|b|c"),
            ([["3", "configuration", ""]], RunStatus(3, "configuration", ""), "Configuration failed: no cause given"),
            ([["x"], ["2", "options", "unknown flag -q"]], RunStatus(2, "options", "unknown flag -q"), "Command line failed: unknown flag -q"),
            ([["9", "new_step", "why"]], RunStatus(9, "new_step", "why"), "new_step failed: why"),
        ]
        for table, status, summary in cases:
            with self.subTest(table):
                self.assertEqual(parse_run_status(table), status)
                self.assertEqual(status.summary, summary)

    def test_nothing_readable(self):
        self.assertIsNone(parse_run_status([]))
        self.assertIsNone(parse_run_status([["4", "login"]]))


class Decoding(unittest.TestCase):
    def test_lines_decoded_as_latin1_read_as_the_agent_wrote_them(self):
        def as_checkmk_reads(raw: bytes) -> list[str]:
            try:
                return raw.decode("utf-8").split("|")
            except UnicodeDecodeError:
                return raw.decode("latin-1").split("|")

        cases = [
            (b"COMPONENT|FAX-Z\xc3\xbcrich|(Ready) idle \xff|0", ["COMPONENT", "FAX-Zürich", "(Ready) idle \ufffd", "0"]),
            (b"COMPONENT|FAX-Z\xc3\xbcrich|(Ready) idle \xef\xbf\xbd|0", ["COMPONENT", "FAX-Zürich", "(Ready) idle \ufffd", "0"]),
            (b"COMPONENT|Z\xfcrich|(Ready)|0", ["COMPONENT", "Zürich", "(Ready)", "0"]),
            (b"COMPONENT|plain|(Ready)|0", ["COMPONENT", "plain", "(Ready)", "0"]),
        ]
        for raw, line in cases:
            with self.subTest(raw):
                self.assertEqual(repair_decoding(as_checkmk_reads(raw)), line)

    def test_the_parser_repairs_before_it_reads(self):
        section = parse_section([["COMPONENT", "FAX-ZÃ¼rich", "(Error) idle \xff", "2"]])
        self.assertEqual(list(section.components), ["FAX-Zürich"])
        self.assertEqual(section.components["FAX-Zürich"].level, 2)


if __name__ == "__main__":
    unittest.main()
