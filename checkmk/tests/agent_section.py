"""Sections from the real agent: starts the test gatekeeper of the C++ build
and runs tallowbright_suite_agent against it, as scripts/demo does.

The build directory is $AGENT_BUILD_DIR, by default <repo>/build. A missing
program is an error, not a reason to skip: the two halves must be tested
together.
"""

from __future__ import annotations

import base64
import contextlib
import json
import os
import re
import socket
import subprocess
import tempfile
import time
from collections.abc import Iterator
from dataclasses import dataclass
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
HEADER = "<<<tallowbright_suite_v2:sep(124)>>>"


def build_dir() -> Path:
    return Path(os.environ.get("AGENT_BUILD_DIR", REPO / "build"))


def _program(relative: str) -> Path:
    path = build_dir() / relative
    if not os.access(path, os.X_OK):
        raise FileNotFoundError(f"{path} is missing: build the agent and tests first (AGENT_BUILD_DIR)")
    return path


def agent_program() -> Path:
    return _program("tallowbright_suite_agent")


@dataclass
class Run:
    status: int
    stdout: bytes
    stderr: bytes


def _environment(state: str) -> dict[str, str]:
    env = dict(os.environ, SSL_CERT_FILE=str(Path(state, "ca.pem")))
    for proxy in ("http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"):
        env.pop(proxy, None)
    return env


def _run_program(port: str, password: str, env: dict[str, str]) -> Run:
    secret = base64.b64encode(password.encode()).decode()
    done = subprocess.run(
        [str(agent_program()), "-url", "localhost", "-port", port, "-u", "admin", "-p", secret],
        env=env,
        capture_output=True,
        timeout=60,
    )
    return Run(done.returncode, done.stdout, done.stderr)


def free_port() -> str:
    """A loopback port nothing listens on: a connection there is refused."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return str(s.getsockname()[1])


@contextlib.contextmanager
def serving(args: list[str], state: str) -> Iterator[int]:
    """Runs the test gatekeeper `args` (with `--state-dir state`) until the
    block ends; yields the port it listens on once it has written it."""
    server = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    try:
        port_file = Path(state, "port")
        deadline = time.monotonic() + 20
        while not (port_file.exists() and port_file.read_text().strip()):
            if server.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError(f"test gatekeeper did not start: {server.stderr.read().decode()}")
            time.sleep(0.05)
        yield int(port_file.read_text())
    finally:
        server.terminate()
        server.wait(timeout=20)


def run_agent_raw(
    replies: dict[str, object] | None = None,
    gatekeeper_args: tuple[str, ...] = (),
    password: str = "demo-password",
    refused: bool = False,
) -> Run:
    """One agent run against the demo gatekeeper, whatever its outcome.

    `replies` maps "systemcounter", "serverstatus" or "systeminfo" to a JSON
    value served instead of the demo's reply of that name; `gatekeeper_args`
    go to the gatekeeper as they are (e.g. ("--password", "other")); with
    `refused` the agent is sent to a port where every connection is refused.
    """
    gatekeeper = _program("tests/test_gatekeeper")
    with tempfile.TemporaryDirectory(prefix="tbs-checkmk-") as state:
        args = [str(gatekeeper), "--scenario", "demo", "--state-dir", state, *gatekeeper_args]
        if replies:
            replies_dir = Path(state, "replies")
            replies_dir.mkdir()
            for name, body in replies.items():
                data = body if isinstance(body, bytes) else json.dumps(body).encode("utf-8")
                Path(replies_dir, f"{name}.json").write_bytes(data)
            args += ["--replies", str(replies_dir)]
        with serving(args, state) as listening:
            port = free_port() if refused else str(listening)
            return _run_program(port, password, _environment(state))


def run_agent(replies: dict[str, object] | None = None) -> str:
    """Standard output of one good agent run against the demo gatekeeper."""
    run = run_agent_raw(replies)
    if run.status != 0:
        raise RuntimeError(f"agent exit status {run.status}: {run.stderr.decode()}")
    return run.stdout.decode("utf-8")


def decode_line(line: bytes) -> str:
    """One output line as Checkmk decodes it: UTF-8, else Latin-1."""
    try:
        return line.decode("utf-8")
    except UnicodeDecodeError:
        return line.decode("latin-1")


def tables(output: bytes) -> dict[str, list[list[str]]]:
    """Every section of an agent output by name, its lines split at "|"."""
    result: dict[str, list[list[str]]] = {}
    current: list[list[str]] | None = None
    for raw in output.split(b"\n"):
        line = decode_line(raw)
        match = re.fullmatch(r"<<<([a-z0-9_]+)(:sep\(124\))?>>>", line)
        if match:
            current = result.setdefault(match.group(1), [])
        elif current is not None and line:
            current.append(line.split("|"))
    return result


def string_table(output: str) -> list[list[str]]:
    """The lines of our section split at "|", as Checkmk hands them over."""
    lines = output.split("\n")
    if lines[0] != HEADER:
        raise ValueError(f"output does not open with the section header: {lines[0]!r}")
    table = []
    for line in lines[1:]:
        if line.startswith("<<<"):
            break
        if line:
            table.append(line.split("|"))
    return table


_demo_output: str | None = None


def demo_output() -> str:
    """The demo scenario's section, run once per test process."""
    global _demo_output
    if _demo_output is None:
        _demo_output = run_agent()
    return _demo_output


def days_until(expiry: str) -> int:
    """Whole days from now to midnight UTC of YYYYMMDD, truncated toward zero."""
    import datetime

    day = datetime.datetime.strptime(expiry, "%Y%m%d").replace(tzinfo=datetime.timezone.utc)
    seconds = (day - datetime.datetime.now(datetime.timezone.utc)).total_seconds()
    return int(seconds / 86400)
