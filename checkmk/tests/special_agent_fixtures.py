"""What the special agent's end-to-end tests run against: the test gatekeeper
of the C++ build, the agents folder as the MKP lays it out on a site (the
launcher in special/, the program in plugins/), a password store file, the
site's Python environment of a release, and a CONNECT proxy on 127.0.0.1
that records where it was asked to go.
"""

from __future__ import annotations

import contextlib
import os
import select
import shutil
import socket
import tempfile
import threading
import time
from collections.abc import Iterator
from pathlib import Path

import agent_section
import plugin_site

LAUNCHER = plugin_site.CHECKMK / "local" / "share" / "check_mk" / "agents" / "special" / "agent_tallowbright_suite"
STANDIN = Path(__file__).resolve().parent / "standin"
# the APIs a site of Checkmk 3.0 adds (cmk.password_store.v1, cmk.bakery.v2)
STANDIN_3_0 = STANDIN / "release_3_0"


@contextlib.contextmanager
def gatekeeper(password_b64: str | None = None) -> Iterator[tuple[int, Path]]:
    """The demo gatekeeper: its port and the CA certificate that issued its certificate."""
    program = agent_section.build_dir() / "tests" / "test_gatekeeper"
    with tempfile.TemporaryDirectory(prefix="tbs-special-") as state:
        args = [str(program), "--scenario", "demo", "--state-dir", state]
        if password_b64:
            args += ["--password", password_b64]
        with agent_section.serving(args, state) as port:
            yield port, Path(state, "ca.pem")


def agents_folder(tmp: Path) -> Path:
    """The launcher as the MKP installs it, in special/ beside plugins/ with the program."""
    (tmp / "special").mkdir()
    (tmp / "plugins").mkdir()
    shutil.copy2(LAUNCHER, tmp / "special" / LAUNCHER.name)
    os.symlink(agent_section.agent_program(), tmp / "plugins" / "tallowbright_suite_agent")
    return tmp / "special" / LAUNCHER.name


def password_store(tmp: Path, entries: dict[str, str]) -> Path:
    path = tmp / "stored_passwords"
    path.write_text("".join(f"{k}:{v}\n" for k, v in entries.items()), encoding="utf-8")
    return path


def site_environment(release: str = "2.3", key_file: Path | None = None) -> dict[str, str]:
    """A site user's environment, without proxy or trust variables; the stand-in
    plays the site's APIs: cmk.utils.password_store on 2.3 and 2.4, with
    cmk.password_store.v1 and its key file (PASSWORD_STORE_SECRET_FILE) on 3.0."""
    env = {k: v for k, v in os.environ.items() if "proxy" not in k.lower() and not k.startswith("SSL_CERT")}
    env.pop("PASSWORD_STORE_SECRET_FILE", None)
    env["PYTHONPATH"] = str(STANDIN) if release == "2.3" else f"{STANDIN_3_0}:{STANDIN}"
    if key_file is not None:
        env["PASSWORD_STORE_SECRET_FILE"] = str(key_file)
    return env


class ConnectProxy:
    """An HTTP CONNECT proxy on 127.0.0.1 for a bounded number of tunnels."""

    def __init__(self) -> None:
        self.requests: list[str] = []
        self._listener = socket.create_server(("127.0.0.1", 0))
        self._listener.settimeout(30)
        self.port = self._listener.getsockname()[1]
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._stop = False

    def __enter__(self) -> "ConnectProxy":
        self._thread.start()
        return self

    def __exit__(self, *exc: object) -> None:
        self._stop = True
        self._listener.close()
        self._thread.join(timeout=10)

    def _serve(self) -> None:
        for _ in range(20):  # a run makes five connections
            try:
                client, _ = self._listener.accept()
            except OSError:
                return
            threading.Thread(target=self._tunnel, args=(client,), daemon=True).start()

    def _tunnel(self, client: socket.socket) -> None:
        with client:
            head = b""
            while b"\r\n\r\n" not in head and len(head) < 8192:
                chunk = client.recv(1024)
                if not chunk:
                    return
                head += chunk
            line = head.split(b"\r\n", 1)[0].decode("latin-1")
            self.requests.append(line)
            method, target, _ = line.split(" ", 2)
            host, _, port = target.rpartition(":")
            if method != "CONNECT" or host not in ("localhost", "127.0.0.1"):
                client.sendall(b"HTTP/1.1 403 Forbidden\r\n\r\n")
                return
            with socket.create_connection(("127.0.0.1", int(port)), timeout=30) as upstream:
                client.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
                ends = [client, upstream]
                deadline = time.monotonic() + 30
                while time.monotonic() < deadline:
                    ready, _, _ = select.select(ends, [], [], 1)
                    for end in ready:
                        data = end.recv(65536)
                        if not data:
                            return
                        (upstream if end is client else client).sendall(data)
