"""scripts/test's stages hand the summary their report and their runner's status."""

import subprocess
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parent.parent.parent


def stub(bin_dir, name, body):
    path = bin_dir / name
    path.write_text("#!/bin/sh\n" + body + "\n", encoding="utf-8")
    path.chmod(0o755)


def run_stage(tmp_path, call, cmake_status, ctest_status=0):
    """Sources scripts/test with stand-ins for cmake and ctest, runs CALL and
    returns the stage list it wrote and the arguments ctest got."""
    bin_dir = tmp_path / "bin"
    bin_dir.mkdir()
    stub(bin_dir, "cmake", f"exit {cmake_status}")
    stub(bin_dir, "ctest", f'echo "$@" > "{tmp_path}/ctest.args"\nexit {ctest_status}')
    logs = tmp_path / "logs"
    logs.mkdir()
    subprocess.run(
        ["bash", "-c", f'source scripts/test; logs="$1"; PATH="$2:$PATH"; {call}', "-",
         str(logs), str(bin_dir)],
        cwd=ROOT, check=True, capture_output=True,
    )
    args_file = tmp_path / "ctest.args"
    args = args_file.read_text(encoding="utf-8").split() if args_file.exists() else None
    return (logs / "stages").read_text(encoding="utf-8"), args, logs


@pytest.mark.parametrize("preset", ["plain", "sanitize"])
def test_suite_stage_passes_ctest_status_and_report(tmp_path, preset):
    stages, args, logs = run_stage(tmp_path, f'run_suite "the suite" {preset}', 0, ctest_status=8)
    report = f"{logs}/{preset}.xml"
    assert stages == f"the suite\t{report}\t8\t\n"
    assert args[:2] == ["--preset", preset]
    assert args[args.index("--output-junit") + 1] == report


def test_failed_build_runs_no_ctest(tmp_path):
    stages, args, logs = run_stage(tmp_path, 'run_suite "the suite" plain', 1)
    assert stages == f"the suite\t{logs}/plain.xml\t-\tbuild failed\n"
    assert args is None
