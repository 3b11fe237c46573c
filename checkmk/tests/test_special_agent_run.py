"""The shipped launcher and program, end to end against the test gatekeeper,
as Checkmk runs the special agent: the password only in the password store
and on a pipe, the CA certificate on standard input, a proxy; and the
launcher under hostile conditions (closed descriptors, a FIFO for a file,
input that never ends), where it must end by the deadline with one cause."""

import base64
import os
import socket
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

import agent_section
from special_agent_fixtures import ConnectProxy, agents_folder, gatekeeper, password_store, site_environment

PASSWORD = "demo-password"
LAUNCHER_NAME = "agent_tallowbright_suite"
DEADLINE = 5
MARGIN = 10  # seconds beyond the deadline that a slow, shared machine may take


class Launch(unittest.TestCase):
    def setUp(self):
        self._tmp = tempfile.TemporaryDirectory(prefix="tbs-special-")
        self.tmp = Path(self._tmp.name)
        self.launcher = agents_folder(self.tmp)
        self.store = password_store(self.tmp, {"gatekeeper": PASSWORD, "other": "wrong-password"})

    def tearDown(self):
        self._tmp.cleanup()

    def args(self, port: int, *extra: str, ref: str = "gatekeeper", ca_stdin: bool = False,
             user: str = "admin") -> list[str]:
        own = ["--password-ref", f"{ref}:{self.store}"] + (["--ca-stdin"] if ca_stdin else [])
        return [str(self.launcher), *own, "-special-agent", "-url=localhost", f"-port={port}", f"-u={user}", *extra]

    def run_agent(self, port: int, *extra: str, ref: str = "gatekeeper", stdin: str | None = None, env=None,
                  user: str = "admin"):
        return subprocess.run(self.args(port, *extra, ref=ref, ca_stdin=stdin is not None, user=user),
                              input=(stdin or "").encode(), env=env or site_environment(),
                              capture_output=True, timeout=60)

    def assert_launcher_failed(self, done, cause: str):
        """Nothing on standard output, one line on standard error naming the cause, status 2."""
        self.assertEqual(done.returncode, 2, done.stderr)
        self.assertEqual(done.stdout, b"")
        err = done.stderr.decode()
        self.assertEqual(len(err.splitlines()), 1, err)
        self.assertTrue(err.startswith(f"{LAUNCHER_NAME}: "), err)
        self.assertIn(cause, err)
        self.assertNotIn(PASSWORD, err)


