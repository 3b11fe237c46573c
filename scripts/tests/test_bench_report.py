"""The table of scripts/bench, from hyperfine's and Google Benchmark's JSON."""

import json
import math
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

SCRIPTS = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(SCRIPTS))
import bench_report  # noqa: E402

DATA = Path(__file__).resolve().parent / "data" / "bench"

# Per measured name: wall ms, CPU ms (user + system), peak RSS KiB.
RUNS = {
    "demo.agent": (37, 34, 14355),
    "demo.floor": (43, 42, 12988),
    "large.agent": (253, 226, 49609),
    "large.floor": (86, 73, 12900),
    "x1.agent": (36, 34, 14355),
    "x1.floor": (38, 37, 13000),
    "x10.agent": (40, 38, 14500),
    "x10.floor": (38, 37, 12900),
    "x100.agent": (80, 73, 19350),
    "x100.floor": (45, 43, 13000),
    "demo.bundle": (63, 59, 15000),
    "demo.naive": (155, 152, 15000),
    "demo.shared": (62, 59.6, 15000),
    "large.bundle": (262, 239, 51000),
    "large.naive": (241, 183, 15000),
    "large.shared": (101, 88, 15000),
    "special.program": (60, 58, 15000),
    "special.launcher": (110, 103, 20000),
    "special.launcher_s": (115, 108, 19000),
}
SIZES = {
    "demo": (45000, 3000),
    "large": (24300000, 3500000),
    "x1": (46000, 3000),
    "x10": (355000, 30000),
    "x100": (3500000, 300000),
}


def write_run(runs_dir, name, round_, wall_ms, cpu_ms):
    """One hyperfine export of one run, shaped as hyperfine writes it."""
    export = json.loads((DATA / "hyperfine_run.json").read_text(encoding="utf-8"))
    result = export["results"][0]
    result.update(mean=wall_ms / 1000, median=wall_ms / 1000, times=[wall_ms / 1000])
    result.update(user=cpu_ms / 1000 * 0.75, system=cpu_ms / 1000 * 0.25)
    (runs_dir / f"{name}.{round_}.json").write_text(json.dumps(export), encoding="utf-8")


@pytest.fixture(name="work")
def fixture_work(tmp_path):
    """A measured directory as scripts/bench leaves it, one run per name."""
    runs = tmp_path / "runs"
    runs.mkdir()
    for name, (wall, cpu, rss) in RUNS.items():
        write_run(runs, name, 1, wall, cpu)
        (runs / f"{name}.rss").write_text(f"{rss}\n", encoding="utf-8")
    (tmp_path / "sizes").write_text(
        "".join(f"{s}.counter {c}\n{s}.status {t}\n" for s, (c, t) in SIZES.items()),
        encoding="utf-8",
    )
    shutil.copy(DATA / "gbench.json", tmp_path)
    shutil.copy(DATA / "gbench-warm.json", tmp_path)
    return tmp_path


def test_figures_are_medians_over_the_runs(tmp_path):
    runs = tmp_path / "runs"
    runs.mkdir()
    for round_, (wall, cpu) in enumerate([(40, 30), (10, 50), (20, 10)], start=1):
        write_run(runs, "special.launcher_s", round_, wall, cpu)
    (runs / "special.launcher_s.rss").write_text("300\n100\n400\n200\n", encoding="utf-8")
    (tmp_path / "sizes").write_text("demo.counter 45000\n", encoding="utf-8")
    fig = bench_report.load_figures(tmp_path)
    assert fig["special.launcher_s.wall"] == pytest.approx(20)
    assert fig["special.launcher_s.cpu"] == pytest.approx(30)
    # An even count: the mean of the middle two.
    assert fig["special.launcher_s.rss"] == pytest.approx(250)
    assert fig["demo.counter"] == 45000


def test_google_benchmark_medians_in_ms():
    found = bench_report.load_gbench(DATA)
    assert found["BM_DecodeCounter/demo"] == (362, 0.124)  # µs, median not mean
    assert found["BM_DecodeAndFormat/x10"] == (350, 1.1)  # ns
    assert found["BM_DecodeAndFormat/large"] == (339, 82.0)  # ms
    assert found["BM_DecodeAndFormat/large-warm"] == (340, 81.0)


