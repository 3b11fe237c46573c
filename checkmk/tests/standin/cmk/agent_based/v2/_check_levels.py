"""Stand-in for cmk.agent_based.v2.check_levels: a value against the levels a
rule stores, one Result and the metric. Only upper levels go to the metric:
Checkmk's graphs draw warn and crit lines for upper levels alone."""

from __future__ import annotations

from collections.abc import Callable, Iterator

from . import Metric, Result, State


def _two_decimals(value: float) -> str:
    return f"{value:.2f}"


def _judge(value: float, levels: object, upper: bool, render: Callable[[float], str]):
    """(state, levels text, levels for the metric, prediction metric or None, predictive?)"""
    if levels is None or levels == ("no_levels", None):
        return State.OK, "", None, None, False
    if not isinstance(levels, tuple) or len(levels) != 2:
        raise TypeError("Incorrect level parameters")
    kind, setting = levels
    prediction = None
    if kind == "fixed" and isinstance(setting, tuple) and len(setting) == 2:
        pair = setting
    elif kind == "predictive" and isinstance(setting, tuple) and len(setting) == 3:
        metric, predicted, pair = setting
        if predicted is not None:
            prediction = Metric(("predict_" if upper else "predict_lower_") + metric, predicted)
        if pair is None:
            return State.OK, "", None, prediction, True
    else:
        raise TypeError("Incorrect level parameters")
    warn, crit = pair
    for limit in (warn, crit):
        if isinstance(limit, bool) or not isinstance(limit, (int, float)):
            raise TypeError("Incorrect level parameters")
    if upper:
        state = State.CRIT if value >= crit else State.WARN if value >= warn else State.OK
    else:
        state = State.CRIT if value < crit else State.WARN if value < warn else State.OK
    text = ""
    if state is not State.OK:
        text = f"(warn/crit {'at' if upper else 'below'} {render(warn)}/{render(crit)})"
    return state, text, pair, prediction, kind == "predictive"


def check_levels(
    value: float,
    *,
    levels_upper=None,
    levels_lower=None,
    metric_name: str | None = None,
    render_func: Callable[[float], str] | None = None,
    label: str | None = None,
    boundaries: tuple[float | None, float | None] | None = None,
    notice_only: bool = False,
) -> Iterator[Result | Metric]:
    render = render_func or _two_decimals
    shown = render(value)
    upper = _judge(value, levels_upper, True, render)
    lower = _judge(value, levels_lower, False, render)
    predictions = [p for p in (upper[3], lower[3]) if p is not None]
    prediction_text = ""
    if upper[4] or lower[4]:
        if not predictions:
            prediction_text = "(prediction: N/A)"
        elif len(predictions) == 1 or predictions[0].value == predictions[1].value:
            prediction_text = f"(prediction: {render(predictions[0].value)})"
        else:
            prediction_text = (
                f"(upper levels prediction: {render(predictions[0].value)}, "
                f"lower levels prediction: {render(predictions[1].value)})"
            )
    parts = [f"{label}: {shown}" if label else shown, prediction_text, upper[1], lower[1]]
    text = " ".join(p for p in parts if p)
    state = State.worst(upper[0], lower[0])
    yield Result(state=state, notice=text) if notice_only else Result(state=state, summary=text)
    if metric_name:
        yield Metric(metric_name, value, levels=upper[2], boundaries=boundaries)
    yield from predictions
