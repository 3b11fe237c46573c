#!/usr/bin/env python3
"""The markdown table of scripts/bench, from the measurements it leaves in WORK.

WORK holds:
  runs/NAME.ROUND.json  hyperfine's --export-json of one run of NAME
                        (e.g. demo.agent, large.floor, special.launcher_s)
  runs/NAME.rss         peak RSS of NAME's runs in KiB, one a line
                        (/usr/bin/time -v)
  sizes                 "SCENARIO.counter BYTES" and "SCENARIO.status BYTES"
  gbench.json           Google Benchmark's --benchmark_out (JSON)
  gbench-warm.json      the same for the large replies with freed memory kept

Every figure is the median over the runs; times in ms, RSS in KiB, sizes in
bytes (MB are 10^6 bytes). Standard library only.
"""

import argparse
import json
import os
import statistics
from pathlib import Path

SCENARIOS = ("demo", "large", "x1", "x10", "x100")
BUNDLE_SCENARIOS = ("demo", "large")
GROWTH = ("x1", "x10", "x100", "large")
IN_PROCESS = (
    ("DecodeCounter", "Decode counter reply"),
    ("DecodeStatus", "Decode status reply"),
    ("FormatSection", "Format section"),
    ("DecodeAndFormat", "Decode all three replies, format"),
)
TIME_UNIT_MS = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}


def median(values):
    return statistics.median(values) if values else float("nan")


def load_figures(work):
    """The medians by "NAME.wall", "NAME.cpu" and "NAME.rss", and the sizes."""
    runs = Path(work) / "runs"
    samples = {}
    for path in sorted(runs.glob("*.json")):
        name = path.stem.rsplit(".", 1)[0]
        result = json.loads(path.read_text(encoding="utf-8"))["results"][0]
        wall, cpu = samples.setdefault(name, ([], []))
        wall.append(result["mean"] * 1000)
        cpu.append((result["user"] + result["system"]) * 1000)
    fig = {}
    for name, (wall, cpu) in samples.items():
        fig[f"{name}.wall"] = median(wall)
        fig[f"{name}.cpu"] = median(cpu)
    for path in runs.glob("*.rss"):
        values = [float(line) for line in path.read_text(encoding="utf-8").split()]
        fig[f"{path.stem}.rss"] = median(values)
    for line in (Path(work) / "sizes").read_text(encoding="utf-8").splitlines():
        if line.strip():
            key, value = line.split()
            fig[key] = int(value)
    return fig


def load_gbench(work):
    """In-process medians by benchmark name: (MB/s, CPU ms per iteration).

    The warm run's large benchmarks are named with "large-warm".
    """
    found = {}
    for file, rename in (("gbench.json", None), ("gbench-warm.json", "large-warm")):
        path = Path(work) / file
        if not path.exists():
            continue
        for bench in json.loads(path.read_text(encoding="utf-8"))["benchmarks"]:
            if bench.get("aggregate_name") != "median":
                continue
            name = bench["run_name"]
            if rename:
                name = name.replace("/large", f"/{rename}")
            ms = bench["cpu_time"] * TIME_UNIT_MS[bench["time_unit"]]
            # Rounded as the table shows them, so that the per-MB figures
            # follow the printed times.
            found[name] = (round(bench["bytes_per_second"] / 1e6), float(f"{ms:.3f}"))
    return found


def fmt_ms(v):
    a = abs(v)
    if a < 1:
        return f"{v * 1000:.0f} µs"
    return f"{v:.1f} ms" if a < 10 else f"{v:.0f} ms"


def fmt_diff_ms(v):
    return ("" if v < 0 else "+") + fmt_ms(v)


def fmt_rss(kib):
    return f"{kib * 1024 / 1e6:.1f} MB"


def fmt_size(size):
    return f"{size / 1e6:.1f} MB" if size >= 1e6 else f"{size / 1e3:.0f} kB"


def ratio(a, b):
    return f"{a / b:.2f}x"


def verdict(met):
    return "met" if met else "**missed**"


def row(*cells):
    return "| " + " | ".join(cells) + " |"


