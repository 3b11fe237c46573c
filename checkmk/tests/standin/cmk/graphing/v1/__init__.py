"""Stand-in for cmk.graphing.v1: the localizable title."""


class Title:
    def __init__(self, text: str, /) -> None:
        if not isinstance(text, str) or not text:
            raise ValueError("Title needs a non-empty text")
        self.text = text

    def __repr__(self) -> str:
        return f"Title({self.text!r})"


def entry_point_prefixes() -> dict[type, str]:
    from cmk.graphing.v1.graphs import Graph
    from cmk.graphing.v1.metrics import Metric
    from cmk.graphing.v1.perfometers import Perfometer

    return {Metric: "metric_", Graph: "graph_", Perfometer: "perfometer_"}
