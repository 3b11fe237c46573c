#!/usr/bin/env python3
"""Runs unittest discovery and writes its results as a JUnit XML report.

For interpreters without pytest (scripts/test's stage against Checkmk's real
API runs under the interpreter those modules need). Standard library only.

Usage: unittest_junit.py REPORT [START-DIR]   (START-DIR default: .)
Exit status: 0 when every test passed, 5 when none ran, 1 otherwise.
"""

import os
import sys
import time
import unittest
import xml.etree.ElementTree as ET

# Run as a file, this folder comes first on sys.path; the tests' own modules
# must not meet scripts/ there.
if sys.path and os.path.abspath(sys.path[0]) == os.path.dirname(os.path.abspath(__file__)):
    del sys.path[0]


class JUnitResult(unittest.TextTestResult):
    """A text result that also keeps every outcome for the report."""

    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self.cases = []  # (class, name, outcome or None, message, detail, seconds)
        self._started = {}

    def startTest(self, test):
        self._started[test.id()] = time.monotonic()
        super().startTest(test)

    def _note(self, test, outcome, message="", detail="", subtest=None):
        seconds = time.monotonic() - self._started.get(test.id(), time.monotonic())
        classname, _, name = test.id().rpartition(".")
        if subtest is not None:  # its id is the test's and the subtest's values
            name += subtest.id()[len(test.id()) :]
        self.cases.append((classname, name, outcome, message, detail, seconds))

    def addSuccess(self, test):
        super().addSuccess(test)
        self._note(test, None)

    def addFailure(self, test, err):
        super().addFailure(test, err)
        self._note(test, "failure", str(err[1]), self._exc_info_to_string(err, test))

    def addError(self, test, err):
        super().addError(test, err)
        self._note(test, "error", str(err[1]), self._exc_info_to_string(err, test))

    def addSubTest(self, test, subtest, err):
        super().addSubTest(test, subtest, err)
        if err is not None:
            failed = issubclass(err[0], test.failureException)
            self._note(
                test,
                "failure" if failed else "error",
                str(err[1]),
                self._exc_info_to_string(err, test),
                subtest,
            )

    def addSkip(self, test, reason):
        super().addSkip(test, reason)
        self._note(test, "skipped", reason)

    def addExpectedFailure(self, test, err):
        # unittest counts an expected failure as a success.
        super().addExpectedFailure(test, err)
        self._note(test, None)

    def addUnexpectedSuccess(self, test):
        super().addUnexpectedSuccess(test)
        self._note(test, "failure", "unexpected success")


def report_tree(cases):
    suite = ET.Element("testsuite", name="unittest")
    totals = {"failure": 0, "error": 0, "skipped": 0}
    for classname, name, outcome, message, detail, seconds in cases:
        case = ET.SubElement(
            suite, "testcase", classname=classname, name=name, time=f"{seconds:.3f}"
        )
        if outcome is not None:
            totals[outcome] += 1
            ET.SubElement(case, outcome, message=message).text = detail
    suite.set("tests", str(len(cases)))
    suite.set("failures", str(totals["failure"]))
    suite.set("errors", str(totals["error"]))
    suite.set("skipped", str(totals["skipped"]))
    root = ET.Element("testsuites")
    root.append(suite)
    return ET.ElementTree(root)


def main(argv):
    if len(argv) not in (2, 3):
        print("usage: unittest_junit.py REPORT [START-DIR]", file=sys.stderr)
        return 2
    report = os.path.abspath(argv[1])
    start = argv[2] if len(argv) == 3 else "."
    tests = unittest.TestLoader().discover(start, top_level_dir=start)
    runner = unittest.TextTestRunner(resultclass=JUnitResult, verbosity=1)
    result = runner.run(tests)
    report_tree(result.cases).write(report, encoding="utf-8", xml_declaration=True)
    if result.testsRun == 0:
        return 5
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
