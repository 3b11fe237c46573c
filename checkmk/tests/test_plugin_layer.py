"""The Checkmk objects of the plug-in family, loaded as a site loads them
against the stand-in of Checkmk's APIs."""

import re
import unittest

import agent_section
import plugin_site
import replies as r
from cmk.graphing.v1.perfometers import Closed, Open
from cmk.rulesets.v1.form_specs import Dictionary, Integer, ServiceState, SimpleLevels, TimeSpan
from cmk.rulesets.v1.rule_specs import HostAndItemCondition, HostCondition, Topic
from cmk_addons.plugins.tallowbright_suite.lib import services as plain_services

CHECK_PLUGINS = {
    "tallowbright_suite_licence",
    "tallowbright_suite_run",
    "tallowbright_suite_component",
    "tallowbright_suite_jobs",
    "tallowbright_suite_server",
}


def stores(form, value) -> bool:
    """Whether `form` could have stored `value`, as the site keeps values of it."""
    if isinstance(form, ServiceState):
        return value in (0, 1, 2, 3)
    if isinstance(form, SimpleLevels):
        if value == ("no_levels", None):
            return True
        number = {Integer: (int,), TimeSpan: (int, float)}[type(form.form_spec_template)]
        return (
            isinstance(value, tuple) and len(value) == 2 and value[0] == "fixed"
            and isinstance(value[1], tuple) and len(value[1]) == 2
            and all(isinstance(v, number) and not isinstance(v, bool) for v in value[1])
        )
    raise AssertionError(f"no model of what {type(form).__name__} stores")


