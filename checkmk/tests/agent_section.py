"""Sections from the real agent: starts the test gatekeeper of the C++ build
and runs tallowbright_suite_agent against it, as scripts/demo does.

The build directory is $AGENT_BUILD_DIR, by default <repo>/build. A missing
program is an error, not a reason to skip: the two halves must be tested
together.
"""

from __future__ import annotations

import base64
import json
import os
import subprocess
import tempfile
import time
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


def run_agent(replies: dict[str, object] | None = None) -> str:
    """Standard output of one agent run against the demo gatekeeper.

    `replies` maps "systemcounter", "serverstatus" or "systeminfo" to a JSON
    value served instead of the demo's reply of that name.
    """
    gatekeeper = _program("tests/test_gatekeeper")
    agent = agent_program()
    with tempfile.TemporaryDirectory(prefix="tbs-checkmk-") as state:
        args = [str(gatekeeper), "--scenario", "demo", "--state-dir", state]
        if replies:
            replies_dir = Path(state, "replies")
            replies_dir.mkdir()
            for name, body in replies.items():
                Path(replies_dir, f"{name}.json").write_text(json.dumps(body), encoding="utf-8")
            args += ["--replies", str(replies_dir)]
        server = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        try:
            port_file = Path(state, "port")
            deadline = time.monotonic() + 20
            while not (port_file.exists() and port_file.read_text().strip()):
                if server.poll() is not None or time.monotonic() > deadline:
                    raise RuntimeError(f"test gatekeeper did not start: {server.stderr.read().decode()}")
                time.sleep(0.05)
            port = port_file.read_text().strip()
            password = base64.b64encode(b"demo-password").decode()
            env = dict(os.environ, SSL_CERT_FILE=str(Path(state, "ca.pem")))
            for proxy in ("http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"):
                env.pop(proxy, None)
            done = subprocess.run(
                [str(agent), "-url", "localhost", "-port", port, "-u", "admin", "-p", password],
                env=env,
                capture_output=True,
                timeout=60,
            )
            if done.returncode != 0:
                raise RuntimeError(f"agent exit status {done.returncode}: {done.stderr.decode()}")
            return done.stdout.decode("utf-8")
        finally:
            server.terminate()
            server.wait(timeout=20)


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
