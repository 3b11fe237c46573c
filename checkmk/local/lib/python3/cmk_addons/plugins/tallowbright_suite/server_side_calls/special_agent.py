"""The special agent: the Checkmk server asks the gatekeeper itself, nothing runs on the host.

The command line carries no password: the rule's password reaches the launcher
as Checkmk's reference into the site's password store (`--password-ref`), and
the launcher hands it to the program on a pipe. A CA certificate of the rule
travels on standard input; the launcher gives it to the program as a file in
memory.

The launcher's own options come first and it reads them only there; every
option for the program carries its value after "=" in the same argument, so
no value (a user name "-timeout", say) can be read as an option.
"""

from collections.abc import Iterator, Mapping
from dataclasses import dataclass

from cmk.server_side_calls.v1 import (
    EnvProxy,
    HostConfig,
    NoProxy,
    Secret,
    SpecialAgentCommand,
    SpecialAgentConfig,
    URLProxy,
)

DEFAULT_PORT = 3216


@dataclass(frozen=True)
class Params:
    user: str
    password: Secret
    address: str | None = None
    port: int = DEFAULT_PORT
    ca_certificate: str | None = None  # PEM; None: the system store
    proxy: URLProxy | EnvProxy | NoProxy | None = None
    timeout: float | None = None


def parse_params(params: Mapping[str, object]) -> Params:
    known = {"address", "port", "user", "password", "trust", "proxy", "timeout"}
    if unknown := set(params) - known:
        raise ValueError(f"unknown settings: {sorted(unknown)}")
    password = params["password"]
    if not isinstance(password, Secret):
        raise TypeError(f"the password must reach us as a Secret, not {type(password).__name__}")
    trust = params.get("trust", ("system", None))
    if not (isinstance(trust, tuple) and len(trust) == 2 and trust[0] in ("system", "ca_certificate")):
        raise ValueError(f"unknown trust setting: {trust!r}")
    proxy = params.get("proxy")
    if proxy is not None and not isinstance(proxy, (URLProxy, EnvProxy, NoProxy)):
        raise TypeError(f"unknown proxy setting: {proxy!r}")
    return Params(
        user=str(params["user"]),
        password=password,
        address=str(params["address"]).strip() or None if params.get("address") else None,
        port=int(params.get("port", DEFAULT_PORT)),  # type: ignore[call-overload]
        ca_certificate=str(trust[1]) if trust[0] == "ca_certificate" else None,
        proxy=proxy,
        timeout=float(params["timeout"]) if "timeout" in params else None,  # type: ignore[arg-type]
    )


def url_host(address: str) -> str:
    """An IPv6 address goes into the URL in square brackets."""
    if ":" in address and not address.startswith("["):
        return f"[{address}]"
    return address


def commands(params: Params, host_config: HostConfig) -> Iterator[SpecialAgentCommand]:
    address = params.address or host_config.primary_ip_config.address
    # The launcher's options, first; passed safely, the Secret becomes
    # "<id>:<password store file>" in every release.
    args: list[str | Secret] = ["--password-ref", params.password]
    stdin = None
    if params.ca_certificate is not None:
        args.append("--ca-stdin")
        stdin = params.ca_certificate
    args += [
        "-special-agent",
        f"-url={url_host(address)}",
        f"-port={params.port}",
        f"-u={params.user}",
    ]
    if params.timeout is not None:
        args.append(f"-timeout={round(params.timeout)}")
    if isinstance(params.proxy, URLProxy):
        args.append(f"-proxy={params.proxy.url}")
    elif isinstance(params.proxy, NoProxy):
        args.append("-proxy=none")
    # EnvProxy and no setting: the proxy variables of the site, if any.
    yield SpecialAgentCommand(command_arguments=args, stdin=stdin)


special_agent_tallowbright_suite = SpecialAgentConfig(
    name="tallowbright_suite",
    parameter_parser=parse_params,
    commands_function=commands,
)
