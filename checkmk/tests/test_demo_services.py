"""The services of the demo server's section, from the real agent, as a site
with the plug-in family would show them."""

import unittest

import agent_section
import plugin_site
import replies
from plugin_site import agent_based

OK, WARN, CRIT, UNKNOWN = (agent_based.State.OK, agent_based.State.WARN, agent_based.State.CRIT, agent_based.State.UNKNOWN)
P = "tallowbright_suite_"
DAY = 86400
C = "Tallowbright Suite component "


class DemoServices(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.site = plugin_site.load_site()
        cls.table = agent_section.string_table(agent_section.demo_output())
        cls.services = plugin_site.run_services(cls.site, cls.table)

    def test_every_component_and_the_starter_is_a_service(self):
        expected = {"Tallowbright Suite licence", "Tallowbright Suite jobs", "Tallowbright Suite server", "Tallowbright Suite run"}
        expected |= {C + n for n in ("STARTER", "CTRL", "SPLIT", "FAXSRV01", "PDFCONV", "INOUT_SMTP", "CONV02", "FAXSRV02", "REQUEUE", "CONV01")}
        self.assertEqual(set(self.services), expected)

    def test_components(self):
        # description, state, summary, detail lines after the state text, metrics
        cases = [
            (C + "STARTER", OK, "Ready", [], {}),
            (C + "CTRL", OK, "Ready", [], {}),
            (C + "SPLIT", OK, "Busy", [], {}),
            (C + "FAXSRV01", CRIT, "Drain Exit", ["Active jobs: 3", "Active jobs in: 1", "Active jobs out: 2"],
             {P + "active_jobs": 3, P + "active_jobs_in": 1, P + "active_jobs_out": 2}),
            (C + "PDFCONV", WARN, "Stopped", ["Active jobs: 2"], {P + "active_jobs": 2}),
            (C + "INOUT_SMTP", WARN, "Pause", ["Active jobs: 1"], {P + "active_jobs": 1}),
            # a component that is not OK says why in its summary
            (C + "CONV02", CRIT, "Error: Ghostscript not found", ["Active jobs: 0"], {P + "active_jobs": 0}),
            (C + "FAXSRV02", WARN, "Drain Alert: FAXSRV02.Line2: drain requested",
             ["FAXSRV02.Line3: no dial tone",
              "Active jobs: 0", "Active jobs in: 0", "Active jobs out: 0"],
             {P + "active_jobs": 0, P + "active_jobs_in": 0, P + "active_jobs_out": 0}),
            (C + "REQUEUE", CRIT, "Temporary Error", [], {}),
            (C + "CONV01", OK, "Ready", ["Active jobs: 1"], {P + "active_jobs": 1}),
        ]
        for description, state, summary, details, metrics in cases:
            with self.subTest(description):
                service = self.services[description]
                self.assertEqual(service.state, state)
                self.assertEqual(service.summary, summary)
                self.assertEqual(service.details, [summary] + details)
                self.assertEqual({n: m.value for n, m in service.metrics.items()}, metrics)

    def test_licence_shows_the_time_left_and_its_metric_without_lower_levels(self):
        days = agent_section.days_until(replies.expiry_in(45))
        service = self.services["Tallowbright Suite licence"]
        self.assertEqual(service.state, OK)
        self.assertEqual(service.summary, f"Remaining: {days} days 0 hours")
        metric = service.metrics[P + "licence_remaining"]
        # lower levels are judged in the summary; a metric carries upper levels only
        self.assertEqual((metric.value, metric.levels), (days * 86400, (None, None)))

    def test_the_run_succeeded(self):
        service = self.services["Tallowbright Suite run"]
        self.assertEqual((service.state, service.summary), (OK, "Last run succeeded"))

    def test_jobs(self):
        service = self.services["Tallowbright Suite jobs"]
        self.assertEqual(service.state, OK)
        self.assertEqual(service.summary, "Active jobs: 7, Waiting: 5, Failed: 1")
        self.assertEqual(
            {n: m.value for n, m in service.metrics.items()},
            {P + "jobs_total": 7, P + "jobs_fax": 3, P + "jobs_sms": 1, P + "jobs_voice": 0,
             P + "jobs_mwi": 0, P + "jobs_smtp": 2, P + "jobs_print": 0, P + "jobs_file": 1,
             P + "jobs_waiting": 5, P + "jobs_failed": 1, P + "split_active": 2,
             P + "split_waiting": 4, P + "requeue_waiting": 6},
        )

    def test_server(self):
        service = self.services["Tallowbright Suite server"]
        self.assertEqual(service.state, OK)
        self.assertEqual(service.summary, "Components running: 11, Registered: 14, Active sessions: 3")
        self.assertEqual(
            {n: m.value for n, m in service.metrics.items()},
            {P + "components_running": 11, P + "components_registered": 14, P + "sessions": 3},
        )

    def test_rules_raise_the_state_and_give_the_metric_its_upper_levels(self):
        # rule set, rule, service, state, summary part, metric, its levels
        cases = [
            ("tallowbright_suite_jobs", {"levels_waiting": ("fixed", (5, 10))}, "Tallowbright Suite jobs", WARN, "Waiting: 5 (warn/crit at 5/10)", P + "jobs_waiting", (5, 10)),
            ("tallowbright_suite_jobs", {"levels_waiting": ("fixed", (6, 10))}, "Tallowbright Suite jobs", OK, "Waiting: 5,", P + "jobs_waiting", (6, 10)),
            ("tallowbright_suite_jobs", {"levels_failed": ("fixed", (0, 1))}, "Tallowbright Suite jobs", CRIT, "Failed: 1 (warn/crit at 0/1)", P + "jobs_failed", (0, 1)),
            ("tallowbright_suite_server", {"levels_sessions": ("fixed", (2, 4))}, "Tallowbright Suite server", WARN, "Active sessions: 3 (warn/crit at 2/4)", P + "sessions", (2, 4)),
            ("tallowbright_suite_server", {"levels_sessions": ("fixed", (1, 3))}, "Tallowbright Suite server", CRIT, "Active sessions: 3 (warn/crit at 1/3)", P + "sessions", (1, 3)),
            ("tallowbright_suite_licence", {"remaining": ("fixed", (60.0 * DAY, 11.0 * DAY))}, "Tallowbright Suite licence", WARN,
             "(warn/crit below 60 days 0 hours/11 days 0 hours)", P + "licence_remaining", (None, None)),
            ("tallowbright_suite_licence", {"remaining": ("fixed", (90.0 * DAY, 60.0 * DAY))}, "Tallowbright Suite licence", CRIT,
             "(warn/crit below 90 days 0 hours/60 days 0 hours)", P + "licence_remaining", (None, None)),
            ("tallowbright_suite_licence", {"remaining": ("no_levels", None)}, "Tallowbright Suite licence", OK, "Remaining: ", P + "licence_remaining", (None, None)),
            ("tallowbright_suite_jobs", {"levels_waiting": ("no_levels", None)}, "Tallowbright Suite jobs", OK, "Waiting: 5,", P + "jobs_waiting", (None, None)),
            # a component stopped on purpose is OK by rule
            ("tallowbright_suite_component", {"stopped": 0}, C + "PDFCONV", OK, "Stopped", P + "active_jobs", (None, None)),
            ("tallowbright_suite_component", {"ready": 1}, C + "PDFCONV", WARN, "Stopped", P + "active_jobs", (None, None)),
        ]
        for ruleset, rule, description, state, shown, metric, levels in cases:
            with self.subTest(rule=rule):
                services = plugin_site.run_services(self.site, self.table, {ruleset: rule})
                self.assertEqual(services[description].state, state)
                self.assertIn(shown, services[description].summary)
                self.assertEqual(services[description].metrics[metric].levels, levels)

    def test_a_component_gone_from_the_section_is_unknown(self):
        # FAXSRV01 was discovered on the demo; the next section lacks it.
        output = agent_section.run_agent({"serverstatus": replies.server_status([replies.listed("CTRL", [2])])})
        parsed = self.site.sections["tallowbright_suite_v2"].parse_function(agent_section.string_table(output))
        plugin = self.site.check_plugins["tallowbright_suite_component"]
        gone = plugin_site.check_service(plugin, "FAXSRV01", parsed)
        kept = plugin_site.check_service(plugin, "CTRL", parsed)
        self.assertEqual(gone.state, UNKNOWN)
        self.assertEqual(gone.metrics, {})
        self.assertEqual((kept.state, kept.summary), (OK, "Ready"))


if __name__ == "__main__":
    unittest.main()
