"""The stand-in refuses what Checkmk refuses and takes what Checkmk takes, so
that the layer tests can fail for the right reasons.

The tables hold for Checkmk's real API modules as well: run with
CMK_REAL_API=<dir> (see api_path) they check the stand-in's model of it."""

import types
import unittest
from pathlib import Path

import api_path
import plugin_site
from cmk.agent_based.v2 import (
    AgentSection,
    Attributes,
    CheckPlugin,
    InventoryPlugin,
    Metric,
    Result,
    Service,
    ServiceLabel,
    State,
    TableRow,
    check_levels,
)
from cmk.base.cee.plugins.bakery.bakery_api.v1 import OS, DebStep, PluginConfig, Scriptlet
from cmk.graphing.v1 import Title as GTitle
from cmk.graphing.v1.graphs import Graph
from cmk.graphing.v1.metrics import DecimalNotation, Metric as MetricSpec, Unit
from cmk.rulesets.v1 import Title
from cmk.rulesets.v1.form_specs import (
    CascadingSingleChoice,
    CascadingSingleChoiceElement,
    DefaultValue,
    DictElement,
    Dictionary,
    FixedValue,
    Integer,
    LevelDirection,
    SimpleLevels,
    String,
)
from cmk.rulesets.v1.form_specs.validators import LengthInRange, NumberInRange
from cmk.rulesets.v1.rule_specs import AgentConfig, CheckParameters, HostCondition, Topic


def discover(section):
    yield Service()


def check_item(item, section):
    yield Result(state=State.OK, summary="x")


def check_params(params, section):
    yield Result(state=State.OK, summary="x")


def inventory(section):
    yield Attributes(path=["a"])


def inventory_plugin(**changes):
    args = dict(name="i", inventory_function=inventory)
    args.update(changes)
    return plugin_site.check_inventory_plugin(InventoryPlugin(**args))


def check_returning_a_list(params, section):
    return [Result(state=State.OK, summary="x")]


def inventory_of_s(section):
    yield Attributes(path=["a"])


def parse(string_table):
    return string_table


def plugin(**changes):
    args = dict(name="p", service_name="P", discovery_function=discover, check_function=check_params, check_default_parameters={})
    args.update(changes)
    return plugin_site.check_check_plugin(CheckPlugin(**args))


def agent_rule(**changes):
    args = dict(name="r", title=Title("R"), topic=Topic.APPLICATIONS, parameter_form=lambda: Dictionary(elements={}))
    args.update(changes)
    return AgentConfig(**args)


def levels(**changes):
    args = dict(form_spec_template=Integer(), level_direction=LevelDirection.UPPER, prefill_fixed_levels=DefaultValue((1, 2)))
    args.update(changes)
    return SimpleLevels(**args)


def choice(name):
    return CascadingSingleChoiceElement(name=name, title=Title("C"), parameter_form=FixedValue(value=None))


LINES = ["a"]


