"""Stand-in for cmk.rulesets.v1: the localizable texts."""


class _Localizable:
    def __init__(self, text: str, /) -> None:
        if not isinstance(text, str) or not text:
            raise ValueError(f"{type(self).__name__} needs a non-empty text")
        self.text = text

    def __repr__(self) -> str:
        return f"{type(self).__name__}({self.text!r})"


class Title(_Localizable):
    pass


class Help(_Localizable):
    pass


class Label(_Localizable):
    pass


def entry_point_prefixes() -> dict[type, str]:
    from cmk.rulesets.v1.rule_specs import CheckParameters

    return {CheckParameters: "rule_spec_"}
