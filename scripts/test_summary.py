#!/usr/bin/env python3
"""The closing summary of scripts/test, counted from the runners' JUnit reports.

Reads a stage list, one stage a line, fields separated by tabs:

    NAME  REPORT  STATUS  [NOTE]

REPORT is the JUnit XML file the stage's runner wrote; STATUS is the runner's
exit status, "-" when the runner never ran (NOTE says why, e.g. "build failed")
or "skip" for a stage left out on purpose (NOTE says why). Prints one line per
stage and then "N passed, M failed, K skipped"; exits 1 when anything failed.

A stage counts one failure more when its report is missing or unreadable, holds
no test case, or when its runner exited non-zero while the report shows nothing
failed: a runner that stops early must not pass for a clean run.
"""

import sys
import xml.etree.ElementTree as ET
from dataclasses import dataclass

# ctest writes a test that never started (its program missing, a fixture
# failed) as <skipped> with status="notrun" although it counts it as failed;
# only these messages mark a test that ran and skipped itself.
CTEST_OWN_SKIPS = ("SKIP_REGULAR_EXPRESSION_MATCHED", "SKIP_RETURN_CODE")


@dataclass
class Counts:
    passed: int = 0
    failed: int = 0
    skipped: int = 0


def case_outcome(case):
    """'passed', 'failed' or 'skipped' for one <testcase> element."""
    if case.find("failure") is not None or case.find("error") is not None:
        return "failed"
    skip = case.find("skipped")
    if skip is not None:
        if case.get("status") == "notrun" and not skip.get("message", "").startswith(
            CTEST_OWN_SKIPS
        ):
            return "failed"
        return "skipped"
    return "passed"


def read_report(path):
    """The counts of one JUnit file, or None and the reason it cannot be read."""
    try:
        root = ET.parse(path).getroot()
    except FileNotFoundError:
        return None, "no report"
    except (OSError, ET.ParseError):
        return None, "unreadable report"
    counts = Counts()
    for case in root.iter("testcase"):
        outcome = case_outcome(case)
        setattr(counts, outcome, getattr(counts, outcome) + 1)
    return counts, None


def stage_counts(report, status, note=""):
    """The counts of one stage and the note its summary line carries."""
    if status == "-":
        return Counts(failed=1), note or "did not run"
    exit_status = int(status)
    counts, problem = read_report(report)
    if counts is None:
        return Counts(failed=1), f"{problem}, exit {exit_status}"
    if counts.passed + counts.failed + counts.skipped == 0:
        counts.failed = 1
        return counts, f"no tests in the report, exit {exit_status}"
    if exit_status != 0 and counts.failed == 0:
        counts.failed = 1
        return counts, f"exit {exit_status}"
    return counts, note


def stage_line(name, counts, note):
    line = (
        f"  {name:<16} {counts.passed:6d} passed, {counts.failed} failed,"
        f" {counts.skipped} skipped"
    )
    return f"{line} ({note})" if note else line


def summarize(stage_lines):
    """The summary's lines and whether every stage passed."""
    total = Counts()
    lines = []
    for raw in stage_lines:
        raw = raw.rstrip("\n")
        if not raw:
            continue
        name, report, status, *rest = raw.split("\t")
        note = rest[0] if rest else ""
        if status == "skip":
            lines.append(f"  {name:<16} skipped ({note})" if note else f"  {name:<16} skipped")
            continue
        counts, note = stage_counts(report, status, note)
        total.passed += counts.passed
        total.failed += counts.failed
        total.skipped += counts.skipped
        lines.append(stage_line(name, counts, note))
    lines.append(f"{total.passed} passed, {total.failed} failed, {total.skipped} skipped")
    return lines, total.failed == 0


def main(argv):
    if len(argv) != 2:
        print("usage: test_summary.py STAGE-LIST", file=sys.stderr)
        return 2
    with open(argv[1], encoding="utf-8") as stages:
        lines, ok = summarize(stages)
    print("\n".join(lines))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
