"""Loads the plug-in family the way a Checkmk site does, against the stand-in
of Checkmk's APIs, and runs its checks as Checkmk would.

Checkmk imports every module of the family's agent_based/, rulesets/,
graphing/ and server_side_calls/ folders and keeps the module-level objects whose type and name
prefix match the API's entry_point_prefixes(); other objects are ignored.
"""

from __future__ import annotations

import importlib
import sys
from dataclasses import dataclass, field
from pathlib import Path

HERE = Path(__file__).resolve().parent
CHECKMK = HERE.parent
SITE_PYTHON = CHECKMK / "local" / "lib" / "python3"
FAMILY_DIR = SITE_PYTHON / "cmk_addons" / "plugins" / "tallowbright_suite"
FAMILY = "cmk_addons.plugins.tallowbright_suite"

for path in (str(HERE / "standin"), str(SITE_PYTHON), str(HERE)):
    if path not in sys.path:
        sys.path.insert(0, path)

from cmk.agent_based import v2 as agent_based  # noqa: E402
from cmk import graphing, rulesets  # noqa: E402,F401
import cmk.graphing.v1 as graphing_v1  # noqa: E402
import cmk.rulesets.v1 as rulesets_v1  # noqa: E402
import cmk.server_side_calls.v1 as server_side_calls_v1  # noqa: E402


@dataclass
class Site:
    sections: dict[str, object] = field(default_factory=dict)
    check_plugins: dict[str, object] = field(default_factory=dict)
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
    return site


@dataclass
class ServiceOutcome:
    description: str
    state: agent_based.State
    summary: str
    details: list[str]
    metrics: dict[str, agent_based.Metric]


def run_services(site: Site, output_table: list[list[str]], rules: dict[str, dict] | None = None) -> dict[str, ServiceOutcome]:
    """Discovers and checks every service of one section, by description."""
    section = site.sections["tallowbright_suite_v2"]
    parsed = section.parse_function(output_table)
    services: dict[str, ServiceOutcome] = {}
    for plugin in site.check_plugins.values():
        for service in plugin.discovery_function(parsed):
            assert isinstance(service, agent_based.Service), service
            description = plugin.service_name.replace("%s", service.item) if service.item else plugin.service_name
            assert description not in services, f"service {description} discovered twice"
            services[description] = check_service(plugin, service.item, parsed, (rules or {}).get(plugin.check_ruleset_name))
    return services


def check_service(plugin, item: str | None, parsed, rule: dict | None = None) -> ServiceOutcome:
    kwargs: dict[str, object] = {}
    if item is not None:
        kwargs["item"] = item
    if plugin.check_default_parameters is not None:
        kwargs["params"] = {**plugin.check_default_parameters, **(rule or {})}
    kwargs["section"] = parsed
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
