"""The family as a site discovers it, with Checkmk's own plug-in discovery.

Runs only against Checkmk's real modules (CMK_REAL_API, see api_path.py):
cmk.discover_plugins walks the cmk_addons.plugins namespace, imports every
module of a group's folder and keeps the module-level objects whose type and
variable prefix match the API's entry_point_prefixes(). The expected names
are read from the family's source text, so a plug-in that is defined but not
picked up (wrong type, wrong prefix, wrong folder, import error) fails here.
"""

from __future__ import annotations

import ast
import importlib
import os
import unittest
from pathlib import Path

import api_path

FAMILY = "cmk_addons.plugins.tallowbright_suite"
FAMILY_DIR = api_path.SITE_PYTHON / "cmk_addons" / "plugins" / "tallowbright_suite"
# local/share/check_mk/agents/special, beside local/lib/python3
SPECIAL_AGENTS_DIR = api_path.SITE_PYTHON.parent.parent / "share" / "check_mk" / "agents" / "special"

# The plug-ins the family must ship, by group, as variable names.
REQUIRED = {
    "agent_based": {
        "agent_section_tallowbright_suite_run",
        "check_plugin_tallowbright_suite_component",
        "check_plugin_tallowbright_suite_run",
    },
    "rulesets": {
        "rule_spec_tallowbright_suite_bakery",
        "rule_spec_tallowbright_suite_component",
        "rule_spec_tallowbright_suite_special_agent",
    },
    "graphing": {
        "graph_tallowbright_suite_licence_remaining",
        "perfometer_tallowbright_suite_licence_remaining",
    },
    "server_side_calls": {"special_agent_tallowbright_suite"},
}


def _api_modules() -> dict[str, object]:
    return {
        "agent_based": importlib.import_module("cmk.agent_based.v2"),
        "rulesets": importlib.import_module("cmk.rulesets.v1"),
        "graphing": importlib.import_module("cmk.graphing.v1"),
        "server_side_calls": importlib.import_module("cmk.server_side_calls.v1"),
    }


def _assigned_names(folder: str, prefixes: set[str]) -> set[str]:
    """Module-level assignments in the folder's files whose name has a plug-in prefix."""
    names = set()
    for path in (FAMILY_DIR / folder).glob("*.py"):
        for node in ast.parse(path.read_text(encoding="utf-8")).body:
            targets = node.targets if isinstance(node, ast.Assign) else []
            if isinstance(node, ast.AnnAssign):
                targets = [node.target]
            names |= {
                t.id
                for t in targets
                if isinstance(t, ast.Name) and any(t.id.startswith(p) for p in prefixes)
            }
    return names


@unittest.skipUnless(
    api_path.using_real_api(),
    "needs Checkmk's own cmk.discover_plugins: set CMK_REAL_API (docs/development.md)",
)
class SiteDiscoveryTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls) -> None:
        cls.dp = importlib.import_module("cmk.discover_plugins")
        # Checkmk 2.3 names it discover_plugins; later releases discover_all_plugins.
        cls.discover = getattr(cls.dp, "discover_all_plugins", None) or cls.dp.discover_plugins
        cls.apis = _api_modules()
        cls.found = {
            group: cls.discover(
                cls.dp.PluginGroup(group), api.entry_point_prefixes(), raise_errors=False
            )
            for group, api in cls.apis.items()
        }

    def test_family_is_a_discovered_family(self) -> None:
        families = self.dp.discover_families(raise_errors=True)
        self.assertIn(FAMILY, families)
        self.assertEqual([str(FAMILY_DIR)], [str(Path(p)) for p in families[FAMILY]])

    def test_each_group_loads_without_errors(self) -> None:
        for group, result in self.found.items():
            with self.subTest(group=group):
                self.assertEqual([], [str(e) for e in result.errors])

    def test_every_prefixed_object_is_discovered_with_its_entry_point_type(self) -> None:
        for group, result in self.found.items():
            prefixes = self.apis[group].entry_point_prefixes()
            with self.subTest(group=group):
                ours = {loc: p for loc, p in result.plugins.items() if loc.module.startswith(FAMILY + ".")}
                self.assertEqual(_assigned_names(group, set(prefixes.values())), {loc.name for loc in ours})
                for loc, plugin in ours.items():
                    self.assertTrue(loc.module.startswith(f"{FAMILY}.{group}."), loc)
                    kinds = [k for k, p in prefixes.items() if loc.name.startswith(p)]
                    self.assertIsInstance(plugin, tuple(kinds), loc)

    def test_required_plugins_are_found_by_name(self) -> None:
        for group, names in REQUIRED.items():
            with self.subTest(group=group):
                found = {loc.name for loc in self.found[group].plugins if loc.module.startswith(FAMILY + ".")}
                self.assertLessEqual(names, found)

    def test_special_agent_executable_is_found_where_checkmk_looks_first(self) -> None:
        ours = {
            loc: p
            for loc, p in self.found["server_side_calls"].plugins.items()
            if loc.module.startswith(FAMILY + ".")
        }
        self.assertTrue(ours)
        for loc, config in ours.items():
            with self.subTest(plugin=loc.name):
                libexec = self.dp.family_libexec_dir(loc.module)
                self.assertEqual(FAMILY_DIR / "libexec", libexec)
                # The site looks in the family's libexec first, then in the
                # site's own folder of special agents, where the package puts
                # the launcher (the agents part keeps its executable bits on
                # every release; libexec files lose them on 2.3).
                executable = self.dp.discover_executable(f"agent_{config.name}", libexec, SPECIAL_AGENTS_DIR)
                self.assertEqual(SPECIAL_AGENTS_DIR / f"agent_{config.name}", executable)
                self.assertTrue(os.access(executable, os.X_OK), executable)


if __name__ == "__main__":
    unittest.main()
