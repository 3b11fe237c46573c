"""The Checkmk objects of the plug-in family, loaded as a site loads them
against the stand-in of Checkmk's APIs."""

import re
import unittest

import agent_section
import plugin_site
import replies as r
from cmk.rulesets.v1.form_specs import Dictionary, SimpleLevels
from cmk.rulesets.v1.rule_specs import Topic
from cmk_addons.plugins.tallowbright_suite.lib import services as plain_services

CHECK_PLUGINS = {
    "tallowbright_suite_licence",
    "tallowbright_suite_component",
    "tallowbright_suite_jobs",
    "tallowbright_suite_server",
}


class Site(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.site = plugin_site.load_site()

    def test_one_section_and_the_four_check_plugins(self):
        self.assertEqual(set(self.site.sections), {"tallowbright_suite_v2"})
        self.assertEqual(set(self.site.check_plugins), CHECK_PLUGINS)
        for plugin in self.site.check_plugins.values():
            self.assertEqual(plugin.sections, ["tallowbright_suite_v2"])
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
                defaults = with_rules[name].check_default_parameters
                # every default is a value its form could have stored
                self.assertEqual(set(form.elements), set(defaults))
                for key, element in form.elements.items():
                    self.assertIsInstance(element.parameter_form, SimpleLevels)
                    self.assertTrue(element.parameter_form.accepts(defaults[key]), (key, defaults[key]))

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
        used = []
        for graph in self.site.graphs.values():
            used += list(graph.compound_lines) + list(graph.simple_lines)
        for perfometer in self.site.perfometers.values():
            used += list(perfometer.segments)
        self.assertLessEqual(set(used), set(self.site.metrics))
        channels = self.site.graphs["tallowbright_suite_channels"]
        self.assertEqual(
            list(channels.compound_lines),
            [f"tallowbright_suite_jobs_{c}" for c in ("fax", "sms", "voice", "mwi", "smtp", "print", "file")],
        )
        self.assertEqual(
            set(self.site.graphs["tallowbright_suite_waiting_failed"].simple_lines),
            {"tallowbright_suite_jobs_waiting", "tallowbright_suite_jobs_failed"},
        )
        self.assertEqual(
            {tuple(p.segments) for p in self.site.perfometers.values()},
            {("tallowbright_suite_licence_days",), ("tallowbright_suite_active_jobs",)},
        )


class ManualPages(unittest.TestCase):
    def test_one_page_per_check_plugin_with_the_headers_checkmk_reads(self):
        pages = {p.name: p for p in (plugin_site.FAMILY_DIR / "checkman").iterdir()}
        self.assertEqual(set(pages), CHECK_PLUGINS)
        for name, page in pages.items():
            with self.subTest(name):
                text = page.read_text(encoding="utf-8")
                headers = set(re.findall(r"^([a-z]+):", text, re.M))
                self.assertLessEqual({"title", "agents", "catalog", "license", "distribution", "description", "discovery"}, headers)
                self.assertIn("license: GPLv2", text)
        self.assertIn("item:", pages["tallowbright_suite_component"].read_text())


if __name__ == "__main__":
    unittest.main()
