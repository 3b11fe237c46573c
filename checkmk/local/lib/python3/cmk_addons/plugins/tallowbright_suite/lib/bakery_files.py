"""What the agent bakery puts on a host for tallowbright_suite_agent.

Plain functions from the agent rule's value to the plug-in's place and the
contents of its two files. No Checkmk import, so they run and are tested
without a site; the bakery plug-ins (API v1 and v2) and the rules are thin
layers over them. The address rule here is also the special agent rule's.
"""

import base64
import re
import socket
from collections.abc import Callable, Iterator, Mapping
from pathlib import Path
from typing import Any

PROGRAM = "tallowbright_suite_agent"
CONFIG_FILE = "tallowbright_suite.cfg"
SECRET_FILE = "tallowbright_suite.secret"

DEADLINE_DEFAULT = 50
DEADLINE_MIN = 5
DEADLINE_MAX = 3600
PORT_MIN = 1
PORT_MAX = 65535
INTERVAL_DEFAULT = 60
INTERVAL_MIN = 60
INTERVAL_MAX = 86400
# The program reads the secret file's first line up to 4096 bytes, and that
# line is the password's base64 form: 3072 bytes of password at most.
PASSWORD_MAX_BYTES = 3072
# The program has no bound of its own below its 1 MiB configuration file; a
# user name longer than this is a typing accident.
USER_MAX_BYTES = 1024
HOST_NAME_MAX = 253

# Run modes: with every agent call, in the background every n seconds, or
# not at all.
SYNC, CACHED, DO_NOT_DEPLOY = "sync", "cached", "do_not_deploy"

# The program reads "key = value" lines and "#" comments: a line break would
# start a new key and a "#" might be taken for a comment, so neither may be
# part of a value. Other control characters have no business there either.
_UNSAFE = re.compile(r"[\x00-\x1f\x7f#]")


def text_setting(name: str, value: str) -> str:
    """A text value as it goes into the file; raises ValueError if it cannot."""
    text = value.strip()
    if _UNSAFE.search(text):
        raise ValueError(f"{name}: line breaks, control characters and '#' are not allowed")
    return text


def _number(name: str, value: Any, low: int, high: int) -> int:
    """A whole number in low..high; durations come as float seconds from the
    rule forms, and a whole float counts as that number."""
    if isinstance(value, float) and value.is_integer():
        value = int(value)
    if isinstance(value, bool) or not isinstance(value, int):
        raise ValueError(f"{name}: a whole number is required")
    if not low <= value <= high:
        raise ValueError(f"{name}: {value} is outside {low}..{high}")
    return value


def deploys(rule: Mapping[str, Any]) -> bool:
    run_mode = rule.get("run_mode")
    return not (isinstance(run_mode, tuple) and run_mode and run_mode[0] == DO_NOT_DEPLOY)


def interval(run_mode: Any) -> int | None:
    """Seconds between background runs, or None for a synchronous plug-in."""
    if run_mode is None:
        return None
    choice, value = run_mode
    if choice == SYNC:
        return None
    if choice == CACHED:
        return _number("interval", value, INTERVAL_MIN, INTERVAL_MAX)
    raise ValueError(f"run mode: unknown choice {choice!r}")


# The address rule of the program, the special agent rule and the bakery
# rule alike: what one accepts, the others accept too (the cases are shared
# in tests/data/addresses.tsv).
_BLANKS = " \t\n\r\v\f"
_IPV4_PART = r"(?:0|[1-9][0-9]{0,2})"
_IPV4 = re.compile(rf"{_IPV4_PART}(?:\.{_IPV4_PART}){{3}}")
_HOST_LABEL = re.compile(r"[A-Za-z0-9_](?:[A-Za-z0-9_-]{0,61}[A-Za-z0-9_])?")
# A last label a resolver reads as a number: all digits, or hexadecimal.
_NUMERIC_LABEL = re.compile(r"[0-9]+|0[xX][0-9A-Fa-f]*")


def _is_ipv6(text: str) -> bool:
    if "%" in text or not text.isascii():
        return False
    try:
        socket.inet_pton(socket.AF_INET6, text)
    except (OSError, ValueError):
        return False
    return True


def _is_ipv4(text: str) -> bool:
    return _IPV4.fullmatch(text) is not None and all(int(p) <= 255 for p in text.split("."))


def _is_host_name(text: str) -> bool:
    if not text.isascii() or not 1 <= len(text) <= HOST_NAME_MAX:
        return False
    labels = text.split(".")
    return all(_HOST_LABEL.fullmatch(label) for label in labels) and not _NUMERIC_LABEL.fullmatch(
        labels[-1]
    )