def whole_run_rows(fig, bundle_certs):
    rows = []

    def cpu(name):
        return fig[f"{name}.cpu"]

    def wall(name):
        return fig[f"{name}.wall"]

    def rss(name):
        return fig[f"{name}.rss"]

    def scenario(s):
        return f"{s} (counter {fmt_size(fig[s + '.counter'])}, status {fmt_size(fig[s + '.status'])})"

    a, f = cpu("demo.agent"), cpu("demo.floor")
    rows.append(row("CPU time (user+sys), whole run", scenario("demo"), fmt_ms(a), fmt_ms(f),
                    ratio(a, f), "<= 1.15x floor", verdict(a <= 1.15 * f)))
    a, f = wall("demo.agent"), wall("demo.floor")
    rows.append(row("Wall time, whole run", "demo", fmt_ms(a), fmt_ms(f), ratio(a, f), "", ""))
    a, f = rss("demo.agent"), rss("demo.floor")
    rows.append(row("Peak RSS, whole run", "demo", fmt_rss(a), fmt_rss(f), ratio(a, f), "", ""))

    a, f = cpu("large.agent"), cpu("large.floor")
    rows.append(row("CPU time (user+sys), whole run", scenario("large"), fmt_ms(a), fmt_ms(f),
                    fmt_diff_ms(a - f), "<= +200 ms", verdict(a - f <= 200)))
    a, f = wall("large.agent"), wall("large.floor")
    rows.append(row("Wall time, whole run", "large", fmt_ms(a), fmt_ms(f), fmt_diff_ms(a - f), "", ""))
    largest = max(fig["large.counter"], fig["large.status"])
    a, f = rss("large.agent"), rss("large.floor")
    rows.append(row("Peak RSS, whole run", "large", fmt_rss(a), fmt_rss(f),
                    f"{a * 1024 / largest:.2f}x largest reply",
                    f"<= 3x largest reply = {fmt_size(3 * largest)}",
                    verdict(a * 1024 <= 3 * largest)))

    # With the system bundle: the agent against the two libcurl floors.
    label = f"CPU time (user+sys), whole run, system bundle ({bundle_certs} CAs) + test CA"
    for s in BUNDLE_SCENARIOS:
        a, naive, shared = cpu(f"{s}.bundle"), cpu(f"{s}.naive"), cpu(f"{s}.shared")
        targets = ("", "", "", "")
        if s == "demo":
            targets = ("<= 0.45x naive floor", verdict(a <= 0.45 * naive),
                       "<= 1.15x shared floor", verdict(a <= 1.15 * shared))
        rows.append(row(label, s, fmt_ms(a), f"naive libcurl: {fmt_ms(naive)}", ratio(a, naive),
                        *targets[:2]))
        rows.append(row(label, s, fmt_ms(a), f"shared libcurl: {fmt_ms(shared)}", ratio(a, shared),
                        *targets[2:]))
        rows.append(row("Wall time, whole run, system bundle + test CA", s,
                        fmt_ms(wall(f"{s}.bundle")),
                        f"naive {fmt_ms(wall(f'{s}.naive'))}, shared {fmt_ms(wall(f'{s}.shared'))}",
                        "", "", ""))

    shared = cpu("demo.shared")
    program = cpu("special.program")
    rows.append(row("CPU time (user+sys), whole run, special agent: the program, -cafile system"
                    " bundle + test CA", "demo", fmt_ms(program), f"shared libcurl: {fmt_ms(shared)}",
                    ratio(program, shared), "<= 1.15x shared floor",
                    verdict(program <= 1.15 * shared)))
    for who, python in (("launcher", "python3"), ("launcher_s", "python3 -S")):
        a = cpu(f"special.{who}")
        rows.append(row(f"CPU time (user+sys), whole run, special agent: its launcher ({python})"
                        " and the program", "demo", fmt_ms(a), f"shared libcurl: {fmt_ms(shared)}",
                        f"{ratio(a, shared)}; launcher {fmt_diff_ms(a - program)}", "", ""))
    return rows


def in_process_rows(gbench):
    rows = []
    for s in ("demo", "large", "large-warm"):
        label = "large, memory already touched" if s == "large-warm" else s
        for bench, title in IN_PROCESS:
            mbs, ms = gbench[f"BM_{bench}/{s}"]
            rows.append(row(f"{title} (in process)", label, f"{mbs} MB/s", "",
                            f"{fmt_ms(ms)} CPU each", "", ""))
    return rows


