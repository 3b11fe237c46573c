"""Stand-in for the localizable texts of cmk.rulesets.v1.

Texts are localized by the site, so localize() takes the site's translator;
"%" and "+" build texts of texts, each part translated on its own."""

from __future__ import annotations

from collections.abc import Callable
from dataclasses import dataclass, field


@dataclass(frozen=True)
class _Localizable:
    _arg: object
    _modifier: tuple[str, tuple[object, ...]] | None = field(kw_only=True, default=None)

    def localize(self, localizer: Callable[[str], str], /) -> str:
        text = localizer(self._arg) if isinstance(self._arg, str) else self._arg.localize(localizer)
        if self._modifier is None:
            return text
        operation, operands = self._modifier
        parts = tuple(v if isinstance(v, str) else v.localize(localizer) for v in operands)
        return "".join((text, *parts)) if operation == "+" else text % parts

    def __add__(self, other: object) -> _Localizable:
        return type(self)(self, _modifier=("+", (other,)))

    def __mod__(self, other: object) -> _Localizable:
        return type(self)(self, _modifier=("%", other if isinstance(other, tuple) else (other,)))


class Title(_Localizable):
    pass


class Help(_Localizable):
    pass


class Label(_Localizable):
    pass


class Message(_Localizable):
    pass