class Refusals(unittest.TestCase):
    def test_malformed_objects_are_refused(self):
        cases = [
            # what Checkmk's loader refuses in a plug-in
            ("item function without %s", lambda: plugin(check_function=check_item, check_default_parameters=None)),
            ("%s without item parameter", lambda: plugin(service_name="P %s")),
            ("params without defaults", lambda: plugin(check_default_parameters=None)),
            ("rule set without defaults", lambda: plugin(check_function=check_item, service_name="P %s", check_default_parameters=None, check_ruleset_name="r")),
            ("defaults not a dict", lambda: plugin(check_default_parameters=types.MappingProxyType({}))),
            ("sections not a list", lambda: plugin(sections=("s",))),
            ("check function not a generator", lambda: plugin(check_function=check_returning_a_list)),
            ("discovery with params", lambda: plugin(discovery_function=check_params)),
            ("plug-in name with a space", lambda: plugin(name="p q")),
            ("parse function parameter", lambda: plugin_site.check_agent_section(AgentSection(name="s", parse_function=lambda table: table))),
            # what the API's classes refuse when they are built
            ("summary and notice", lambda: Result(state=State.OK, summary="a", notice="b")),
            ("state as a number", lambda: Result(state=0, summary="a")),
            ("empty summary", lambda: Result(state=State.OK, summary="")),
            ("empty details", lambda: Result(state=State.WARN, summary="a", details="")),
            ("summary with a line break", lambda: Result(state=State.OK, summary="a\nb")),
            ("metric name with a space", lambda: Metric("a b", 1)),
            ("metric value as text", lambda: Metric("a", "1")),
            ("metric levels not a pair", lambda: Metric("a", 1, levels=(1, 2, 3))),
            ("empty item", lambda: Service(item="")),
            ("service parameters not a dict", lambda: Service(parameters=[("a", 1)])),
            ("service labels not ServiceLabels", lambda: Service(labels=[("a", "b")])),
            ("dictionary key a keyword", lambda: Dictionary(elements={"async": DictElement(parameter_form=Integer())})),
            ("dictionary key with a dash", lambda: Dictionary(elements={"a-b": DictElement(parameter_form=levels())})),
            ("choice name a keyword", lambda: choice("async")),
            ("default choice not offered", lambda: CascadingSingleChoice(elements=[choice("a")], prefill=DefaultValue("b"))),
            ("number range without bounds", lambda: NumberInRange()),
            ("length range without bounds", lambda: LengthInRange()),
            ("fixed value not a literal", lambda: FixedValue(value=object())),
            ("form arguments by position", lambda: Integer(Title("I"))),
            ("agent rule name with a dash", lambda: agent_rule(name="a-b")),
            ("graph without lines", lambda: Graph(name="g", title=GTitle("G"))),
            ("rule text without translator", lambda: Title("T").localize()),
            ("graphing title without translator", lambda: GTitle("T").localize()),
            ("config lines as a tuple", lambda: PluginConfig(base_os=OS.LINUX, lines=("a",), target=Path("f"))),
            ("config lines as a generator", lambda: PluginConfig(base_os=OS.LINUX, lines=(x for x in LINES), target=Path("f"))),
            ("scriptlet lines as a tuple", lambda: Scriptlet(step=DebStep.POSTINST, lines=("a",))),
            # levels check_levels cannot read
            ("levels of an unknown kind", lambda: list(check_levels(1, levels_upper=("upper", (1, 2))))),
            ("fixed levels not a pair", lambda: list(check_levels(1, levels_lower=("fixed", 5)))),
            # inventory records and plug-ins
            ("inventory path empty", lambda: Attributes(path=[])),
            ("inventory path with a dot", lambda: Attributes(path=["software.applications"])),
            ("inventory path as text", lambda: Attributes(path="software")),
            ("attribute value a list", lambda: Attributes(path=["a"], inventory_attributes={"k": [1]})),
            ("attribute both inventory and status", lambda: Attributes(path=["a"], inventory_attributes={"k": 1}, status_attributes={"k": 2})),
            ("table row without key columns", lambda: TableRow(path=["a"], key_columns={})),
            ("table row key given twice", lambda: TableRow(path=["a"], key_columns={"k": 1}, inventory_columns={"k": 2})),
            ("inventory function with params but no defaults", lambda: inventory_plugin(inventory_function=check_params)),
            ("inventory plug-in name with a dash", lambda: inventory_plugin(name="a-b")),
        ]
        for what, make in cases:
            with self.subTest(what):
                with self.assertRaises((TypeError, ValueError, AssertionError)):
                    make()

    @unittest.skipIf(api_path.using_real_api(), "2.3 takes these; releases after it refuse them")
    def test_what_later_releases_refuse_is_refused(self):
        # The stand-in is as strict as the strictest release the family loads on.
        with self.assertRaises(ValueError):
            agent_rule(name="async")

    @unittest.skipIf(api_path.using_real_api(), "the real classes take these and the site fails on them later")
    def test_wrong_kinds_are_refused_when_built(self):
        cases = [
            ("levels not a pair", lambda: levels(prefill_fixed_levels=DefaultValue(5))),
            ("direction as text", lambda: levels(level_direction="upper")),
            ("element not a form", lambda: DictElement(parameter_form=5)),
            ("levels template not a number form", lambda: levels(form_spec_template=String())),
            ("integer prefilled with text", lambda: Integer(prefill=DefaultValue("5"))),
            ("parameter form not a function", lambda: CheckParameters(name="r", title=Title("R"), topic=Topic.APPLICATIONS, parameter_form=Dictionary(elements={}), condition=HostCondition())),
            ("rule set title as text", lambda: CheckParameters(name="r", title="R", topic=Topic.APPLICATIONS, parameter_form=lambda: Dictionary(elements={}), condition=HostCondition())),
            ("agent rule form not a function", lambda: agent_rule(parameter_form=Dictionary(elements={}))),
            ("agent rule form not a Dictionary", lambda: agent_rule(parameter_form=lambda: Integer())),
            ("metric colour as text", lambda: MetricSpec(name="m", title=GTitle("M"), unit=Unit(DecimalNotation("")), color="red")),
        ]
        for what, make in cases:
            with self.subTest(what):
                with self.assertRaises((TypeError, ValueError)):
                    make()


