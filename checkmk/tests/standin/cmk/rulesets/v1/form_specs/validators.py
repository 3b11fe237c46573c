"""Stand-in for cmk.rulesets.v1.form_specs.validators used by the project."""

from .._localize import Message


class ValidationError(ValueError):
    def __init__(self, message: Message) -> None:
        if not isinstance(message, Message):
            raise TypeError("ValidationError takes a Message")
        super().__init__(message.localize())
        self.message = message


class NumberInRange:
    def __init__(self, min_value=None, max_value=None, error_msg: Message | None = None) -> None:
        self.range = (min_value, max_value)
        self.error_msg = error_msg

    def __call__(self, value: float) -> None:
        low, high = self.range
        if (low is not None and value < low) or (high is not None and value > high):
            raise ValidationError(self.error_msg or Message("Value out of range."))


class LengthInRange:
    def __init__(self, min_value=None, max_value=None, error_msg: Message | None = None) -> None:
        self.range = (min_value, max_value)
        self.error_msg = error_msg

    def __call__(self, value) -> None:
        low, high = self.range
        if (low is not None and len(value) < low) or (high is not None and len(value) > high):
            raise ValidationError(self.error_msg or Message("Length out of range."))