class Site(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.site = plugin_site.load_site()

    def test_the_sections_and_the_check_plugins(self):
        self.assertEqual(set(self.site.sections), {"tallowbright_suite_v2", "tallowbright_suite_run", "tallowbright_suite_software"})
        self.assertEqual(set(self.site.inventory_plugins), {"tallowbright_suite_software"})
        self.assertEqual(set(self.site.check_plugins), CHECK_PLUGINS)
        for plugin in self.site.check_plugins.values():
            expected = ["tallowbright_suite_v2"] + (["tallowbright_suite_run"] if plugin.name == "tallowbright_suite_run" else [])
            self.assertEqual(plugin.sections, expected)
            self.assertTrue(plugin.service_name.startswith("Tallowbright Suite "))

    def test_no_plugin_object_is_passed_over_for_its_name(self):
        self.assertEqual(self.site.ignored, [])

    def test_the_agent_rule_is_taken_beside_the_check_parameters(self):
        from cmk_addons.plugins.tallowbright_suite.rulesets import bakery

        self.assertEqual(self.site.agent_configs, {"tallowbright_suite": bakery.rule_spec_tallowbright_suite_bakery})

    def test_every_rule_set_fits_its_check_plugin(self):
        with_rules = {p.check_ruleset_name: p for p in self.site.check_plugins.values() if p.check_ruleset_name}
        self.assertEqual(set(with_rules), set(self.site.rule_specs))
        for name, rule_set in self.site.rule_specs.items():
            with self.subTest(name):
                self.assertIs(rule_set.topic, Topic.APPLICATIONS)
                form = rule_set.parameter_form()
                self.assertIsInstance(form, Dictionary)
                plugin = with_rules[name]
                has_item = "%s" in plugin.service_name
                self.assertIsInstance(rule_set.condition, HostAndItemCondition if has_item else HostCondition)
                defaults = plugin.check_default_parameters
                # every default is a value its form could have stored
                self.assertLessEqual(set(defaults), set(form.elements))
                for key, value in defaults.items():
                    self.assertTrue(stores(form.elements[key].parameter_form, value), (key, value))

    def test_component_rule_keys_are_the_parameters_the_check_reads(self):
        form = self.site.rule_specs["tallowbright_suite_component"].parameter_form()
        self.assertEqual(set(form.elements), set(plain_services.ComponentParams.__annotations__))

    def test_every_metric_written_has_a_definition(self):
        written = set()
        sections = [
            agent_section.demo_output(),
            agent_section.run_agent({"systeminfo": r.system_info(r.expiry_in(-3))}),
        ]
        for output in sections:
            for service in plugin_site.run_services(self.site, agent_section.string_table(output)).values():
                written |= set(service.metrics)
        declared = {plain_services.metric_name(k) for k in plain_services.ALL_METRIC_KEYS}
        self.assertEqual(written, declared)
        self.assertEqual(set(self.site.metrics), declared)

    def test_graphs_and_perfometers_use_defined_metrics(self):
        def metric_of(line):
            return line if isinstance(line, str) else line.metric_name

        drawn = set()
        for graph in self.site.graphs.values():
            for line in list(graph.compound_lines) + list(graph.simple_lines):
                self.assertIn(metric_of(line), self.site.metrics, graph.name)
                drawn.add(line if isinstance(line, str) else (type(line).__name__, line.metric_name))
        for perfometer in self.site.perfometers.values():
            self.assertLessEqual(set(perfometer.segments), set(self.site.metrics))
        channels = self.site.graphs["tallowbright_suite_channels"]
        per_channel = [f"tallowbright_suite_jobs_{c}" for c in ("fax", "sms", "voice", "mwi", "smtp", "print", "file")]
        self.assertEqual(list(channels.compound_lines), per_channel)
        # one missing channel does not hide the graph; the total it needs is always written
        self.assertEqual(set(channels.optional), set(per_channel))
        self.assertEqual(list(channels.simple_lines), ["tallowbright_suite_jobs_total"])
        # every metric a rule can give upper levels gets its warn and crit lines;
        # lower levels never reach a metric, so no graph waits for them
        self.assertNotIn(("WarningOf", "tallowbright_suite_licence_remaining"), drawn)
        for metric in ("jobs_waiting", "jobs_failed", "sessions"):
            with self.subTest(metric):
                name = "tallowbright_suite_" + metric
                self.assertLessEqual({name, ("WarningOf", name), ("CriticalOf", name)}, drawn)

    def test_perfometer_ranges_hold_every_value(self):
        # the least value each metric can take; None: no bound
        least = {"tallowbright_suite_licence_remaining": None, "tallowbright_suite_active_jobs": 0}
        self.assertEqual({p.name for p in self.site.perfometers.values()}, set(least))
        for perfometer in self.site.perfometers.values():
            with self.subTest(perfometer.name):
                lower, upper = perfometer.focus_range.lower, perfometer.focus_range.upper
                # a closed upper bound would cut off values above it: none is
                self.assertIsInstance(upper, Open)
                if isinstance(lower, Closed):
                    self.assertIsNotNone(least[perfometer.name])
                    self.assertLessEqual(lower.value, least[perfometer.name])


class ManualPages(unittest.TestCase):
    def test_one_page_per_check_plugin_with_the_headers_checkmk_reads(self):
        (special_agent_name,) = plugin_site.load_site().special_agents
        pages = {p.name: p for p in (plugin_site.FAMILY_DIR / "checkman").iterdir()}
        self.assertEqual(set(pages), CHECK_PLUGINS)
        for name, page in pages.items():
            with self.subTest(name):
                text = page.read_text(encoding="utf-8")
                headers = set(re.findall(r"^([a-z]+):", text, re.M))
                self.assertLessEqual({"title", "agents", "catalog", "license", "distribution", "description", "discovery"}, headers)
                self.assertIn("license: GPLv2", text)
                # Checkmk names a special agent by its name there, beside the host agents
                agents = re.search(r"^agents: (.*)$", text, re.M).group(1)
                self.assertEqual([a.strip() for a in agents.split(",")], ["linux", special_agent_name])
        self.assertIn("item:", pages["tallowbright_suite_component"].read_text())


if __name__ == "__main__":
    unittest.main()
