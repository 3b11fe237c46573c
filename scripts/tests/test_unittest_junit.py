"""The JUnit report of the unittest runner, read back by the summary."""

import subprocess
import sys
import xml.etree.ElementTree as ET
from pathlib import Path

SCRIPTS = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(SCRIPTS))
import test_summary  # noqa: E402

CASES = Path(__file__).resolve().parent / "data" / "unittest_cases"


def run_runner(tmp_path, start):
    report = tmp_path / "report.xml"
    result = subprocess.run(
        [sys.executable, str(SCRIPTS / "unittest_junit.py"), str(report), str(start)],
        capture_output=True,
        text=True,
        check=False,
    )
    return result, report


def test_every_outcome_lands_in_the_report(tmp_path):
    result, report = run_runner(tmp_path, CASES)
    assert result.returncode == 1
    outcomes = {
        case.get("name"): [child.tag for child in case]
        for case in ET.parse(report).getroot().iter("testcase")
    }
    assert outcomes["test_passes"] == []
    assert outcomes["test_expected_failure"] == []
    assert outcomes["test_fails"] == ["failure"]
    assert outcomes["test_errors"] == ["error"]
    assert outcomes["test_skips"] == ["skipped"]
    assert outcomes["test_unexpected_success"] == ["failure"]
    assert outcomes["test_one_subtest_fails (value=2)"] == ["failure"]
    assert "test_one_subtest_fails" not in outcomes  # not a pass beside its failed subtest
    counts, problem = test_summary.read_report(report)
    assert problem is None
    # Failed: fails, errors, unexpected success, the failing subtest, the
    # class set-up and the module that does not import.
    assert (counts.passed, counts.failed, counts.skipped) == (2, 6, 1)


def test_no_tests_exits_5_with_an_empty_report(tmp_path):
    empty = tmp_path / "empty"
    empty.mkdir()
    result, report = run_runner(tmp_path, empty)
    assert result.returncode == 5
    counts, _ = test_summary.stage_counts(str(report), str(result.returncode))
    assert (counts.passed, counts.failed, counts.skipped) == (0, 1, 0)


def test_all_passing_exits_0(tmp_path):
    start = tmp_path / "passing"
    start.mkdir()
    (start / "test_fine.py").write_text(
        "import unittest\n\n"
        "class Fine(unittest.TestCase):\n"
        "    def test_one(self):\n        pass\n\n"
        "    def test_two(self):\n        pass\n",
        encoding="utf-8",
    )
    result, report = run_runner(tmp_path, start)
    assert result.returncode == 0
    counts, note = test_summary.stage_counts(str(report), str(result.returncode))
    assert (counts.passed, counts.failed, counts.skipped, note) == (2, 0, 0, "")
