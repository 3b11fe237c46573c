"""Loads the plug-in family the way a Checkmk site does, against the stand-in
of Checkmk's APIs, and runs its checks as Checkmk would.

Checkmk imports every module of the family's agent_based/, rulesets/,
graphing/ and server_side_calls/ folders and keeps the module-level objects whose type and name
prefix match the API's entry_point_prefixes(); other objects are ignored.
"""

from __future__ import annotations

import dataclasses
import importlib
import inspect
import re
from dataclasses import dataclass, field
from pathlib import Path

HERE = Path(__file__).resolve().parent
CHECKMK = HERE.parent
SITE_PYTHON = CHECKMK / "local" / "lib" / "python3"
FAMILY_DIR = SITE_PYTHON / "cmk_addons" / "plugins" / "tallowbright_suite"
FAMILY = "cmk_addons.plugins.tallowbright_suite"

import api_path  # noqa: E402,F401  (the APIs and the family on the path)

from cmk.agent_based import v2 as agent_based  # noqa: E402
from cmk import graphing, rulesets  # noqa: E402,F401
import cmk.graphing.v1 as graphing_v1  # noqa: E402
import cmk.rulesets.v1 as rulesets_v1  # noqa: E402
import cmk.server_side_calls.v1 as server_side_calls_v1  # noqa: E402


@dataclass
class Site:
    sections: dict[str, object] = field(default_factory=dict)
    check_plugins: dict[str, object] = field(default_factory=dict)
    inventory_plugins: dict[str, object] = field(default_factory=dict)
    rule_specs: dict[str, object] = field(default_factory=dict)
    agent_configs: dict[str, object] = field(default_factory=dict)
    special_agent_rules: dict[str, object] = field(default_factory=dict)
    special_agents: dict[str, object] = field(default_factory=dict)
    metrics: dict[str, object] = field(default_factory=dict)
    graphs: dict[str, object] = field(default_factory=dict)
    perfometers: dict[str, object] = field(default_factory=dict)
    # plug-in objects Checkmk would pass over for their variable's name
    ignored: list[str] = field(default_factory=list)


_KIND_TO_FIELD = {
    "AgentSection": "sections",
    "CheckPlugin": "check_plugins",
    "InventoryPlugin": "inventory_plugins",
    "CheckParameters": "rule_specs",
    "AgentConfig": "agent_configs",
    "SpecialAgent": "special_agent_rules",
    "SpecialAgentConfig": "special_agents",
    "Metric": "metrics",
    "Graph": "graphs",
    "Perfometer": "perfometers",
}


def load_site() -> Site:
    site = Site()
    folders = {
        "agent_based": agent_based.entry_point_prefixes(),
        "rulesets": rulesets_v1.entry_point_prefixes(),
        "graphing": graphing_v1.entry_point_prefixes(),
        "server_side_calls": server_side_calls_v1.entry_point_prefixes(),
    }
    for folder, prefixes in folders.items():
        for path in sorted((FAMILY_DIR / folder).glob("*.py")):
            module = importlib.import_module(f"{FAMILY}.{folder}.{path.stem}")
            for attribute, value in vars(module).items():
                for kind, prefix in prefixes.items():
                    if isinstance(value, kind) and not attribute.startswith(prefix):
                        site.ignored.append(f"{folder}/{path.name}: {attribute}")
                    if isinstance(value, kind) and attribute.startswith(prefix):
                        table = getattr(site, _KIND_TO_FIELD[kind.__name__])
                        if value.name in table:
                            raise ValueError(f"{kind.__name__} {value.name} defined twice")
                        table[value.name] = value
    for section in site.sections.values():
        check_agent_section(section)
    for plugin in site.check_plugins.values():
        check_check_plugin(plugin)
    for plugin in site.inventory_plugins.values():
        check_inventory_plugin(plugin)
    _check_rule_sets_and_items(site)
    return site


# What Checkmk refuses when it loads a plug-in (its API classes are plain
# records; the loader validates them).
_PLUGIN_NAME = re.compile(r"[A-Za-z0-9_]+")


