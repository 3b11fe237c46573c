"""The server-address cases the program's tests read as well: one address and
its verdict per line of tests/data/addresses.tsv."""

from pathlib import Path

import agent_section

TABLE = agent_section.REPO / "tests" / "data" / "addresses.tsv"


def cases(path: Path = TABLE) -> list[tuple[str, bool]]:
    out = []
    for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
        address, sep, verdict = line.rpartition("\t")
        if not sep or verdict not in ("accepted", "refused"):
            raise ValueError(f"{path}:{number}: not 'address<TAB>accepted|refused': {line!r}")
        out.append((address, verdict == "accepted"))
    return out