def server_address(value: str) -> str:
    """The address without surrounding blanks: an IPv6 address (bare or in
    square brackets, no zone), an IPv4 address of four decimal parts without
    leading zeros, or a host name; raises ValueError otherwise."""
    text = value.strip(_BLANKS)
    if len(text) > 2 and text[0] == "[" and text[-1] == "]":
        ok = _is_ipv6(text[1:-1])
    else:
        ok = _is_ipv6(text) or _is_ipv4(text) or _is_host_name(text)
    if not ok:
        raise ValueError(
            f"address: {value!r} is neither a host name nor an IP address (an IPv4 address "
            "as four decimal numbers without leading zeros, an IPv6 address without a zone)"
        )
    return text


def _bounded(name: str, text: str, max_bytes: int) -> str:
    if len(text.encode("utf-8")) > max_bytes:
        raise ValueError(f"{name}: at most {max_bytes} bytes")
    return text


def plugin_dir(run_mode: Any) -> str:
    """Where the agent finds the program, relative to its library directory."""
    seconds = interval(run_mode)
    return "plugins/" if seconds is None else f"plugins/{seconds}/"


def deadline(rule: Mapping[str, Any]) -> int:
    return _number("deadline", rule.get("deadline", DEADLINE_DEFAULT), DEADLINE_MIN, DEADLINE_MAX)


def check_rule(rule: Mapping[str, Any], lookup: "PasswordLookup | None" = None) -> None:
    """Raises ValueError naming the first thing in the rule that cannot be baked.

    Without `lookup` (the rule form, which has no password store) a password
    from the store is taken as it is; the bakery checks it with the store.
    """
    if not deploys(rule):
        return
    config_lines(rule)
    if lookup is not None:
        secret_lines(rule, lookup)
    elif "password" in rule and not _stored_id(rule["password"]):
        secret_lines(rule, _no_store)
    seconds = interval(rule.get("run_mode"))
    # An asynchronous run still going when the next is due would overlap it.
    if seconds is not None and seconds <= deadline(rule):
        raise ValueError(
            f"interval: {seconds} s must be longer than the deadline of {deadline(rule)} s"
        )


def config_lines(rule: Mapping[str, Any]) -> list[str]:
    """The configuration file: settings the rule leaves out keep the program's defaults."""
    lines = []
    if "address" in rule:
        lines.append(f"url = {server_address(text_setting('address', rule['address']))}")
    if "user" in rule:
        user = _bounded("user", text_setting("user", rule["user"]), USER_MAX_BYTES)
        if not user:
            raise ValueError("user: must not be empty")
        lines.append(f"user = {user}")
    if "gatekeeper_config" in rule:
        path = text_setting("gatekeeper_config", rule["gatekeeper_config"])
        if not path:
            raise ValueError("gatekeeper_config: must not be empty")
        lines.append(f"cfg = {path}")
    if "port" in rule:
        lines.append(f"port = {_number('port', rule['port'], PORT_MIN, PORT_MAX)}")
    lines.append(f"timeout = {deadline(rule)}")
    for key in ("log", "debug"):
        if key in rule:
            lines.append(f"{key} = {'on' if rule[key] else 'off'}")
    return lines


# The site's password store: the password of an id, None for an unknown id.
PasswordLookup = Callable[[str], "str | None"]


def _no_store(ident: str) -> str | None:
    raise ValueError("password: the password store is not at hand")


def _stored_id(value: Any) -> str | None:
    """The id of a password the rule takes from the password store."""
    if isinstance(value, tuple) and len(value) == 3 and value[0] == "cmk_postprocessed":
        if value[1] == "stored_password":
            return value[2][0]
    if isinstance(value, tuple) and len(value) == 2 and value[0] == "store":
        return value[1]
    return None


def entered_password(value: Any) -> str | None:
    """The password typed into the rule, as the password form holds it; None
    for one from the password store (or a form this code does not know)."""
    if isinstance(value, str):
        return value
    if isinstance(value, tuple) and len(value) == 3 and value[0] == "cmk_postprocessed":
        if value[1] == "explicit_password" and isinstance(value[2], tuple) and len(value[2]) == 2:
            return value[2][1]
    if isinstance(value, tuple) and len(value) == 2 and value[0] == "password":
        return value[1]
    return None


def check_password(plain: str) -> str:
    """The password as the secret file can carry it; raises ValueError otherwise."""
    if not plain:
        raise ValueError("password: must not be empty")
    _bounded("password", plain, PASSWORD_MAX_BYTES)
    if "\n" in plain or "\r" in plain:
        raise ValueError("password: line breaks are not allowed")
    return plain


def password(value: Any, lookup: PasswordLookup) -> str:
    """The password of the rule, entered there or taken from the password store."""
    ident = _stored_id(value)
    if ident is not None:
        secret = lookup(ident)
        if secret is None:
            # baking an empty secret would only show later as refused logins
            raise ValueError(f"password: the password store has no password {ident!r}")
        return secret
    plain = entered_password(value)
    if plain is None:
        raise ValueError("password: unknown form")
    return plain