@pytest.mark.parametrize(
    "format_, value, text",
    [
        (bench_report.fmt_ms, 0.124, "124 µs"),
        (bench_report.fmt_ms, 2.5, "2.5 ms"),
        (bench_report.fmt_ms, -2.5, "-2.5 ms"),
        (bench_report.fmt_ms, 30.4, "30 ms"),
        (bench_report.fmt_diff_ms, 0.837, "+837 µs"),
        (bench_report.fmt_diff_ms, -3, "-3.0 ms"),
        (bench_report.fmt_diff_ms, 153, "+153 ms"),
        (bench_report.fmt_rss, 14355, "14.7 MB"),
        (bench_report.fmt_size, 3000, "3 kB"),
        (bench_report.fmt_size, 24300000, "24.3 MB"),
    ],
)
def test_formats(format_, value, text):
    assert format_(value) == text


@pytest.mark.parametrize(
    "a, b, agree",
    [(3.0, 2.9, True), (3.0, 2.0, False), (2.0, 3.0, False), (0.0, 1.0, False), (-1.0, -1.2, False)],
)
def test_within_one_and_a_half(a, b, agree):
    assert bench_report.within(a, b) is agree


def report_lines(work):
    result = subprocess.run(
        [sys.executable, str(SCRIPTS / "bench_report.py"), str(work), "--runs", "11",
         "--agent", "/opt/agent", "--bundle", str(DATA / "bundle.pem")],
        capture_output=True, text=True, check=True,
    )
    return result.stdout.splitlines()


def test_the_table(work):
    lines = report_lines(work)
    assert lines[0] == ""
    assert lines[1].startswith("Machine: ") and lines[1].endswith(". Medians of 11 runs.")
    assert lines[2:4] == ["Agent: /opt/agent", ""]
    table = lines[4:]
    assert [line.split(" | ")[0] for line in table] == (
        ["| Measure", "| ---"]
        + ["| CPU time (user+sys), whole run", "| Wall time, whole run", "| Peak RSS, whole run"] * 2
        + ["| CPU time (user+sys), whole run, system bundle (2 CAs) + test CA"] * 2
        + ["| Wall time, whole run, system bundle + test CA"]
        + ["| CPU time (user+sys), whole run, system bundle (2 CAs) + test CA"] * 2
        + ["| Wall time, whole run, system bundle + test CA"]
        + ["| CPU time (user+sys), whole run, special agent: the program, -cafile system bundle"
           " + test CA"]
        + [f"| CPU time (user+sys), whole run, special agent: its launcher ({p}) and the program"
           for p in ("python3", "python3 -S")]
        + [f"| {t} (in process)" for t in ("Decode counter reply", "Decode status reply",
                                           "Format section", "Decode all three replies, format")] * 3
        + ["| Growth: CPU time, whole run", "| Growth: peak RSS, whole run"] * 4
        + ["| Growth: decode and format (in process)"] * 4
        + ["| Growth: linear"]
    )
    for expected in [
        "| CPU time (user+sys), whole run | demo (counter 45 kB, status 3 kB) | 34 ms | 42 ms"
        " | 0.81x | <= 1.15x floor | met |",
        "| Wall time, whole run | demo | 37 ms | 43 ms | 0.86x |  |  |",
        "| CPU time (user+sys), whole run | large (counter 24.3 MB, status 3.5 MB) | 226 ms"
        " | 73 ms | +153 ms | <= +200 ms | met |",
        "| Peak RSS, whole run | large | 50.8 MB | 13.2 MB | 2.09x largest reply"
        " | <= 3x largest reply = 72.9 MB | met |",
        "| CPU time (user+sys), whole run, system bundle (2 CAs) + test CA | demo | 59 ms"
        " | naive libcurl: 152 ms | 0.39x | <= 0.45x naive floor | met |",
        "| CPU time (user+sys), whole run, system bundle (2 CAs) + test CA | demo | 59 ms"
        " | shared libcurl: 60 ms | 0.99x | <= 1.15x shared floor | met |",
        "| CPU time (user+sys), whole run, system bundle (2 CAs) + test CA | large | 239 ms"
        " | shared libcurl: 88 ms | 2.72x |  |  |",
        "| Wall time, whole run, system bundle + test CA | large | 262 ms"
        " | naive 241 ms, shared 101 ms |  |  |  |",
        "| CPU time (user+sys), whole run, special agent: the program, -cafile system bundle"
        " + test CA | demo | 58 ms | shared libcurl: 60 ms | 0.97x | <= 1.15x shared floor | met |",
        "| CPU time (user+sys), whole run, special agent: its launcher (python3 -S) and the program"
        " | demo | 108 ms | shared libcurl: 60 ms | 1.81x; launcher +50 ms |  |  |",
        "| Decode counter reply (in process) | demo | 362 MB/s |  | 124 µs CPU each |  |  |",
        "| Format section (in process) | large, memory already touched | 819 MB/s |  | 1.1 ms"
        " CPU each |  |  |",
        "| Growth: CPU time, whole run | 1x the demo (replies 49 kB) | 34 ms | 37 ms | -3.0 ms |  |  |",
        "| Growth: peak RSS, whole run | 1x the demo | 14.7 MB | 13.3 MB |  |  |  |",
        "| Growth: CPU time, whole run | 10x the demo (replies 385 kB) | 38 ms | 37 ms"
        " | +1.0 ms; 11.9 ms per added reply MB |  |  |",
        "| Growth: peak RSS, whole run | large | 50.8 MB | 13.2 MB"
        " | 1.30 bytes per added reply byte |  |  |",
        "| Growth: decode and format (in process) | 10x the demo (replies 385 kB) | 1.1 ms"
        " |  | 2.9 ms per reply MB |  |  |",
        "| Growth: linear | 100x and large |  |  | CPU 3.0 and 2.9 ms per reply MB (in process);"
        " RSS 1.36 and 1.30 bytes per added byte | agree within 1.5x | met |",
    ]:
        assert expected in table


