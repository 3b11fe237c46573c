"""Stand-in for cmk.rulesets.v1.form_specs.validators used by the project."""

from .._localize import Message


class ValidationError(ValueError):
    def __init__(self, message: Message) -> None:
        super().__init__(message)
        self.message = message


def _default_message(what: str, low: object, high: object) -> Message:
    # a range without either bound would check nothing: refused when it is built
    if low is None and high is None:
        raise ValidationError(Message("Either the minimum or maximum allowed value must be configured."))
    if low is None:
        return Message(f"The maximum allowed {what} is %s.") % str(high)
    if high is None:
        return Message(f"The minimum allowed {what} is %s.") % str(low)
    return Message(f"Allowed {what}s range from %s to %s.") % (str(low), str(high))


class NumberInRange:
    def __init__(self, min_value=None, max_value=None, error_msg: Message | None = None) -> None:
        self.range = (min_value, max_value)
        self.error_msg = error_msg if error_msg is not None else _default_message("value", min_value, max_value)

    def __call__(self, value: float) -> None:
        low, high = self.range
        if (low is not None and value < low) or (high is not None and high < value):
            raise ValidationError(self.error_msg)


class LengthInRange:
    def __init__(self, min_value=None, max_value=None, error_msg: Message | None = None) -> None:
        self.range = (min_value, max_value)
        self.error_msg = error_msg if error_msg is not None else _default_message("length", min_value, max_value)

    def __call__(self, value) -> None:
        low, high = self.range
        if (low is not None and len(value) < low) or (high is not None and high < len(value)):
            raise ValidationError(self.error_msg)


class NetworkPort:
    """An integer in the port range 0..65535 (0 included, as in Checkmk)."""

    def __init__(self, error_msg: Message | None = None) -> None:
        self.error_msg = error_msg or Message("Your input does not match the required port range 0-65535.")

    def __call__(self, value: int) -> None:
        if value < 0 or value > 65535:
            raise ValidationError(self.error_msg)
