"""The run-status section tallowbright_suite_run read into a plain record.

A run that fails writes it in place of the main section, one line:
"<exit status>|<step>|<cause>". The cause may itself hold "|": every field
after the second belongs to it. No Checkmk import here.
"""

from __future__ import annotations

from dataclasses import dataclass

from .section import read_int

# The step names the program writes and the texts a service shows for them:
# the program's own ("<step text> failed: <cause>" on standard error), each
# opening with a capital as a summary does.
STEP_TEXTS = {
    "options": "Command line",
    "configuration": "Configuration",
    "login": "Login",
    "system_counter": "SystemCounter query",
    "server_status": "ServerStatus query",
    "system_info": "SystemInfo query",
}


@dataclass(frozen=True)
class RunStatus:
    exit_status: int | None
    step: str
    cause: str

    @property
    def step_text(self) -> str:
        return STEP_TEXTS.get(self.step, self.step or "Run")

    @property
    def summary(self) -> str:
        cause = self.cause or "no cause given"
        return f"{self.step_text} failed: {cause}"


def parse_run_status(string_table: list[list[str]]) -> RunStatus | None:
    """The first well-formed line; None when there is none."""
    for line in string_table:
        if len(line) < 3:
            continue
        status, step, cause = line[0], line[1], "|".join(line[2:])
        number = read_int(status)
        return RunStatus(number, step, cause.strip())
    return None
