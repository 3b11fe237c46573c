"""Lines the parser cannot read are skipped one by one; the rest of the
section is still read, and the fixed lines keep their places."""

import copy
import unittest

import agent_section
import plugin_site  # noqa: F401  (puts the plug-in family on the path)
from cmk_addons.plugins.tallowbright_suite.lib.section import Gauge, parse_section


def demo():
    return agent_section.string_table(agent_section.demo_output())


def replace_line(table, prefix, fields):
    """The table with its first line that starts with `prefix` replaced."""
    table = copy.deepcopy(table)
    index = next(i for i, line in enumerate(table) if line[: len(prefix)] == list(prefix))
    table[index] = fields
    return table


def days_left(table):
    return int(next(line for line in table if line[2:3] == ["days_left"])[3])


class UnreadableLines(unittest.TestCase):
    def test_a_bad_line_costs_only_itself(self):
        table = demo()
        # (what is wrong, table) -> a check on the parsed section
        cases = [
            ("short fixed line", replace_line(table, ("VALUES", "STARTER", "componentcount"), ["VALUES", "STARTER", "componentcount"]),
             lambda s: "components_running" not in s.fixed and s.fixed["jobs_total"] == Gauge(7, 0, 0)),
            ("value not a number", replace_line(table, ("VALUES", "CTRL", "jobs_waiting"), ["VALUES", "CTRL", "jobs_waiting", "5x", "0", "20"]),
             lambda s: "jobs_waiting" not in s.fixed and s.fixed["requeue_waiting"] == Gauge(6, 0, 30)),
            ("plus sign", replace_line(table, ("VALUES", "CTRL", "jobs_waiting"), ["VALUES", "CTRL", "jobs_waiting", "+5", "0", "20"]),
             lambda s: "jobs_waiting" not in s.fixed),
            ("other metric at a fixed place", replace_line(table, ("VALUES", "SPLIT", "activejobs"), ["VALUES", "SPLIT", "something", "2", "0", "9"]),
             lambda s: "split_active" not in s.fixed and s.fixed["split_waiting"] == Gauge(4, 0, 15)),
            ("unknown element metric", replace_line(table, ("VALUES", "CONV01"), ["VALUES", "CONV01", "pages", "1", "0", "4"]),
             lambda s: "CONV01" not in s.elements and s.elements["CONV02"]["active"] == Gauge(0, 0, 3)),
            ("level out of range", replace_line(table, ("COMPONENT", "FAXSRV01"), ["COMPONENT", "FAXSRV01", "(Drain Exit)", "3"]),
             lambda s: "FAXSRV01" not in s.components and s.components["PDFCONV"].level == 1),
            ("no state in parentheses", replace_line(table, ("COMPONENT", "FAXSRV01"), ["COMPONENT", "FAXSRV01", "Drain Exit", "2"]),
             lambda s: "FAXSRV01" not in s.components and "CONV01" in s.components),
            ("too few fields", replace_line(table, ("COMPONENT", "FAXSRV01"), ["COMPONENT", "FAXSRV01"]),
             lambda s: "FAXSRV01" not in s.components),
            ("empty line", replace_line(table, ("COMPONENT", "FAXSRV01"), []),
             lambda s: "FAXSRV01" not in s.components and "FAXSRV02" in s.components),
            ("unknown line kind", replace_line(table, ("COMPONENT", "FAXSRV01"), ["STATE", "FAXSRV01"]),
             lambda s: "FAXSRV01" not in s.components),
            ("licence sentence garbled", replace_line(table, ("COMPONENT", "LICENSE"), ["COMPONENT", "LICENSE", "soon", "0"]),
             lambda s: s.licence is None and s.fixed["licence_days"].value == days_left(table)),
            ("name given twice", replace_line(table, ("COMPONENT", "CONV01"), ["COMPONENT", "CTRL", "(Error)", "2"]),
             lambda s: s.components["CTRL"].state_text == "Ready"),
        ]
        for what, bad, holds in cases:
            with self.subTest(what):
                self.assertTrue(holds(parse_section(bad)))

    def test_licence_without_its_metric_line_takes_the_count_from_the_sentence(self):
        table = [line for line in demo() if line[:3] != ["VALUES", "LICENSE", "days_left"]]
        table.insert(16, ["VALUES", "LICENSE", "days_left", "x", "0", "0"])  # unreadable, but holds the place
        section = parse_section(table)
        self.assertNotIn("licence_days", section.fixed)
        self.assertEqual(section.licence.days, days_left(demo()))


if __name__ == "__main__":
    unittest.main()
