#!/usr/bin/env python3
"""Times the Checkmk side on the large scenario: parsing the section and one
check cycle (discovery and check of every service), as a site would run them,
through the plug-in family loaded by the tests' site loader.

    bench/checkmk_bench.py [--build DIR] [--runs N]

DIR holds tallowbright_suite_agent and tests/test_gatekeeper (default
$AGENT_BUILD_DIR, else build). Prints one markdown table of medians.
"""

from __future__ import annotations

import argparse
import base64
import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(REPO / "checkmk" / "tests"))

import agent_section  # noqa: E402
import plugin_site  # noqa: E402


def large_output(build: Path) -> bytes:
    with tempfile.TemporaryDirectory(prefix="tbs-bench-") as state:
        server = subprocess.Popen(
            [str(build / "tests" / "test_gatekeeper"), "--scenario", "large", "--state-dir", state],
            stdout=subprocess.DEVNULL,
        )
        try:
            port_file = Path(state, "port")
            deadline = time.monotonic() + 60
            while not (port_file.exists() and port_file.read_text().strip()):
                if server.poll() is not None or time.monotonic() > deadline:
                    raise SystemExit("test gatekeeper did not start")
                time.sleep(0.05)
            secret = base64.b64encode(b"demo-password").decode()
            done = subprocess.run(
                [str(build / "tallowbright_suite_agent"), "-url", "localhost", "-port", port_file.read_text().strip(),
                 "-u", "admin", "-p", secret],
                env=dict(os.environ, SSL_CERT_FILE=str(Path(state, "ca.pem"))),
                capture_output=True,
                timeout=300,
            )
        finally:
            server.terminate()
            server.wait(timeout=30)
    if done.returncode != 0:
        raise SystemExit(f"agent failed: {done.stderr.decode()}")
    return done.stdout


def median_ms(run, runs: int) -> float:
    times = []
    for _ in range(runs):
        start = time.process_time()
        run()
        times.append((time.process_time() - start) * 1000)
    return statistics.median(times)


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", type=Path, default=Path(os.environ.get("AGENT_BUILD_DIR", REPO / "build")))
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()

    output = large_output(args.build)
    tables = agent_section.tables(output)
    site = plugin_site.load_site()
    parse = site.sections["tallowbright_suite_v2"].parse_function
    main_table = tables["tallowbright_suite_v2"]
    section = parse(main_table)
    services = plugin_site.run_services(site, tables)

    parse_ms = median_ms(lambda: parse(main_table), args.runs)
    cycle_ms = median_ms(lambda: plugin_site.run_services(site, tables), args.runs)
    print(f"Section: {len(output) / 1e6:.1f} MB, {len(main_table)} lines, "
          f"{len(section.components)} components, {len(services)} services")
    print()
    print("| Measure (CPU time, median of %d) | Large scenario |" % args.runs)
    print("| --- | ---: |")
    print(f"| Parse the section | {parse_ms:.0f} ms |")
    print(f"| One check cycle: parse, discover and check every service | {cycle_ms:.0f} ms |")


if __name__ == "__main__":
    main()
