"""The summary of scripts/test, counted from JUnit reports."""

import subprocess
import sys
from pathlib import Path

import pytest

SCRIPTS = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(SCRIPTS))
import test_summary  # noqa: E402

JUNIT = Path(__file__).resolve().parent / "data" / "junit"


@pytest.mark.parametrize(
    "report, status, note, expected",
    [
        # ctest: a GTEST_SKIP (skip expression) and a skip exit code are skips;
        # a test whose program is missing is written <skipped> but failed.
        ("ctest_mixed.xml", "8", "", (1, 2, 2, "")),
        ("ctest_passed.xml", "0", "", (2, 0, 1, "")),
        # The runner failed but its report shows nothing failed.
        ("ctest_passed.xml", "8", "", (2, 1, 1, "exit 8")),
        # pytest: failures, setup errors and collection errors fail; skips
        # and expected failures are skipped.
        ("pytest_mixed.xml", "1", "", (2, 3, 2, "")),
        # pytest's exit 5: it collected nothing.
        ("empty.xml", "5", "", (0, 1, 0, "no tests in the report, exit 5")),
        ("empty.xml", "0", "", (0, 1, 0, "no tests in the report, exit 0")),
        ("no_such_report.xml", "0", "", (0, 1, 0, "no report, exit 0")),
        ("cut_short.xml", "2", "", (0, 1, 0, "unreadable report, exit 2")),
        # The runner never ran: the note says why.
        ("no_such_report.xml", "-", "build failed", (0, 1, 0, "build failed")),
    ],
)
def test_stage_counts(report, status, note, expected):
    counts, got_note = test_summary.stage_counts(str(JUNIT / report), status, note)
    assert (counts.passed, counts.failed, counts.skipped, got_note) == expected


def stage_list(tmp_path, *rows):
    path = tmp_path / "stages"
    path.write_text("".join("\t".join(row) + "\n" for row in rows), encoding="utf-8")
    return path


def run_summary(path):
    return subprocess.run(
        [sys.executable, str(SCRIPTS / "test_summary.py"), str(path)],
        capture_output=True,
        text=True,
        check=False,
    )


def test_summary_lines_and_totals(tmp_path):
    stages = stage_list(
        tmp_path,
        ("plain suite", str(JUNIT / "ctest_passed.xml"), "0"),
        ("sanitized suite", str(tmp_path / "none.xml"), "-", "build failed"),
        ("Python tests", str(JUNIT / "pytest_mixed.xml"), "1"),
        ("Python, real API", "", "skip", "CMK_REAL_API not set"),
    )
    result = run_summary(stages)
    assert result.stdout.splitlines() == [
        "  plain suite           2 passed, 0 failed, 1 skipped",
        "  sanitized suite       0 passed, 1 failed, 0 skipped (build failed)",
        "  Python tests          2 passed, 3 failed, 2 skipped",
        "  Python, real API skipped (CMK_REAL_API not set)",
        "4 passed, 4 failed, 3 skipped",
    ]
    assert result.returncode == 1


def test_summary_exits_zero_when_nothing_failed(tmp_path):
    stages = stage_list(
        tmp_path,
        ("plain suite", str(JUNIT / "ctest_passed.xml"), "0"),
        ("script tests", str(JUNIT / "ctest_passed.xml"), "0"),
    )
    result = run_summary(stages)
    assert result.stdout.splitlines()[-1] == "4 passed, 0 failed, 2 skipped"
    assert result.returncode == 0