def secret_lines(rule: Mapping[str, Any], lookup: PasswordLookup) -> list[str] | None:
    """The secret file, or None when the rule leaves the password to the host.

    The gatekeeper expects the base64 form of the password and the program
    sends the file's first line unchanged, so the file holds that form.
    """
    if "password" not in rule:
        return None
    plain = check_password(password(rule["password"], lookup))
    return [base64.b64encode(plain.encode("utf-8")).decode("ascii")]


def _agent_dir(variable: str, default: str) -> list[str]:
    """Shell lines setting tbs_dir to the agent's directory of that variable:
    from the environment, else the default written into the installed agent
    (the bakery writes the configured installation paths there), else the
    agent's own default."""
    return [
        f'tbs_dir="${{{variable}:-}}"',
        'if [ -z "$tbs_dir" ]; then',
        '  tbs_agent=$(command -v check_mk_agent 2>/dev/null || true)',
        '  if [ -n "$tbs_agent" ]; then',
        f"    tbs_dir=$(sed -n 's/^[[:space:]]*: \"${{{variable}:=\"\\([^\"]*\\)\"}}\".*/\\1/p' \"$tbs_agent\" | head -n 1)",
        "  fi",
        "fi",
        f'tbs_dir="${{tbs_dir:-{default}}}"',
    ]


def owner_only_commands() -> list[str]:
    """Shell lines run after the package is installed: both files in the
    agent's configuration directory readable by root only."""
    return _agent_dir("MK_CONFDIR", "/etc/check_mk") + [
        f'for f in "$tbs_dir/{CONFIG_FILE}" "$tbs_dir/{SECRET_FILE}"; do',
        '  if [ -e "$f" ]; then chown root:root "$f" && chmod 0600 "$f"; fi',
        "done",
    ]


def package_link_commands() -> list[str]:
    """Shell lines that take the Debian package's links to its program out of
    the agent's plug-in directories: with the baked program there as well,
    the agent would run both and get the section twice. The baked program is
    a file, never a link, so it stays."""
    return _agent_dir("MK_LIBDIR", "/usr/lib/check_mk_agent") + [
        f'for f in "$tbs_dir/plugins/{PROGRAM}" "$tbs_dir"/plugins/*/{PROGRAM}; do',
        '  if [ -L "$f" ]; then rm -f "$f"; fi',
        "done",
    ]


def start_check_commands(run_mode: Any) -> list[str]:
    """Shell lines that try the installed program once (its help, which
    needs neither network nor settings) and say so on the installer's
    output and in the system log when this host cannot start it: another
    architecture, a C library older than the program needs, or a missing
    OpenSSL 3 or libcurl 4. The agent would otherwise skip it silently."""
    return _agent_dir("MK_LIBDIR", "/usr/lib/check_mk_agent") + [
        f'tbs_program="$tbs_dir/{plugin_dir(run_mode)}{PROGRAM}"',
        'if [ -f "$tbs_program" ]; then',
        '  tbs_out=$("$tbs_program" -h 2>&1 >/dev/null) || true',
        '  case "$tbs_out" in',
        '    *"error while loading shared libraries"*|*"not found (required by"*|*"Exec format error"*|*"cannot execute"*)',
        f'      tbs_msg="{PROGRAM} cannot start on this host: $(printf %s "$tbs_out" | head -n 1)"',
        '      echo "$tbs_msg" >&2',
        f'      logger -t {PROGRAM} "$tbs_msg" 2>/dev/null || true',
        "      ;;",
        "  esac",
        "fi",
    ]


def files(api: Any, rule: Mapping[str, Any], lookup: PasswordLookup) -> Iterator[Any]:
    """The bakery's files for a rule, built with the classes of a bakery API
    module (cmk.bakery.v2, or v1 of cmk.base.cee.plugins.bakery): both name
    OS, Plugin and PluginConfig alike. Raises ValueError for a rule that
    cannot be baked."""
    if not deploys(rule):
        return
    check_rule(rule, lookup)
    yield api.Plugin(
        base_os=api.OS.LINUX,
        source=Path(PROGRAM),
        interval=interval(rule.get("run_mode")),
    )
    yield api.PluginConfig(
        base_os=api.OS.LINUX,
        lines=config_lines(rule),
        target=Path(CONFIG_FILE),
        include_header=True,
    )
    secret = secret_lines(rule, lookup)
    if secret is not None:
        # No header: the program takes the first line as the password.
        yield api.PluginConfig(
            base_os=api.OS.LINUX,
            lines=secret,
            target=Path(SECRET_FILE),
            include_header=False,
        )


def scriptlets(api: Any, rule: Mapping[str, Any]) -> Iterator[Any]:
    """The package's install steps for a rule (the bakery API has no file modes)."""
    if not deploys(rule):
        return
    lines = package_link_commands() + owner_only_commands() + start_check_commands(rule.get("run_mode"))
    yield api.Scriptlet(step=api.DebStep.POSTINST, lines=lines)
    yield api.Scriptlet(step=api.RpmStep.POST, lines=lines)
