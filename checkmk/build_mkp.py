#!/usr/bin/env python3
"""Builds the Checkmk extension package (MKP) of tallowbright_suite.

Standard library only, no Checkmk site needed:

    checkmk/build_mkp.py --agent build/tallowbright_suite_agent --version 1.0.0 --out out

An MKP is a gzip-compressed tar holding the manifest twice ("info", a Python
literal, and "info.json") and one tar per part, each with the part's files
relative to the part's folder in a site.
"""

from __future__ import annotations

import argparse
import gzip
import io
import json
import pprint
import shutil
import subprocess
import sys
import tarfile
import tempfile
from pathlib import Path

NAME = "tallowbright_suite"
HERE = Path(__file__).resolve().parent
SITE_LIB = HERE / "local" / "lib"
PLUGINS_DIR = SITE_LIB / "python3" / "cmk_addons" / "plugins"
AGENTS_DIR = HERE / "local" / "share" / "check_mk" / "agents"
AGENT_PLUGIN = f"plugins/{NAME}_agent"
# The special agent's launcher lies in the agents part, beside the agent
# plug-in it starts: every release's package tool installs that part
# executable, while 2.3's resets the plug-in family (with its libexec/) to 0644.
SPECIAL_AGENT = f"special/agent_{NAME}"
PROGRAMS = frozenset({AGENT_PLUGIN})  # packed stripped
MIN_CHECKMK = "2.3.0"


def _package_files(root: Path, below: Path) -> list[str]:
    """Files under `below`, relative to `root`; caches left by Python are not ours."""
    if not below.is_dir():
        return []
    return sorted(
        p.relative_to(root).as_posix()
        for p in below.rglob("*")
        if p.is_file() and "__pycache__" not in p.parts and p.suffix != ".pyc"
    )


def part_sources(agent: Path) -> dict[str, dict[str, Path]]:
    """Part name -> path inside the part -> file to pack."""
    parts = {
        "cmk_addons_plugins": {
            f: PLUGINS_DIR / f for f in _package_files(PLUGINS_DIR, PLUGINS_DIR / NAME)
        },
        "agents": {
            **{f: AGENTS_DIR / f for f in _package_files(AGENTS_DIR, AGENTS_DIR)},
            AGENT_PLUGIN: agent,
        },
    }
    # The agent bakery's plug-in, where there is one, lives under local/lib/python3/cmk.
    lib = {f: SITE_LIB / f for f in _package_files(SITE_LIB, SITE_LIB / "python3" / "cmk")}
    if lib:
        parts["lib"] = lib
    return parts


def manifest(version: str, files: dict[str, list[str]]) -> dict:
    return {
        "name": NAME,
        "title": "Tallowbright Suite",
        "description": (
            "Monitors a Tallowbright Suite messaging server: its license, every configured "
            "component, the jobs per channel and the server's sessions. Carries the check "
            "plug-ins, rule sets, graphs, the agent plug-in tallowbright_suite_agent, the "
            "special agent that runs the same program on the Checkmk server and, for the "
            "commercial editions, the plug-in's bakery plug-in (APIs v1 and v2) and agent rule.\n"
            "License: GNU General Public License version 2 (GPL-2.0-only)."
        ),
        "version": version,
        "version.packaged": MIN_CHECKMK,
        "version.min_required": MIN_CHECKMK,
        # No end of use: the plug-ins use Checkmk's versioned plug-in APIs,
        # which have no announced end, and Checkmk disables a package whose
        # limit a site reaches. No download address: the package is built
        # from the source tree, see the development guide.
        "version.usable_until": None,
        "author": "The tallowbright_suite_agent developers",
        "download_url": "",
        "files": files,
    }


def _add(tar: tarfile.TarFile, name: str, data: bytes, mode: int) -> None:
    info = tarfile.TarInfo(name)
    info.size = len(data)
    info.mode = mode
    info.mtime = 0  # the same inputs give the same package
    info.uname = info.gname = "root"
    tar.addfile(info, io.BytesIO(data))


def stripped(program: Path) -> bytes:
    """The program without its symbols and debug information, as hosts get it."""
    strip = shutil.which("strip")
    if strip is None:
        raise FileNotFoundError("strip (binutils) is needed to pack the agent program")
    with tempfile.TemporaryDirectory(prefix="build_mkp-") as tmp:
        target = Path(tmp, program.name)
        done = subprocess.run(
            [strip, "--strip-all", "-o", str(target), str(program)], capture_output=True, text=True
        )
        if done.returncode != 0:
            raise OSError(f"strip {program}: {done.stderr.strip()}")
        return target.read_bytes()


def _part_tar(files: dict[str, Path], programs: frozenset[str] = frozenset()) -> bytes:
    buffer = io.BytesIO()
    with tarfile.open(fileobj=buffer, mode="w", format=tarfile.USTAR_FORMAT) as tar:
        for name, source in sorted(files.items()):
            executable = source.stat().st_mode & 0o111
            data = stripped(source) if name in programs else source.read_bytes()
            _add(tar, name, data, 0o755 if executable else 0o644)
    return buffer.getvalue()


def build(agent: Path, version: str, out_dir: Path) -> Path:
    if not agent.is_file():
        raise FileNotFoundError(f"agent program not found: {agent}")
    parts = part_sources(agent)
    info = manifest(version, {part: sorted(files) for part, files in parts.items()})
    out_dir.mkdir(parents=True, exist_ok=True)
    target = out_dir / f"{NAME}-{version}.mkp"
    with open(target, "wb") as raw, gzip.GzipFile(fileobj=raw, mode="wb", mtime=0) as gz:
        with tarfile.open(fileobj=gz, mode="w", format=tarfile.USTAR_FORMAT) as mkp:
            _add(mkp, "info", (pprint.pformat(info) + "\n").encode(), 0o644)
            _add(mkp, "info.json", json.dumps(info).encode(), 0o644)
            for part, files in parts.items():
                _add(mkp, f"{part}.tar", _part_tar(files, PROGRAMS), 0o644)
    return target


def main(argv: list[str]) -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--agent", required=True, type=Path, help="the agent program to pack")
    parser.add_argument("--version", required=True, help="the package version (the project's)")
    parser.add_argument("--out", required=True, type=Path, help="directory for the .mkp")
    args = parser.parse_args(argv)
    try:
        print(build(args.agent, args.version, args.out))
    except OSError as error:
        print(f"build_mkp: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