class Acceptances(unittest.TestCase):
    def test_what_checkmk_takes_is_taken(self):
        cases = [
            ("item plug-in", lambda: plugin(check_function=check_item, service_name="P %s", check_default_parameters=None)),
            ("blank summary", lambda: Result(state=State.OK, summary=" ")),
            ("labelled service", lambda: Service(item="i", parameters={"a": 1}, labels=[ServiceLabel("k", "v")])),
            ("empty rule title", lambda: Title("")),
            ("non-ASCII identifier as key", lambda: Dictionary(elements={"größe": DictElement(parameter_form=Integer())})),
            ("metric with only a warning level", lambda: Metric("a", 1, levels=(1, None))),
            ("section", lambda: plugin_site.check_agent_section(AgentSection(name="s", parse_function=parse))),
            ("inventory plug-in", lambda: inventory_plugin(sections=["s"], inventory_function=inventory_of_s)),
            ("status attributes of any kind", lambda: Attributes(path=["a-b", "c_d"], status_attributes={"n": None, "b": True, "f": 1.5})),
            ("table row", lambda: TableRow(path=["a"], key_columns={"k": "v"}, inventory_columns={"i": 1}, status_columns={"s": 2})),
        ]
        for what, make in cases:
            with self.subTest(what):
                make()

    def test_results_and_metrics_read_as_checkmk_writes_them(self):
        self.assertEqual(Result(state=State.OK, notice="n").summary, "")
        self.assertEqual(Result(state=State.WARN, notice="a\nb").summary, "a, b")
        self.assertEqual(Result(state=State.WARN, notice="a\nb").details, "a\nb")
        self.assertEqual(Metric("m", 3).levels, (None, None))
        self.assertEqual(Metric("m", 3, levels=(1, 2)).levels, (1.0, 2.0))
        self.assertEqual(State.worst(State.WARN, State.UNKNOWN, State.OK), State.UNKNOWN)
        self.assertEqual(State.worst(State.UNKNOWN, State.CRIT), State.CRIT)
        self.assertEqual((Title("%s days") % "3").localize(lambda text: text), "3 days")
        self.assertEqual(GTitle("G").localize(str.lower), "g")

    def test_check_levels_as_checkmk_writes_it(self):
        # value, keyword arguments, state, summary, metric levels (None: no metric)
        count = {"render_func": lambda v: f"{v:.0f}", "metric_name": "m"}
        cases = [
            (5, dict(levels_upper=("fixed", (5, 10)), label="Waiting", **count), State.WARN, "Waiting: 5 (warn/crit at 5/10)", (5.0, 10.0)),
            (4, dict(levels_upper=("fixed", (5, 10)), label="Waiting", **count), State.OK, "Waiting: 4", (5.0, 10.0)),
            (10, dict(levels_upper=("fixed", (5, 10)), **count), State.CRIT, "10 (warn/crit at 5/10)", (5.0, 10.0)),
            (3, dict(levels_lower=("fixed", (5, 4)), **count), State.CRIT, "3 (warn/crit below 5/4)", (None, None)),
            (4, dict(levels_lower=("fixed", (5, 4)), **count), State.WARN, "4 (warn/crit below 5/4)", (None, None)),
            (5, dict(levels_lower=("fixed", (5, 4)), **count), State.OK, "5", (None, None)),
            (5, dict(levels_upper=("no_levels", None), levels_lower=None, **count), State.OK, "5", (None, None)),
            (1.5, {}, State.OK, "1.50", None),
            (7, dict(levels_upper=("predictive", ("m", 6.0, (6.5, 9.0))), **count), State.WARN, "7 (prediction: 6) (warn/crit at 6/9)", (6.5, 9.0)),
        ]
        for value, kwargs, state, summary, levels in cases:
            with self.subTest(kwargs=kwargs, value=value):
                results = list(check_levels(value, **kwargs))
                self.assertEqual((results[0].state, results[0].summary), (state, summary))
                metrics = [r for r in results if isinstance(r, Metric) and r.name == "m"]
                self.assertEqual([m.levels for m in metrics], [] if levels is None else [levels])
        (notice,) = check_levels(3, label="Fax", notice_only=True)
        self.assertEqual((notice.summary, notice.details), ("", "Fax: 3.00"))

    def test_levels_forms_have_no_shape_check_of_their_own(self):
        # the site, not the form object, decides what a stored value may be
        self.assertFalse(hasattr(levels(), "accepts"))


if __name__ == "__main__":
    unittest.main()
