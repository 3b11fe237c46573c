"""The stand-in refuses what Checkmk refuses, so that the layer tests can fail."""

import unittest

import plugin_site  # noqa: F401  (puts the stand-in on the path)
from cmk.agent_based.v2 import AgentSection, CheckPlugin, Metric, Result, Service, State
from cmk.graphing.v1 import Title as GTitle
from cmk.graphing.v1.graphs import Graph
from cmk.graphing.v1.metrics import Color, DecimalNotation, Metric as MetricSpec, Unit
from cmk.rulesets.v1 import Title
from cmk.rulesets.v1.form_specs import DefaultValue, Dictionary, DictElement, Integer, LevelDirection, SimpleLevels, String
from cmk.rulesets.v1.rule_specs import AgentConfig, CheckParameters, HostCondition, Topic


def discover(section):
    yield Service()


def check_item(item, section):
    yield Result(state=State.OK, summary="x")


def check_params(params, section):
    yield Result(state=State.OK, summary="x")


def plugin(**changes):
    args = dict(name="p", service_name="P", discovery_function=discover, check_function=check_params, check_default_parameters={})
    args.update(changes)
    return CheckPlugin(**args)


def agent_rule(**changes):
    args = dict(name="r", title=Title("R"), topic=Topic.APPLICATIONS, parameter_form=lambda: Dictionary(elements={}))
    args.update(changes)
    return AgentConfig(**args)


def levels(**changes):
    args = dict(form_spec_template=Integer(), level_direction=LevelDirection.UPPER, prefill_fixed_levels=DefaultValue((1, 2)))
    args.update(changes)
    return SimpleLevels(**args)


class Refusals(unittest.TestCase):
    def test_malformed_objects_are_refused(self):
        cases = [
            ("item function without %s", lambda: plugin(check_function=check_item, check_default_parameters=None)),
            ("%s without item parameter", lambda: plugin(service_name="P %s")),
            ("params without defaults", lambda: plugin(check_default_parameters=None)),
            ("rule set without defaults", lambda: plugin(check_function=check_item, service_name="P %s", check_default_parameters=None, check_ruleset_name="r")),
            ("discovery with params", lambda: plugin(discovery_function=check_params)),
            ("plug-in name with a space", lambda: plugin(name="p q")),
            ("parse function parameter", lambda: AgentSection(name="s", parse_function=lambda table: table)),
            ("summary and notice", lambda: Result(state=State.OK, summary="a", notice="b")),
            ("state as a number", lambda: Result(state=0, summary="a")),
            ("empty summary", lambda: Result(state=State.OK, summary=" ")),
            ("summary with a line break", lambda: Result(state=State.OK, summary="a\nb")),
            ("metric name with a space", lambda: Metric("a b", 1)),
            ("metric value as text", lambda: Metric("a", "1")),
            ("empty item", lambda: Service(item="")),
            ("levels not a pair", lambda: levels(prefill_fixed_levels=DefaultValue(5))),
            ("direction as text", lambda: levels(level_direction="upper")),
            ("dictionary key with a dash", lambda: Dictionary(elements={"a-b": DictElement(parameter_form=levels())})),
            ("dictionary key not ASCII", lambda: Dictionary(elements={"größe": DictElement(parameter_form=Integer())})),
            ("element not a form", lambda: DictElement(parameter_form=5)),
            ("levels template not an Integer", lambda: levels(form_spec_template=String())),
            ("form arguments by position", lambda: Integer(Title("I"))),
            ("empty title", lambda: Title("")),
            ("integer prefilled with text", lambda: Integer(prefill=DefaultValue("5"))),
            ("parameter form not a function", lambda: CheckParameters(name="r", title=Title("R"), topic=Topic.APPLICATIONS, parameter_form=Dictionary(elements={}), condition=HostCondition())),
            ("rule set title as text", lambda: CheckParameters(name="r", title="R", topic=Topic.APPLICATIONS, parameter_form=lambda: Dictionary(elements={}), condition=HostCondition())),
            ("agent rule name with a dash", lambda: agent_rule(name="a-b")),
            ("agent rule form not a function", lambda: agent_rule(parameter_form=Dictionary(elements={}))),
            ("agent rule form not a Dictionary", lambda: agent_rule(parameter_form=lambda: Integer())),
            ("graph without lines", lambda: Graph(name="g", title=GTitle("G"))),
            ("metric colour as text", lambda: MetricSpec(name="m", title=GTitle("M"), unit=Unit(DecimalNotation("")), color="red")),
        ]
        for what, make in cases:
            with self.subTest(what):
                with self.assertRaises((TypeError, ValueError)):
                    make()

    def test_a_well_formed_plugin_is_taken(self):
        self.assertEqual(plugin(check_function=check_item, service_name="P %s", check_default_parameters=None).name, "p")

    def test_a_notice_shows_in_the_summary_only_when_not_ok(self):
        self.assertEqual(Result(state=State.OK, notice="n").summary, "")
        self.assertEqual(Result(state=State.WARN, notice="n").summary, "n")
        self.assertEqual(State.worst(State.WARN, State.UNKNOWN, State.OK), State.UNKNOWN)
        self.assertEqual(State.worst(State.UNKNOWN, State.CRIT), State.CRIT)


if __name__ == "__main__":
    unittest.main()
