"""What the agent bakery puts on a host for tallowbright_suite_agent.

Plain functions from the agent rule's value to the plug-in's place and the
contents of its two files. No Checkmk import, so they run and are tested
without a site; the bakery plug-in and the rule are thin layers over them.
"""

import base64
import ipaddress
import re
from collections.abc import Callable, Mapping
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
# not at all. Rules stored before the background mode got its name hold
# "async" (a keyword the rule forms refuse as a name); it still counts.
SYNC, CACHED, DO_NOT_DEPLOY = "sync", "cached", "do_not_deploy"
OLD_CACHED = "async"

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
    if isinstance(value, bool) or not isinstance(value, int):
        raise ValueError(f"{name}: a whole number is required")
    if not low <= value <= high:
        raise ValueError(f"{name}: {value} is outside {low}..{high}")
    return value


def migrate_run_mode(run_mode: Any) -> Any:
    """The run mode as the rule form stores it today."""
    if isinstance(run_mode, tuple) and len(run_mode) == 2 and run_mode[0] == OLD_CACHED:
        return (CACHED, run_mode[1])
    return run_mode


def deploys(rule: Mapping[str, Any]) -> bool:
    run_mode = migrate_run_mode(rule.get("run_mode"))
    return not (isinstance(run_mode, tuple) and run_mode and run_mode[0] == DO_NOT_DEPLOY)


def interval(run_mode: Any) -> int | None:
    """Seconds between background runs, or None for a synchronous plug-in."""
    if run_mode is None:
        return None
    choice, value = migrate_run_mode(run_mode)
    if choice == SYNC:
        return None
    if choice == CACHED:
        return _number("interval", value, INTERVAL_MIN, INTERVAL_MAX)
    raise ValueError(f"run mode: unknown choice {choice!r}")


def host_address(value: str) -> str:
    """A host name or an IP address (IPv6 in square brackets), as the program
    puts it into the request address; raises ValueError otherwise."""
    if value.startswith("[") and value.endswith("]"):
        try:
            ipaddress.IPv6Address(value[1:-1])
        except ValueError:
            raise ValueError(f"address: {value!r} is not an IPv6 address in brackets") from None
        return value
    try:
        ipaddress.IPv4Address(value)
        return value
    except ValueError:
        pass
    labels = value[:-1].split(".") if value.endswith(".") else value.split(".")
    if (
        not value
        or len(value) > HOST_NAME_MAX
        or not all(_HOST_LABEL.fullmatch(label) for label in labels)
        or labels[-1].isdigit()
    ):
        raise ValueError(
            f"address: {value!r} is neither a host name nor an IP address "
            "(write an IPv6 address in square brackets)"
        )
    return value


_HOST_LABEL = re.compile(r"(?!-)[A-Za-z0-9-]{1,63}(?<!-)")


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
        lines.append(f"url = {host_address(text_setting('address', rule['address']))}")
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


def password(value: Any, lookup: PasswordLookup) -> str:
    """The password of the rule, entered there or taken from the password store."""
    ident = _stored_id(value)
    if ident is not None:
        secret = lookup(ident)
        if secret is None:
            # baking an empty secret would only show later as refused logins
            raise ValueError(f"password: the password store has no password {ident!r}")
        return secret
    if isinstance(value, str):
        return value
    if isinstance(value, tuple) and len(value) == 3 and value[0] == "cmk_postprocessed":
        if value[1] == "explicit_password":
            return value[2][1]
    if isinstance(value, tuple) and len(value) == 2 and value[0] == "password":
        return value[1]
    raise ValueError("password: unknown form")


def secret_lines(rule: Mapping[str, Any], lookup: PasswordLookup) -> list[str] | None:
    """The secret file, or None when the rule leaves the password to the host.

    The gatekeeper expects the base64 form of the password and the program
    sends the file's first line unchanged, so the file holds that form.
    """
    if "password" not in rule:
        return None
    plain = password(rule["password"], lookup)
    if not plain:
        raise ValueError("password: must not be empty")
    _bounded("password", plain, PASSWORD_MAX_BYTES)
    if "\n" in plain or "\r" in plain:
        raise ValueError("password: line breaks are not allowed")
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
