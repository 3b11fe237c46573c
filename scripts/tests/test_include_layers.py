"""The program's folders include one another in one direction only.

A unit that reaches up (a record reader that includes the session, the
platform that includes anything of the program) makes the layers a tangle
again; this test names the include that does.
"""

import pathlib
import re

ROOT = pathlib.Path(__file__).resolve().parents[2]
AGENT = ROOT / "agent"

# What each folder may include besides itself.
ALLOWED = {
    "platform": set(),
    "records": {"platform"},
    "section": {"platform", "records"},
    "settings": {"platform", "records"},
    "session": {"platform", "records", "settings"},
    "run": {"platform", "records", "section", "session", "settings"},
}

INCLUDE = re.compile(r'^\s*#\s*include\s+"agent/([a-z_]+)/', re.MULTILINE)


def upward_includes():
    found = []
    for path in sorted(AGENT.rglob("*")):
        if path.suffix not in (".h", ".cpp") or path.parent == AGENT:
            continue
        folder = path.relative_to(AGENT).parts[0]
        for target in INCLUDE.findall(path.read_text(encoding="utf-8")):
            if target != folder and target not in ALLOWED.get(folder, set()):
                found.append(f"{path.relative_to(ROOT)} includes agent/{target}/")
    return found


def test_every_folder_is_known():
    folders = {p.name for p in AGENT.iterdir() if p.is_dir()}
    assert folders == set(ALLOWED), folders ^ set(ALLOWED)


def test_includes_run_one_way():
    assert upward_includes() == []


def test_an_upward_include_is_named(tmp_path, monkeypatch):
    fake = tmp_path / "agent"
    (fake / "records").mkdir(parents=True)
    (fake / "records" / "reader.cpp").write_text('#include "agent/session/session.h"\n')
    monkeypatch.setattr(__import__(__name__), "AGENT", fake)
    monkeypatch.setattr(__import__(__name__), "ROOT", tmp_path)
    assert upward_includes() == ["agent/records/reader.cpp includes agent/session/"]