def check_agent_section(section) -> None:
    if not _PLUGIN_NAME.fullmatch(section.name):
        raise ValueError(f"invalid section name {section.name!r}")
    if list(inspect.signature(section.parse_function).parameters) != ["string_table"]:
        raise TypeError(f"{section.name}: the parse function takes exactly 'string_table'")


def _check_function(kind: str, function, item: bool, params: object, sections: list[str]) -> None:
    if not inspect.isgeneratorfunction(function):
        raise TypeError(f"{kind}_function must be a generator function")
    expected = (["item"] if item else []) + (["params"] if params is not None else [])
    expected += ["section"] if len(sections) == 1 else [f"section_{s}" for s in sections]
    present = list(inspect.signature(function).parameters)
    if present != expected:
        raise TypeError(f"{kind}_function: expected arguments {expected}, not {present}")


def _check_defaults(kind: str, ruleset: str | None, defaults: object) -> None:
    if defaults is None:
        if ruleset is not None:
            raise TypeError(f"missing default {kind} parameters for ruleset {ruleset}")
        return
    if not isinstance(defaults, dict):
        raise TypeError(f"default {kind} parameters must be dict")
    if ruleset is None and kind != "check":
        raise TypeError(f"missing ruleset name for default {kind} parameters")


def check_check_plugin(plugin) -> None:
    if not _PLUGIN_NAME.fullmatch(plugin.name):
        raise ValueError(f"invalid check plug-in name {plugin.name!r}")
    sections = plugin.sections
    if sections is None:
        sections = [plugin.name]
    elif not isinstance(sections, list):
        raise TypeError(f"'sections' must be a list of str, got {sections!r}")
    elif not sections:
        raise ValueError("'sections' must not be empty")
    name = plugin.service_name
    if not isinstance(name, str) or not name:
        raise TypeError(f"service_name must be a non-empty str, got {name!r}")
    if name.count("%s") > 1:
        raise ValueError("service_name must contain '%s' at most once")
    item = "%s" in name
    _check_defaults("discovery", plugin.discovery_ruleset_name, plugin.discovery_default_parameters)
    _check_function("discovery", plugin.discovery_function, False, plugin.discovery_default_parameters, sections)
    _check_defaults("check", plugin.check_ruleset_name, plugin.check_default_parameters)
    _check_function("check", plugin.check_function, item, plugin.check_default_parameters, sections)


def check_inventory_plugin(plugin) -> None:
    if not _PLUGIN_NAME.fullmatch(plugin.name):
        raise ValueError(f"invalid inventory plug-in name {plugin.name!r}")
    sections = plugin.sections if plugin.sections is not None else [plugin.name]
    if not isinstance(sections, list) or not sections:
        raise TypeError(f"'sections' must be a non-empty list of str, got {sections!r}")
    _check_defaults("inventory", plugin.inventory_ruleset_name, plugin.inventory_default_parameters)
    _check_function("inventory", plugin.inventory_function, False, plugin.inventory_default_parameters, sections)


def run_inventory(site: Site, tables: Tables) -> list:
    """Every inventory record the plug-ins write for the sections."""
    parsed = parse_sections(site, tables)
    records = []
    for plugin in site.inventory_plugins.values():
        if plugin.sections is None:
            plugin = dataclasses.replace(plugin, sections=[plugin.name])
        sections = _section_arguments(plugin, parsed)
        if sections is None:
            continue
        kwargs = dict(sections)
        if plugin.inventory_default_parameters is not None:
            kwargs["params"] = dict(plugin.inventory_default_parameters)
        for record in plugin.inventory_function(**kwargs):
            assert isinstance(record, (agent_based.Attributes, agent_based.TableRow)), record
            records.append(record)
    return records


def _check_rule_sets_and_items(site: Site) -> None:
    """Plug-ins sharing a check rule set either all have an item or none has."""
    with_item: dict[str, bool] = {}
    for plugin in site.check_plugins.values():
        if plugin.check_ruleset_name is None:
            continue
        item = "%s" in plugin.service_name
        if with_item.setdefault(plugin.check_ruleset_name, item) is not item:
            raise ValueError(f"check rule set {plugin.check_ruleset_name} has checks with and without item")


