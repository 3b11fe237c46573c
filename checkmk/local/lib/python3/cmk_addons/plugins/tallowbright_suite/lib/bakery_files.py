"""What the agent bakery puts on a host for tallowbright_suite_agent.

Plain functions from the agent rule's value to the plug-in's place and the
contents of its two files. No Checkmk import, so they run and are tested
without a site; the bakery plug-in and the rule are thin layers over them.
"""

import base64
import re
from collections.abc import Mapping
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


def interval(run_mode: Any) -> int | None:
    """Seconds between asynchronous runs, or None for a synchronous plug-in."""
    if run_mode is None:
        return None
    choice, value = run_mode
    if choice == "sync":
        return None
    if choice == "async":
        return _number("interval", value, INTERVAL_MIN, INTERVAL_MAX)
    raise ValueError(f"run mode: unknown choice {choice!r}")


def plugin_dir(run_mode: Any) -> str:
    """Where the agent finds the program, relative to its library directory."""
    seconds = interval(run_mode)
    return "plugins/" if seconds is None else f"plugins/{seconds}/"


def deadline(rule: Mapping[str, Any]) -> int:
    return _number("deadline", rule.get("deadline", DEADLINE_DEFAULT), DEADLINE_MIN, DEADLINE_MAX)


def check_rule(rule: Mapping[str, Any]) -> None:
    """Raises ValueError naming the first thing in the rule that cannot be baked."""
    config_lines(rule)
    secret_lines(rule)
    seconds = interval(rule.get("run_mode"))
    # An asynchronous run still going when the next is due would overlap it.
    if seconds is not None and seconds <= deadline(rule):
        raise ValueError(
            f"interval: {seconds} s must be longer than the deadline of {deadline(rule)} s"
        )


def config_lines(rule: Mapping[str, Any]) -> list[str]:
    """The configuration file: settings the rule leaves out keep the program's defaults."""
    lines = []
    for key, field in (("url", "address"), ("user", "user"), ("cfg", "gatekeeper_config")):
        if field in rule:
            text = text_setting(field, rule[field])
            if text:
                lines.append(f"{key} = {text}")
    if "port" in rule:
        lines.append(f"port = {_number('port', rule['port'], PORT_MIN, PORT_MAX)}")
    lines.append(f"timeout = {deadline(rule)}")
    for key in ("log", "debug"):
        if key in rule:
            lines.append(f"{key} = {'on' if rule[key] else 'off'}")
    return lines


def password(value: Any) -> str:
    """The password the administrator entered, from the forms a rule may store it in."""
    if isinstance(value, str):
        return value
    if isinstance(value, tuple) and len(value) == 3 and value[0] == "cmk_postprocessed":
        kind, (_, secret) = value[1], value[2]
        if kind == "explicit_password":
            return secret
        if kind == "stored_password":
            # The store's content is not part of the rule; baking an empty or
            # wrong secret would only show up later as refused logins.
            raise ValueError("password: enter it explicitly; the password store is not supported")
    if isinstance(value, tuple) and len(value) == 2 and value[0] == "password":
        return value[1]
    raise ValueError("password: unknown form")


def secret_lines(rule: Mapping[str, Any]) -> list[str] | None:
    """The secret file, or None when the rule leaves the password to the host.

    The gatekeeper expects the base64 form of the password and the program
    sends the file's first line unchanged, so the file holds that form.
    """
    if "password" not in rule:
        return None
    plain = password(rule["password"])
    if not plain:
        raise ValueError("password: must not be empty")
    return [base64.b64encode(plain.encode("utf-8")).decode("ascii")]


def owner_only_commands(conf_dir: str = "/etc/check_mk") -> list[str]:
    """Shell lines run after the package is installed: both files readable by root only."""
    return [
        f'for f in "{conf_dir}/{CONFIG_FILE}" "{conf_dir}/{SECRET_FILE}"; do',
        '  if [ -e "$f" ]; then chown root:root "$f" && chmod 0600 "$f"; fi',
        "done",
    ]
