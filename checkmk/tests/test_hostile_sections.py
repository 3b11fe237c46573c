"""Sections no agent of ours writes, but a damaged or hostile reply could
lead to: the plug-ins never raise, leave out what they cannot read, and
stay linear in the size of the section."""

import sys
import unittest

import plugin_site
from plugin_site import agent_based
from cmk_addons.plugins.tallowbright_suite.lib import items as items_module
from cmk_addons.plugins.tallowbright_suite.lib.run_status import parse_run_status
from cmk_addons.plugins.tallowbright_suite.lib.section import Gauge, parse_section

OK, WARN, CRIT = agent_based.State.OK, agent_based.State.WARN, agent_based.State.CRIT
JOBS, SERVER, LICENCE = "Tallowbright Suite jobs", "Tallowbright Suite server", "Tallowbright Suite licence"
FIXED = [
    ("STARTER", "componentcount"), ("STARTER", "jobcount_total"), ("STARTER", "jobcount_Fax"),
    ("STARTER", "jobcount_SMS"), ("STARTER", "jobcount_Voice"), ("STARTER", "jobcount_Mwi"),
    ("STARTER", "jobcount_SMTP"), ("STARTER", "jobcount_Print"), ("STARTER", "jobcount_File"),
    ("CTRL", "components_registered"), ("CTRL", "jobs_waiting"), ("CTRL", "jobs_errors"),
    ("SPLIT", "activejobs"), ("SPLIT", "waiting_jobs"), ("CFGPROXY", "active_sessions"),
    ("REQUEUE", "jobs_waiting"), ("LICENSE", "days_left"),
]
SITE = None


def setUpModule():
    global SITE
    SITE = plugin_site.load_site()


def section(values=None, components=(), licence="44 days left on your license.", elements=()):
    """A main section: the fixed lines with `values` by place (default 1),
    element lines, the licence line, the starter and `components` lines."""
    values = values or {}
    table = [["VALUES", n, m, values.get(i, "1"), "0", "0"] for i, (n, m) in enumerate(FIXED)]
    table += [list(e) for e in elements]
    table.append(["COMPONENT", "LICENSE", licence, "0"])
    table.append(["COMPONENT", "STARTER", "(Ready) ", "0"])
    table += [list(c) for c in components]
    return table


HUGE = "9" * 5000  # past int()'s 4,300 digits
PAST_FLOAT = "1" + "0" * 400  # past a float's range


class NumbersOutOfRange(unittest.TestCase):
    def test_an_unreadable_number_costs_only_its_line(self):
        # (field text, what the fixed line of total jobs reads as)
        cases = [
            (HUGE, None), ("-" + HUGE, None), (PAST_FLOAT, None), ("1e309", None), ("nan", None),
            ("NaN", None), ("inf", None), ("-inf", None), ("0x10", None), ("１２", None),
            (str(2**63), None), (str(-(2**63) - 1), None),
            (str(2**63 - 1), 2**63 - 1), (str(-(2**63)), -(2**63)),
        ]
        for text, read in cases:
            with self.subTest(text=text[:20]):
                table = section({1: text, 10: text})
                parsed = parse_section(table)
                self.assertEqual(parsed.fixed.get("jobs_total"), None if read is None else Gauge(read, 0, 0))
                # the next line keeps its place and value
                self.assertEqual(parsed.fixed["jobs_fax"], Gauge(1, 0, 0))
                services = plugin_site.run_services(SITE, table)
                self.assertEqual(services[JOBS].state, OK)
                if read is None:
                    self.assertNotIn("tallowbright_suite_jobs_total", services[JOBS].metrics)
                else:
                    self.assertEqual(services[JOBS].metrics["tallowbright_suite_jobs_total"].value, float(read))

    def test_minimum_and_maximum_fields_out_of_range_leave_the_line_out(self):
        table = section()
        table[14] = ["VALUES", "CFGPROXY", "active_sessions", "3", HUGE, PAST_FLOAT]
        services = plugin_site.run_services(SITE, table)
        self.assertEqual(services[SERVER].summary, "Components running: 1, Registered: 1")

    def test_licence_counts_out_of_range(self):
        # (days_left field, licence sentence, state, summary start)
        top = str(2**63 - 1)
        cases = [
            (HUGE, HUGE + " days left on your license.", None, None),
            (PAST_FLOAT, "12 days left on your license.", WARN, "Remaining: 12 days"),
            ("1e309", PAST_FLOAT + " days left on your license.", None, None),
            (top, top + " days left on your license.", OK, "Remaining: "),
            ("-" + top, "x", CRIT, "Expired "),
        ]
        for days, sentence, state, summary in cases:
            with self.subTest(days=days[:20]):
                services = plugin_site.run_services(SITE, section({16: days}, licence=sentence))
                if state is None:
                    self.assertNotIn(LICENCE, services)
                    continue
                self.assertEqual(services[LICENCE].state, state)
                self.assertTrue(services[LICENCE].summary.startswith(summary), services[LICENCE].summary)

    def test_element_counters_out_of_range(self):
        table = section(
            components=[["COMPONENT", "CONV01", "(Ready)", "0"]],
            elements=[["VALUES", "CONV01", "activejobs", PAST_FLOAT, "0", "0"]],
        )
        service = plugin_site.run_services(SITE, table)["Tallowbright Suite component CONV01"]
        self.assertEqual((service.state, service.summary, service.metrics), (OK, "Ready", {}))

    def test_run_status_with_a_huge_exit_status(self):
        status = parse_run_status([[HUGE, "login", "auth failed"]])
        self.assertEqual((status.exit_status, status.summary), (None, "Login failed: auth failed"))
        services = plugin_site.run_services(SITE, {"tallowbright_suite_run": [[PAST_FLOAT, "x", "y"]]})
        self.assertEqual(services["Tallowbright Suite run"].state, CRIT)


