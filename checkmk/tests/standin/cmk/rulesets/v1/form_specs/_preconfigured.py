"""Stand-in for the forms of cmk.rulesets.v1.form_specs that Checkmk fills from its own setup
(the proxy), and the multi-line text form."""

import enum
from collections.abc import Callable, Sequence
from dataclasses import dataclass

from .._localize import Help, Label, Title
from ._basic import DefaultValue, InputHint, _check_prefill, _check_texts


class ProxySchema(enum.StrEnum):
    HTTP = "http"
    HTTPS = "https"
    SOCKS4 = "socks4"
    SOCKS4A = "socks4a"
    SOCKS5 = "socks5"
    SOCKS5H = "socks5h"


@dataclass(frozen=True, kw_only=True)
class Proxy:
    """Checkmk hands the consumer a URLProxy, EnvProxy or NoProxy of cmk.server_side_calls.v1."""

    title: Title | None = None
    help_text: Help | None = None
    migrate: Callable[[object], object] | None = None
    custom_validate: Sequence[Callable[[object], object]] | None = None
    allowed_schemas: frozenset[ProxySchema] = frozenset(ProxySchema)

    def __post_init__(self) -> None:
        _check_texts(self)
        if not self.allowed_schemas or not all(isinstance(s, ProxySchema) for s in self.allowed_schemas):
            raise TypeError("allowed_schemas must be a non-empty set of ProxySchema")


@dataclass(frozen=True, kw_only=True)
class MultilineText:
    title: Title | None = None
    help_text: Help | None = None
    label: Label | None = None
    monospaced: bool = False
    macro_support: bool = False
    prefill: DefaultValue[str] | InputHint[str] = InputHint("")
    migrate: Callable[[object], str] | None = None
    custom_validate: Sequence[Callable[[str], object]] | None = None

    def __post_init__(self) -> None:
        _check_texts(self)
        _check_prefill(self, str)