@pytest.mark.parametrize(
    "name, wall, cpu, rss, row_start, verdict",
    [
        # Just over 1.15x the floor's CPU time.
        ("demo.agent", 37, 48.4, 14355, "| CPU time (user+sys), whole run | demo ", "**missed**"),
        # Just under it.
        ("demo.agent", 37, 48.2, 14355, "| CPU time (user+sys), whole run | demo ", "met"),
        ("large.agent", 253, 273.1, 49609, "| CPU time (user+sys), whole run | large ", "**missed**"),
        # 3x the largest reply (24.3 MB) is 71191.4 KiB.
        ("large.agent", 253, 226, 71192, "| Peak RSS, whole run | large ", "**missed**"),
        ("demo.bundle", 63, 68.5, 15000, "| CPU time (user+sys), whole run, system bundle (2 CAs)"
         " + test CA | demo | 68 ms | naive", "**missed**"),
        ("special.program", 60, 68.6, 15000, "| CPU time (user+sys), whole run, special agent:"
         " the program", "**missed**"),
        # RSS growing faster at 100x than in the large scenario: not linear.
        ("x100.agent", 80, 73, 30000, "| Growth: linear", "**missed**"),
    ],
)
def test_missed_targets(work, name, wall, cpu, rss, row_start, verdict):
    write_run(work / "runs", name, 1, wall, cpu)
    (work / "runs" / f"{name}.rss").write_text(f"{rss}\n", encoding="utf-8")
    rows = [line for line in report_lines(work) if line.startswith(row_start)]
    assert len(rows) == 1
    assert rows[0].endswith(f" | {verdict} |")


def test_no_runs_make_no_figure(tmp_path):
    (tmp_path / "runs").mkdir()
    (tmp_path / "runs" / "demo.agent.rss").write_text("", encoding="utf-8")
    (tmp_path / "sizes").write_text("", encoding="utf-8")
    assert math.isnan(bench_report.load_figures(tmp_path)["demo.agent.rss"])