class SpecialAgentRun(Launch):
    def test_same_section_as_plug_in_mode(self):
        # The gatekeeper takes only the base64 form of the password: the program encodes it.
        with gatekeeper(base64.b64encode(PASSWORD.encode()).decode()) as (port, ca):
            done = self.run_agent(port, stdin=ca.read_text())
        self.assertEqual(done.returncode, 0, done.stderr.decode())
        self.assertEqual(done.stderr, b"")
        self.assertEqual(agent_section.string_table(done.stdout.decode()),
                         agent_section.string_table(agent_section.demo_output()))

    def test_password_through_the_api_of_each_release(self):
        key = self.tmp / "password_store.secret"
        key.write_bytes(b"k" * 32)
        releases = [
            ("2.3 and 2.4: cmk.utils.password_store", site_environment("2.3"), 0, ""),
            ("3.0: cmk.password_store.v1", site_environment("3.0", key), 0, ""),
            # that it is the new API that answers: without its key file it fails, as on a site
            ("3.0 without the key file", site_environment("3.0", self.tmp / "missing"), 2,
             "Password store key file not found"),
        ]
        with gatekeeper(base64.b64encode(PASSWORD.encode()).decode()) as (port, ca):
            for name, env, status, cause in releases:
                with self.subTest(name):
                    done = self.run_agent(port, f"-cafile={ca}", env=env)
                    if status == 0:
                        self.assertEqual(done.returncode, 0, done.stderr.decode())
                        self.assertTrue(done.stdout.decode().startswith(agent_section.HEADER))
                    else:
                        self.assert_launcher_failed(done, cause)

    def test_through_a_proxy(self):
        with gatekeeper() as (port, ca), ConnectProxy() as proxy:
            done = self.run_agent(port, f"-proxy=http://127.0.0.1:{proxy.port}", stdin=ca.read_text())
        self.assertEqual(done.returncode, 0, done.stderr.decode())
        self.assertTrue(done.stdout.decode().startswith(agent_section.HEADER))
        # login, three queries, logout: each one a tunnel to the gatekeeper
        self.assertEqual(proxy.requests, [f"CONNECT localhost:{port} HTTP/1.1"] * 5)

    def test_a_user_name_like_the_launchers_options_drops_nothing(self):
        # A user "--ca-stdin" once vanished in the launcher, the program took
        # the next option for the user and stopped reading the rest: the proxy
        # of the rule was dropped without a word. Now every option arrives.
        with gatekeeper() as (port, ca), ConnectProxy() as proxy:
            done = self.run_agent(port, "-timeout=10", f"-proxy=http://127.0.0.1:{proxy.port}",
                                  stdin=ca.read_text(), user="--ca-stdin")
        self.assertEqual(done.returncode, 0, done.stderr.decode())
        self.assertTrue(done.stdout.decode().startswith(agent_section.HEADER))
        self.assertEqual(len(proxy.requests), 5, "the proxy option was read")

    def test_failing_login(self):
        with gatekeeper(base64.b64encode(PASSWORD.encode()).decode()) as (port, ca):
            done = self.run_agent(port, f"-cafile={ca}", ref="other")
        self.assertEqual(done.returncode, 2)
        out, err = done.stdout.decode(), done.stderr.decode()
        # Checkmk drops a failed special agent's output: nothing is written there
        self.assertEqual(out, "")
        # what Checkmk shows on the host's Check_MK service: one line with the cause
        self.assertEqual(len(err.splitlines()), 1, err)
        self.assertTrue(err.startswith("tallowbright_suite_agent: login failed: auth failed"), err)
        for secret in ("wrong-password", base64.b64encode(b"wrong-password").decode()):
            self.assertNotIn(secret, out + err)

    def test_password_in_no_process_listing(self):
        # A port that accepts and never answers holds the run at its login.
        with socket.create_server(("127.0.0.1", 0)) as silent:
            port = silent.getsockname()[1]
            process = subprocess.Popen(self.args(port, "-timeout=5"), env=site_environment(),
                                       stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            try:
                proc = Path("/proc", str(process.pid))
                deadline = time.monotonic() + 10
                # wait until the launcher has handed over to the program
                while "tallowbright_suite_agent" not in (proc / "cmdline").read_bytes().decode(errors="replace"):
                    self.assertLess(time.monotonic(), deadline)
                    time.sleep(0.02)
                silent.settimeout(10)
                connection, _ = silent.accept()
                seen = (proc / "cmdline").read_bytes() + (proc / "environ").read_bytes()
                for fd in os.listdir(proc / "fd"):
                    seen += os.readlink(proc / "fd" / fd).encode()
                connection.close()
            finally:
                process.kill()
                process.communicate()
        for form in (PASSWORD.encode(), base64.b64encode(PASSWORD.encode())):
            self.assertNotIn(form, seen)
        self.assertNotIn(str(self.store).encode(), seen)  # even the reference is gone from the listing


class HostileLaunch(Launch):
    """The launcher's own failures: each ends by the deadline with one cause line."""

    def bounded(self, argv, **kwargs):
        started = time.monotonic()
        done = subprocess.run(argv, env=site_environment(), capture_output=True,
                              timeout=DEADLINE + MARGIN, **kwargs)
        self.assertLess(time.monotonic() - started, DEADLINE + MARGIN)
        return done

    def test_refusals(self):
        fifo = self.tmp / "fifo"
        os.mkfifo(fifo)
        cases = [
            ("entry missing", ["--password-ref", f"nosuchentry:{self.store}"], "nosuchentry"),
            ("no such store", ["--password-ref", f"gatekeeper:{self.tmp}/none"], "cannot open the password store"),
            ("a FIFO for the store", ["--password-ref", f"gatekeeper:{fifo}"], "is not a regular file"),
            ("a directory for the store", ["--password-ref", f"gatekeeper:{self.tmp}"], "is not a regular file"),
            ("a reference without id", ["--password-ref", f":{self.store}"], "not of the form ID:FILE"),
            ("given twice", ["--ca-stdin", "--ca-stdin"], "given twice"),
            ("a reference without value", ["--password-ref"], "needs a value"),
        ]
        for name, own, cause in cases:
            with self.subTest(name):
                program = [] if own == ["--password-ref"] else ["-special-agent", "-timeout=5"]
                done = self.bounded([str(self.launcher), *own, *program], stdin=subprocess.DEVNULL)
                self.assert_launcher_failed(done, cause)

    def test_a_ca_on_standard_input_that_never_ends(self):
        argv = self.args(1, f"-timeout={DEADLINE}", ca_stdin=True)
        with subprocess.Popen(["sleep", str(DEADLINE + MARGIN + 5)], stdout=subprocess.PIPE) as writer:
            try:  # a pipe whose writer stays, silent
                done = self.bounded(argv, stdin=writer.stdout)
            finally:
                writer.kill()
        self.assert_launcher_failed(done, "did not end within the run's deadline")

    def test_ca_input_that_is_neither_a_pipe_nor_a_file(self):
        with open("/dev/zero", "rb") as endless:
            done = self.bounded(self.args(1, "-timeout=5", ca_stdin=True), stdin=endless)
        self.assert_launcher_failed(done, "neither a pipe nor a regular file")

    def test_oversized_ca(self):
        big = self.tmp / "big.pem"
        big.write_bytes(b"x" * ((1 << 20) + 1))
        with open(big, "rb") as stdin:
            done = self.bounded(self.args(1, "-timeout=5", ca_stdin=True), stdin=stdin)
        self.assert_launcher_failed(done, "larger than")

    def test_closed_standard_descriptors(self):
        """Started with 0, 1 or 2 closed, the program still gets its password on 0."""
        with gatekeeper(base64.b64encode(PASSWORD.encode()).decode()) as (port, ca):
            for closed in (0, 1, 2):
                with self.subTest(closed=closed):
                    out, err = self.tmp / f"out{closed}", self.tmp / f"err{closed}"
                    shell = f'exec >{out} 2>{err} {closed}>&- ; exec "$@"'
                    done = subprocess.run(["sh", "-c", shell, "sh", *self.args(port, f"-cafile={ca}")],
                                          env=site_environment(), timeout=60, stdin=subprocess.DEVNULL)
                    # a closed one is /dev/null for the program: writing there is no failure
                    self.assertEqual(done.returncode, 0, err.read_text())
                    self.assertEqual(err.read_text(), "")
                    if closed != 1:
                        self.assertTrue(out.read_text().startswith(agent_section.HEADER), err.read_text())

    def test_ca_stdin_with_standard_input_closed(self):
        done = subprocess.run(["sh", "-c", 'exec 0<&- ; exec "$@"', "sh", *self.args(1, ca_stdin=True)],
                              env=site_environment(), capture_output=True, timeout=DEADLINE + MARGIN)
        self.assert_launcher_failed(done, "standard input is closed")

    def test_a_program_that_cannot_start(self):
        (self.tmp / "plugins" / "tallowbright_suite_agent").unlink()
        (self.tmp / "plugins" / "tallowbright_suite_agent").write_text("not a program")
        done = self.bounded(self.args(1), stdin=subprocess.DEVNULL)
        self.assert_launcher_failed(done, "cannot start")


if __name__ == "__main__":
    unittest.main()