class StateBoundaryStorms(unittest.TestCase):
    """Component lines full of "|(": names and texts are written as received."""

    def test_storms_parse_to_the_right_name_state_and_text(self):
        storm = "|(" * 20000
        cases = [
            # (fields after COMPONENT, name, state text, first note)
            ([*storm.split("|")[1:], "(Ready)", "0"], "(" + "|(" * 19999, "Ready", None),
            ([*storm.split("|")[1:], "0"], None, None, None),
            (["A", *("(" for _ in range(20000)), "(Error) x", "2"], "A" + "|(" * 20000, "Error", "x"),
            (["A", "(Error) " + storm, "2"], "A", "Error", storm),
            (["A", "(Ready)", *("(Ready)" for _ in range(20000)), "(Busy)", "0"], "A|(Ready)" + "|(Ready)" * 20000, "Busy", None),
            (["(Ready)", "(Ready) ok", "0"], "(Ready)", "Ready", None),
        ]
        for fields, name, state, note in cases:
            with self.subTest(name=(name or "")[:12], state=state):
                parsed = parse_section([["COMPONENT", *fields]])
                if state is None:
                    # no field opens with a state text: no component
                    self.assertEqual(parsed.components, {})
                    continue
                (component,) = parsed.components.values()
                self.assertEqual((component.name, component.state_text), (name, state))
                if note is not None:
                    self.assertEqual(component.notes[0], note)

    def test_a_storm_section_checks_without_raising(self):
        storm = "|(".join("" for _ in range(5000))
        table = section(components=[
            ["COMPONENT", "X" + storm, "(Ready)", "0"],
            ["COMPONENT", "Y", "(Error) " + storm, "2"],
            ["COMPONENT", "Z\x00\ufffd", "(Drain Alert)" + storm, "1"],
        ])
        services = plugin_site.run_services(SITE, table)
        states = sorted(s.state.value for d, s in services.items() if d.startswith("Tallowbright Suite component "))
        self.assertEqual(states, [0, 0, 2])  # the starter, X, Y; Z's state is not followed by a blank


def _str_work(run) -> int:
    """Characters of the strings whose methods `run` calls, summed over the
    calls: a model of the parser's work that never reads a clock. Slicing
    the rest of a line at each "|(" and searching it shows up here as the
    square of the line's length."""
    work = 0

    def profile(frame, event, arg):
        nonlocal work
        if event == "c_call" and isinstance(getattr(arg, "__self__", None), str):
            work += len(arg.__self__)

    sys.setprofile(profile)
    try:
        run()
    finally:
        sys.setprofile(None)
    return work


class Linearity(unittest.TestCase):
    def test_parsing_a_line_is_linear_whatever_it_holds(self):
        def line(n):
            return [["COMPONENT", "N", *("(" * (k % 3) for k in range(n)), "(Ready) " + "|(" * n, "0"]]

        for n in (2000, 4000):
            self.assertEqual(parse_section(line(n)).components["N|" + "|".join("(" * (k % 3) for k in range(n))].state_text, "Ready")
        small, large = _str_work(lambda: parse_section(line(2000))), _str_work(lambda: parse_section(line(4000)))
        self.assertLess(large, 2.5 * small)

    def test_one_check_cycle_builds_the_item_map_once(self):
        calls = 0
        item_of = items_module.item_of

        def counted(name, *args):
            nonlocal calls
            calls += 1
            return item_of(name, *args)

        def cycle(n):
            nonlocal calls
            calls = 0
            components = [["COMPONENT", f"C{i}" + ("|x" if i % 2 else ""), "(Ready)", "0"] for i in range(n)]
            services = plugin_site.run_services(SITE, section(components=components))
            self.assertEqual(sum(d.startswith("Tallowbright Suite component ") for d in services), n + 1)
            return calls

        items_module.item_of = counted
        try:
            small, large = cycle(200), cycle(400)
        finally:
            items_module.item_of = item_of
        # one item per name and section, whatever the number of services checked
        self.assertEqual((small, large), (201, 401))


if __name__ == "__main__":
    unittest.main()