def growth_rows(fig, gbench):
    """Growth: beyond the floor and per added MB of reply over 1x (the
    difference cancels what every run costs), whole runs and in process."""
    rows = []

    def size(p):
        return fig[f"{p}.counter"] + fig[f"{p}.status"]

    def extra_cpu(p):
        return fig[f"{p}.agent.cpu"] - fig[f"{p}.floor.cpu"]

    def label(p):
        return "large" if p == "large" else f"{p[1:]}x the demo"

    rss_slope = {}
    for p in GROWTH:
        added = ""
        if p != "x1":
            grown = size(p) - size("x1")
            cpu_slope = (extra_cpu(p) - extra_cpu("x1")) * 1e6 / grown
            rss_slope[p] = (fig[f"{p}.agent.rss"] - fig["x1.agent.rss"]) * 1024 / grown
            added = f"; {cpu_slope:.1f} ms per added reply MB"
        rows.append(row("Growth: CPU time, whole run", f"{label(p)} (replies {fmt_size(size(p))})",
                        fmt_ms(fig[f"{p}.agent.cpu"]), fmt_ms(fig[f"{p}.floor.cpu"]),
                        fmt_diff_ms(extra_cpu(p)) + added, "", ""))
        rows.append(row("Growth: peak RSS, whole run", label(p), fmt_rss(fig[f"{p}.agent.rss"]),
                        fmt_rss(fig[f"{p}.floor.rss"]),
                        f"{rss_slope[p]:.2f} bytes per added reply byte" if p in rss_slope else "",
                        "", ""))
    # In process at the same sizes: the whole run's CPU time at 100x lies too
    # close to the floor for its noise, the in-process time does not.
    per_mb = {}
    for p in GROWTH:
        _, ms = gbench[f"BM_DecodeAndFormat/{p}"]
        per_mb[p] = ms * 1e6 / size(p)
        rows.append(row("Growth: decode and format (in process)",
                        f"{label(p)} (replies {fmt_size(size(p))})", fmt_ms(ms), "",
                        f"{per_mb[p]:.1f} ms per reply MB", "", ""))
    # Linear: at 100x and in the large scenario, the in-process CPU time per
    # reply MB and the peak RSS per added reply byte agree within 1.5x; at 1x
    # and 10x fixed costs still weigh too much to count.
    rows.append(row("Growth: linear", "100x and large", "", "",
                    f"CPU {per_mb['x100']:.1f} and {per_mb['large']:.1f} ms per reply MB (in process);"
                    f" RSS {rss_slope['x100']:.2f} and {rss_slope['large']:.2f} bytes per added byte",
                    "agree within 1.5x",
                    verdict(within(per_mb["x100"], per_mb["large"])
                            and within(rss_slope["x100"], rss_slope["large"]))))
    return rows


def within(a, b, factor=1.5):
    """Both positive and neither more than factor times the other."""
    return a > 0 and b > 0 and a / b < factor and b / a < factor


def table(fig, gbench, bundle_certs):
    return [
        row("Measure", "Scenario", "Agent", "curl floor", "Agent vs floor", "Target", "Verdict"),
        row("---", "---", "---:", "---:", "---:", "---", "---"),
        *whole_run_rows(fig, bundle_certs),
        *in_process_rows(gbench),
        *growth_rows(fig, gbench),
    ]


def machine_line(runs):
    model = ""
    with open("/proc/cpuinfo", encoding="utf-8") as cpuinfo:
        for line in cpuinfo:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    mem_mb = 0.0
    with open("/proc/meminfo", encoding="utf-8") as meminfo:
        for line in meminfo:
            if line.startswith("MemTotal:"):
                mem_mb = int(line.split()[1]) / 1024
    with open("/proc/loadavg", encoding="utf-8") as loadavg:
        load = " ".join(loadavg.read().split()[:3])
    return (f"Machine: {len(os.sched_getaffinity(0))} cores, {model}, {mem_mb:.0f} MB RAM;"
            f" load average at the end {load}. Medians of {runs} runs.")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("work", help="the directory scripts/bench measured into")
    parser.add_argument("--runs", required=True, help="the number of runs per figure")
    parser.add_argument("--agent", required=True, help="the binary measured")
    parser.add_argument("--bundle", required=True, help="the system CA bundle")
    args = parser.parse_args()
    certs = Path(args.bundle).read_text(encoding="utf-8", errors="replace").count("BEGIN CERTIFICATE")
    lines = ["", machine_line(args.runs), f"Agent: {args.agent}", ""]
    lines += table(load_figures(args.work), load_gbench(args.work), certs)
    print("\n".join(lines))


if __name__ == "__main__":
    main()
