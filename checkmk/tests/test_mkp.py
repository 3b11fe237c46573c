"""The extension package built from the test build's agent program."""

import ast
import io
import json
import re
import subprocess
import sys
import tarfile
import tempfile
import unittest
from pathlib import Path

import agent_section
import plugin_site

BUILDER = plugin_site.CHECKMK / "build_mkp.py"
sys.path.insert(0, str(plugin_site.CHECKMK))
import build_mkp  # noqa: E402


def project_version() -> str:
    text = (agent_section.REPO / "CMakeLists.txt").read_text()
    return re.search(r"project\(\S+ VERSION (\S+)", text).group(1)


def source_files(root: Path, below: Path) -> set[str]:
    return {
        p.relative_to(root).as_posix()
        for p in below.rglob("*")
        if p.is_file() and "__pycache__" not in p.parts
    }


class Package(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.version = project_version()
        cls.agent = agent_section.agent_program()
        cls.tmp = tempfile.TemporaryDirectory(prefix="tbs-mkp-")
        done = subprocess.run(
            [sys.executable, str(BUILDER), "--agent", str(cls.agent), "--version", cls.version, "--out", cls.tmp.name],
            capture_output=True,
            text=True,
            check=True,
        )
        cls.path = Path(done.stdout.strip())
        with tarfile.open(cls.path, "r:gz") as mkp:
            cls.members = {m.name: mkp.extractfile(m).read() for m in mkp.getmembers()}
        cls.info = ast.literal_eval(cls.members["info"].decode())

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def part(self, name: str) -> dict[str, tarfile.TarInfo]:
        with tarfile.open(fileobj=io.BytesIO(self.members[f"{name}.tar"])) as tar:
            return {m.name: (m, tar.extractfile(m).read()) for m in tar.getmembers()}

    def test_name_and_layout(self):
        self.assertEqual(self.path.name, f"tallowbright_suite-{self.version}.mkp")
        parts = {"cmk_addons_plugins", "agents", "lib"}
        self.assertEqual(set(self.members), {"info", "info.json"} | {f"{p}.tar" for p in parts})
        self.assertEqual(set(self.info["files"]), parts)

    def test_manifest(self):
        self.assertEqual(json.loads(self.members["info.json"]), self.info)
        self.assertEqual(self.info["name"], "tallowbright_suite")
        self.assertEqual(self.info["version"], self.version)
        self.assertEqual(self.info["version.min_required"], "2.3.0")
        self.assertTrue(self.info["title"] and self.info["author"])
        self.assertIn("GNU General Public License version 2", self.info["description"])
        # deliberately open: see the comment in build_mkp.manifest and the development guide
        self.assertIsNone(self.info["version.usable_until"])
        self.assertEqual(self.info["download_url"], "")

    def test_every_plugin_file_is_inside_and_listed(self):
        plugins = plugin_site.SITE_PYTHON / "cmk_addons" / "plugins"
        expected = source_files(plugins, plugin_site.FAMILY_DIR)
        packed = self.part("cmk_addons_plugins")
        self.assertEqual(set(packed), expected)
        self.assertEqual(set(self.info["files"]["cmk_addons_plugins"]), expected)
        self.assertIn("tallowbright_suite/bakery/tallowbright_suite.py", expected)
        self.assertFalse(any("/libexec/" in name for name in packed), "libexec would be found first")
        for name, (_, data) in packed.items():
            self.assertEqual(data, (plugins / name).read_bytes(), name)

    def test_the_special_agent_is_inside_the_agents_part(self):
        packed = self.part("agents")
        launcher, data = packed["special/agent_tallowbright_suite"]
        self.assertEqual(data, build_mkp.AGENTS_DIR.joinpath("special/agent_tallowbright_suite").read_bytes())
        self.assertEqual(launcher.mode & 0o777, 0o755)

    def test_the_special_agent_runs_as_each_package_tool_installs_it(self):
        """The modes each release's package tool gives (a model of Checkmk's
        cmk.mkp_tool permissions()): 2.3 makes the plug-in family 0644 and the
        agents part 0755; later releases give family libexec/ files 0700,
        other family files 0600 and the agents part 0700. Checkmk looks for
        the special agent in the family's libexec/ first, then in
        local/share/check_mk/agents/special/."""
        rules = {
            "2.3": lambda part, name: 0o755 if part == "agents" else 0o644,
            "later": lambda part, name: 0o700 if part == "agents" or "/libexec/" in name else 0o600,
        }
        targets = {"cmk_addons_plugins": "local/lib/python3/cmk_addons/plugins",
                   "agents": "local/share/check_mk/agents", "lib": "local/lib"}
        for release, mode in rules.items():
            with self.subTest(release), tempfile.TemporaryDirectory() as site:
                for part, target in targets.items():
                    for name, (_, data) in self.part(part).items():
                        path = Path(site, target, name)
                        path.parent.mkdir(parents=True, exist_ok=True)
                        path.write_bytes(data)
                        path.chmod(mode(part, name))
                found = [p for p in (Path(site, targets["cmk_addons_plugins"], "tallowbright_suite/libexec"),
                                     Path(site, targets["agents"], "special"))
                         if (p / "agent_tallowbright_suite").exists()]
                executable = found[0] / "agent_tallowbright_suite"
                # the program's help through the launcher: both can be executed
                done = subprocess.run([str(executable), "-h"], capture_output=True, text=True, timeout=30)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertIn("-special-agent", done.stderr)

    def test_the_agent_program_is_inside_executable(self):
        packed = self.part("agents")
        self.assertEqual(set(packed), {"plugins/tallowbright_suite_agent", "special/agent_tallowbright_suite"})
        self.assertEqual(self.info["files"]["agents"], sorted(packed))
        member, data = packed["plugins/tallowbright_suite_agent"]
        self.assertEqual(member.mode & 0o777, 0o755)
        # stripped: no symbol table, no debug sections, and smaller
        self.assertEqual(data[:4], b"\x7fELF")
        self.assertLess(len(data), len(self.agent.read_bytes()))
        with tempfile.TemporaryDirectory() as tmp:
            packed_program = Path(tmp, "agent")
            packed_program.write_bytes(data)
            sections = subprocess.run(["readelf", "-S", "-W", str(packed_program)], capture_output=True, text=True, check=True).stdout
        self.assertNotIn(".symtab", sections)
        self.assertNotIn(".debug_info", sections)
        self.assertEqual(data, build_mkp.stripped(self.agent), "the same program, stripped")

    def test_the_bakery_plugin_is_inside_the_lib_part(self):
        lib_root = plugin_site.SITE_PYTHON.parent
        expected = source_files(lib_root, plugin_site.SITE_PYTHON / "cmk")
        self.assertIn("python3/cmk/base/cee/plugins/bakery/tallowbright_suite.py", expected)
        packed = self.part("lib")
        self.assertEqual(set(packed), expected)
        self.assertEqual(set(self.info["files"]["lib"]), expected)
        for name, (_, data) in packed.items():
            self.assertEqual(data, (lib_root / name).read_bytes(), name)

    def test_the_bakery_helpers_ship_with_the_plugin_family(self):
        self.assertIn("tallowbright_suite/lib/bakery_files.py", self.info["files"]["cmk_addons_plugins"])

    def test_a_missing_agent_is_an_error(self):
        done = subprocess.run(
            [sys.executable, str(BUILDER), "--agent", "/nonexistent/agent", "--version", "1", "--out", self.tmp.name],
            capture_output=True,
            text=True,
        )
        self.assertEqual(done.returncode, 1)
        self.assertIn("agent program not found", done.stderr)


if __name__ == "__main__":
    unittest.main()