@dataclass
class ServiceOutcome:
    description: str
    state: agent_based.State
    summary: str
    details: list[str]
    metrics: dict[str, agent_based.Metric]


MAIN = "tallowbright_suite_v2"
Tables = dict[str, list[list[str]]]


def parse_sections(site: Site, tables: Tables | list[list[str]]) -> dict[str, object]:
    """Each section's parse result by name; a plain table is the main section.
    A section that is absent, or whose parse function gives None, is left out."""
    if isinstance(tables, list):
        tables = {MAIN: tables}
    parsed = {}
    for name, table in tables.items():
        result = site.sections[name].parse_function(table)
        if result is not None:
            parsed[name] = result
    return parsed


def _section_arguments(plugin, parsed: dict[str, object]) -> dict[str, object] | None:
    """The section arguments as Checkmk passes them, None when the plug-in
    gets no call: a single section must be there, of several at least one."""
    if len(plugin.sections) == 1:
        (name,) = plugin.sections
        return {"section": parsed[name]} if name in parsed else None
    if not any(name in parsed for name in plugin.sections):
        return None
    return {f"section_{name}": parsed.get(name) for name in plugin.sections}


def run_services(site: Site, tables: Tables | list[list[str]], rules: dict[str, dict] | None = None) -> dict[str, ServiceOutcome]:
    """Discovers and checks every service of the sections, by description."""
    parsed = parse_sections(site, tables)
    services: dict[str, ServiceOutcome] = {}
    for plugin in site.check_plugins.values():
        sections = _section_arguments(plugin, parsed)
        if sections is None:
            continue
        for service in plugin.discovery_function(**sections):
            assert isinstance(service, agent_based.Service), service
            description = plugin.service_name.replace("%s", service.item) if service.item else plugin.service_name
            assert description not in services, f"service {description} discovered twice"
            services[description] = check_service(plugin, service.item, parsed, (rules or {}).get(plugin.check_ruleset_name))
    return services


def check_service(plugin, item: str | None, parsed, rule: dict | None = None) -> ServiceOutcome:
    """One service's outcome; `parsed` is parse_sections' result or, for a
    plug-in of the main section alone, that section's parse result."""
    if not isinstance(parsed, dict):
        parsed = {MAIN: parsed}
    kwargs: dict[str, object] = {}
    if item is not None:
        kwargs["item"] = item
    if plugin.check_default_parameters is not None:
        kwargs["params"] = {**plugin.check_default_parameters, **(rule or {})}
    kwargs.update(_section_arguments(plugin, parsed) or {})
    results, metrics = [], {}
    for entry in plugin.check_function(**kwargs):
        if isinstance(entry, agent_based.Metric):
            assert entry.name not in metrics, f"metric {entry.name} written twice"
            metrics[entry.name] = entry
        elif isinstance(entry, agent_based.Result):
            results.append(entry)
        else:
            raise TypeError(f"check function yielded {entry!r}")
    description = plugin.service_name.replace("%s", item or "")
    if not results and item is not None:
        # what Checkmk shows for an item missing from the section
        return ServiceOutcome(description, agent_based.State.UNKNOWN, "Item not found in monitoring data", [], {})
    state = agent_based.State.worst(*(r.state for r in results)) if results else agent_based.State.OK
    summary = ", ".join(r.summary for r in results if r.summary)
    return ServiceOutcome(description, state, summary, [r.details for r in results], metrics)


# What Checkmk does to a service description: blanks at either end go, then
# the core's illegal characters (configurable; these are the defaults of the
# Nagios core, with the parentheses of older versions, and of the CMC), then
# backslashes at the end.
NAGIOS_ILLEGAL = "`;~!$%^&*|'\"<>?,()="
CMC_ILLEGAL = ";\t"


def final_description(description: str, illegal: str) -> str:
    kept = "".join(c for c in description.strip() if c not in illegal)
    return kept.rstrip("\\")


def checkmk_keeps(description: str) -> bool:
    """Whether both cores keep the description as it is, one line."""
    return (
        description.isprintable()
        and final_description(description, NAGIOS_ILLEGAL) == description
        and final_description(description, CMC_ILLEGAL) == description
    )
