"""Stand-in for cmk.server_side_calls.v1 as released with Checkmk 2.3 (and kept in 2.4).

The commands function takes two arguments, (params, host_config); secrets
reach it as `Secret` surrogates (an id, no password), proxies as `URLProxy`,
`EnvProxy` or `NoProxy`. The pre-release drafts' third argument (a mapping of
proxies) and their StoredSecret/PlainTextSecret are not part of it.
"""

from collections.abc import Callable, Iterable, Mapping, Sequence
from dataclasses import dataclass
from enum import Enum, auto
from typing import Any, Generic, Literal, NamedTuple, TypeVar

__all__ = [
    "EnvProxy",
    "HostConfig",
    "IPAddressFamily",
    "IPv4Config",
    "IPv6Config",
    "NoProxy",
    "Secret",
    "SpecialAgentCommand",
    "SpecialAgentConfig",
    "URLProxy",
    "entry_point_prefixes",
    "noop_parser",
    "replace_macros",
]


class IPAddressFamily(Enum):
    IPV4 = auto()
    IPV6 = auto()


class _IPConfig:
    family: IPAddressFamily

    def __init__(self, *, address: str | None, additional_addresses: Sequence[str] = ()):
        self._address = address
        self.additional_addresses = additional_addresses

    @property
    def address(self) -> str:
        if not self._address:
            raise RuntimeError("Host address lookup failed")
        return self._address


class IPv4Config(_IPConfig):
    family = IPAddressFamily.IPV4


class IPv6Config(_IPConfig):
    family = IPAddressFamily.IPV6


class HostConfig:
    def __init__(
        self,
        *,
        name: str,
        alias: str = "",
        ipv4_config: IPv4Config | None = None,
        ipv6_config: IPv6Config | None = None,
        primary_family: IPAddressFamily = IPAddressFamily.IPV4,
        macros: Mapping[str, str] | None = None,
    ):
        if not name:
            raise ValueError("Host name has to be a non-empty string")
        self.name = name
        self.alias = alias or name
        self.ipv4_config = ipv4_config
        self.ipv6_config = ipv6_config
        self._primary = ipv4_config if primary_family is IPAddressFamily.IPV4 else ipv6_config
        self.macros = macros or {}

    @property
    def primary_ip_config(self) -> IPv4Config | IPv6Config:
        if self._primary is None:
            raise ValueError("Host has no IP stack configured")
        return self._primary


class URLProxy(NamedTuple):
    type: Literal["url_proxy"] = "url_proxy"
    url: str = ""


class EnvProxy(NamedTuple):
    type: Literal["env_proxy"] = "env_proxy"


class NoProxy(NamedTuple):
    type: Literal["no_proxy"] = "no_proxy"


class Secret(NamedTuple):
    """A surrogate: an id the backend maps to a password store entry, never the password."""

    id: int
    format: str = "%s"
    pass_safely: bool = True

    def unsafe(self, /, template: str = "%s") -> "Secret":
        try:
            _ = template % "test"
        except TypeError as e:
            raise ValueError(f"Invalid formatting template: {template}") from e
        return self.__class__(id=self.id, pass_safely=False, format=template)


@dataclass(frozen=True, kw_only=True)
class SpecialAgentCommand:
    command_arguments: Sequence[str | Secret]
    stdin: str | None = None

    def __post_init__(self) -> None:
        # The backend refuses anything else when it builds the command line.
        for index, arg in enumerate(self.command_arguments):
            if not isinstance(arg, (str, Secret)):
                raise TypeError(f"argument {index} is {arg!r}: expected str or Secret")
        if self.stdin is not None and not isinstance(self.stdin, str):
            raise TypeError("stdin must be a str")


_P = TypeVar("_P")


class SpecialAgentConfig(Generic[_P]):
    def __init__(
        self,
        *,
        name: str,
        parameter_parser: Callable[[Mapping[str, object]], _P],
        commands_function: Callable[[_P, HostConfig], Iterable[SpecialAgentCommand]],
    ):
        self.name = name
        self._parameter_parser = parameter_parser
        self._commands_function = commands_function

    def __call__(self, parameters: Mapping[str, object], host_config: HostConfig) -> Iterable[SpecialAgentCommand]:
        return self._commands_function(self._parameter_parser(parameters), host_config)


def noop_parser(params: Mapping[str, object]) -> Mapping[str, object]:
    return params


def replace_macros(value: str, macros: Mapping[str, str]) -> str:
    for name, replacement in macros.items():
        value = value.replace(name, replacement)
    return value


def entry_point_prefixes() -> Mapping[type[Any], str]:
    return {SpecialAgentConfig: "special_agent_"}
