"""Stand-in for cmk.graphing.v1: the localizable title."""

from __future__ import annotations

from collections.abc import Callable
from dataclasses import dataclass


@dataclass(frozen=True)
class Title:
    _arg: object

    def localize(self, localizer: Callable[[str], str], /) -> str:
        # the site translates; there is no untranslated shortcut
        return localizer(self._arg) if isinstance(self._arg, str) else self._arg.localize(localizer)


def entry_point_prefixes() -> dict[type, str]:
    from cmk.graphing.v1.graphs import Graph
    from cmk.graphing.v1.metrics import Metric
    from cmk.graphing.v1.perfometers import Perfometer

    return {Metric: "metric_", Graph: "graph_", Perfometer: "perfometer_"}
