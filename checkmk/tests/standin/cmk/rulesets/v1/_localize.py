"""Stand-in for the localizable texts of cmk.rulesets.v1."""


class _Localizable:
    def __init__(self, text: str, /, *args: object) -> None:
        if not isinstance(text, str):
            raise TypeError(f"{type(self).__name__} takes a str, not {text!r}")
        if not text:
            raise ValueError(f"{type(self).__name__} needs a non-empty text")
        self._text = text
        self._args = args

    def __mod__(self, args: object) -> "_Localizable":
        return type(self)(self._text, *(args if isinstance(args, tuple) else (args,)))

    def localize(self, translate=lambda text: text) -> str:
        text = translate(self._text)
        return text % self._args if self._args else text

    def __repr__(self) -> str:
        return f"{type(self).__name__}({self.localize()!r})"


class Title(_Localizable):
    pass


class Help(_Localizable):
    pass


class Label(_Localizable):
    pass


class Message(_Localizable):
    pass
