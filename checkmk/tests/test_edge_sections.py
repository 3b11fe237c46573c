"""Edge scenarios: the real agent run against the test gatekeeper with reply
bodies of our own, and the services the plug-in family makes of its section."""

import json
import unittest

import agent_section
import plugin_site
import replies as r
from plugin_site import agent_based

OK, WARN, CRIT = agent_based.State.OK, agent_based.State.WARN, agent_based.State.CRIT
P = "tallowbright_suite_"
C = "Tallowbright Suite component "
LICENCE = "Tallowbright Suite licence"


def services_of(**reply_bodies):
    output = agent_section.run_agent(reply_bodies)
    return plugin_site.run_services(SITE, agent_section.string_table(output)), output


SITE = None


def service_for(services, name):
    """The component service of a name as the server gives it: its item is
    the name, or the details name the component."""
    found = [
        service for description, service in services.items()
        if description == C + name or f"Component name: {name}" in service.details
    ]
    assert len(found) == 1, (name, list(services))
    return found[0]


def setUpModule():
    global SITE
    SITE = plugin_site.load_site()


class PipesInNamesAndTexts(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.services, cls.output = services_of(
            systemcounter=r.system_counter(
                starter="ST|ARTER",
                conv=[r.component("CONV|A", 3)],
                sendrec=[r.send_rec("FAX|(Ready)", 4, 1, 3)],
                channels=(1, 2, 3, 4, 5, 6, 7),
            ),
            serverstatus=r.server_status([
                r.listed("CONV|A", [], [
                    r.notification(["CONV|A", "Q|1"], 4, "queue | full"),
                    r.notification(["CONV|A", "Q2"], 3, "x|(Ready)|y"),
                ]),
                r.listed("FAX|(Ready)", [3]),
            ]),
        )

    def test_the_agent_really_wrote_the_pipes(self):
        self.assertIn("COMPONENT|CONV|A|(Deleted) CONV|A.Q|1: queue | full\\nCONV|A.Q2: x|(Ready)|y\\n|1\n", self.output)

    def test_names_and_texts_keep_their_pipes(self):
        cases = [
            ("ST|ARTER", OK, "Ready", [], {}),
            ("CONV|A", WARN, "Deleted: CONV|A.Q|1: queue | full", ["CONV|A.Q2: x|(Ready)|y", "Active jobs: 3"], {P + "active_jobs": 3}),
            ("FAX|(Ready)", OK, "Busy", ["Active jobs: 4", "Active jobs in: 1", "Active jobs out: 3"],
             {P + "active_jobs": 4, P + "active_jobs_in": 1, P + "active_jobs_out": 3}),
        ]
        for name, state, summary, details, metrics in cases:
            with self.subTest(name):
                service = service_for(self.services, name)
                self.assertEqual((service.state, service.summary), (state, summary))
                self.assertEqual(service.details, [summary] + details + [f"Component name: {name}"])
                self.assertEqual({n: m.value for n, m in service.metrics.items()}, metrics)
                self.assertTrue(plugin_site.checkmk_keeps(service.description), service.description)

    def test_fixed_lines_are_read_by_place_whatever_the_starter_is_called(self):
        jobs = self.services["Tallowbright Suite jobs"]
        self.assertEqual(jobs.metrics[P + "jobs_total"].value, 28)
        self.assertEqual(jobs.metrics[P + "jobs_file"].value, 7)
        self.assertEqual(self.services["Tallowbright Suite server"].metrics[P + "components_running"].value, 4)


class Licence(unittest.TestCase):
    def test_licence_states(self):
        # expiry date, rule (None: defaults), state, summary, metric value in days (None: no metric)
        levels = " (warn/crit below 31 days 0 hours/11 days 0 hours)"
        none = {"remaining": ("no_levels", None)}
        cases = [
            ("", None, OK, "License unlimited.", None),
            ("2024-01-01", None, OK, "License unlimited.", None),
            (r.expiry_in(-5), None, CRIT, "Expired 5 days 0 hours ago", -5),
            (r.expiry_in(-5), none, CRIT, "Expired 5 days 0 hours ago", -5),
            (r.expiry_in(0), none, OK, "Remaining: less than 1 day", 0),
            (r.expiry_in(0), None, CRIT, "Remaining: less than 1 day" + levels, 0),
            (r.expiry_in(32), None, OK, "Remaining: 31 days 0 hours", 31),
            (r.expiry_in(31), None, WARN, "Remaining: 30 days 0 hours" + levels, 30),
            (r.expiry_in(12), None, WARN, "Remaining: 11 days 0 hours" + levels, 11),
            (r.expiry_in(11), None, CRIT, "Remaining: 10 days 0 hours" + levels, 10),
            (r.expiry_in(400), None, OK, "Remaining: 1 year 34 days", 399),
        ]
        plugin = SITE.check_plugins["tallowbright_suite_licence"]
        for expiry, rule, state, summary, days in cases:
            with self.subTest(expiry=expiry, rule=rule):
                output = agent_section.run_agent({"systeminfo": r.system_info(expiry)})
                parsed = SITE.sections["tallowbright_suite_v2"].parse_function(agent_section.string_table(output))
                service = plugin_site.check_service(plugin, None, parsed, rule)
                self.assertEqual((service.state, service.summary), (state, summary))
                metric = service.metrics.get(P + "licence_remaining")
                self.assertEqual(None if metric is None else metric.value, None if days is None else days * 86400)
                if rule is None:
                    # with the defaults both halves judge the licence alike
                    level = next(line for line in output.splitlines() if line.startswith("COMPONENT|LICENSE|"))[-1]
                    self.assertEqual(int(level), state.value)


class ComponentStates(unittest.TestCase):
    def test_states_and_notifications(self):
        # listed component, state, summary, detail lines
        cases = [
            (r.listed("D", [8], run=True), CRIT, "Drain Exit", []),
            (r.listed("D", [8], run=False), OK, "Drain Exit", []),
            (r.listed("D", [2], [r.notification(["D", "L"], 8, "exit")], run=True), CRIT, "Ready: exit", []),
            (r.listed("D", [11]), CRIT, "No state text", []),
            (r.listed("D", [], [
                r.notification(["D", "L1"], 2, "idle"),
                r.notification(["D", "L2"], 6, "drain requested"),
                r.notification(["D", "L3"], 1, "no dial tone"),
                r.notification(["D", "L4"], 9, "stopped by hand"),
            ]), WARN, "Drain Alert: D.L2: drain requested", ["D.L3: no dial tone", "D.L4: stopped by hand"]),
            (r.listed("D", [], [r.notification(["D"], 3, "line\none")]), OK, "Busy", ["line one"]),
            (r.listed("D", [], [r.notification([], 2, "a"), r.notification([""], 4, "b")]), WARN, "Deleted", []),
        ]
        plugin = SITE.check_plugins["tallowbright_suite_component"]
        for listed, state, summary, details in cases:
            with self.subTest(listed=listed):
                output = agent_section.run_agent({"serverstatus": r.server_status([listed])})
                parsed = SITE.sections["tallowbright_suite_v2"].parse_function(agent_section.string_table(output))
                service = plugin_site.check_service(plugin, "D", parsed, {})
                self.assertEqual((service.state, service.summary), (state, summary))
                self.assertEqual(service.details, [summary] + details)


class EmptyLists(unittest.TestCase):
    def test_only_the_fixed_services_remain(self):
        services, output = services_of(
            systemcounter=r.system_counter(),
            serverstatus=r.server_status([]),
        )
        self.assertEqual(
            set(services),
            {LICENCE, "Tallowbright Suite jobs", "Tallowbright Suite server", "Tallowbright Suite run", C + "STARTER"},
        )
        self.assertEqual(services[C + "STARTER"].metrics, {})
        self.assertEqual(services["Tallowbright Suite jobs"].metrics[P + "jobs_total"].value, 0)


class CraftedNames(unittest.TestCase):
    """Names that Checkmk would merge, hide or rename keep their own states."""

    @classmethod
    def setUpClass(cls):
        status = r.server_status([
            r.listed("CONV|A", [0], [r.notification(["CONV|A"], 0, "printer offline")]),
            r.listed("CONVA", [2]),
            r.listed("FAX 1", [2]),
            r.listed("FAX 1 ", [0], [r.notification(["FAX 1 "], 0, "no line")]),
            r.listed("STARTER", [0], [r.notification(["STARTER"], 0, "crashed")]),
            r.listed("FAX-Zürich", [2], [r.notification(["FAX-Zürich"], 2, "idle BADBYTE")]),
        ])
        # one byte that is not UTF-8 in the status text of FAX-Zürich's line
        body = json.dumps(status).encode("utf-8").replace(b"BADBYTE", b"\xff")
        cls.agent_run = agent_section.run_agent_raw({"serverstatus": body})
        assert cls.agent_run.status == 0, cls.agent_run.stderr
        cls.services = plugin_site.run_services(SITE, agent_section.tables(cls.agent_run.stdout))

    def test_every_name_keeps_its_state(self):
        cases = [
            ("CONV|A", CRIT, "Error: printer offline"),
            ("CONVA", OK, "Ready"),
            ("FAX 1", OK, "Ready"),
            ("FAX 1 ", CRIT, "Error: no line"),
            # the configured component named like the starter is not hidden behind it
            ("STARTER", CRIT, "Ready, Error: crashed"),
            ("FAX-Zürich", OK, "Ready"),
        ]
        for name, state, summary in cases:
            with self.subTest(name):
                service = service_for(self.services, name)
                self.assertEqual((service.state, service.summary), (state, summary))

    def test_no_two_names_share_a_service_and_checkmk_keeps_each(self):
        components = [d for d in self.services if d.startswith(C)]
        # the six names and the starter's own line under its name
        self.assertEqual(len(components), 6)
        for description in components:
            with self.subTest(description):
                self.assertTrue(plugin_site.checkmk_keeps(description))
        finals = {plugin_site.final_description(d, plugin_site.NAGIOS_ILLEGAL) for d in components}
        self.assertEqual(len(finals), 6)
        self.assertIn(C + "FAX-Zürich", components)


if __name__ == "__main__":
    unittest.main()
