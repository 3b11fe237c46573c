"""The shipped launcher and program, end to end against the test gatekeeper,
as Checkmk runs the special agent: the password only in the password store
and on a pipe, the CA certificate on standard input, a proxy."""

import base64
import os
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

import agent_section
from datasource_fixtures import ConnectProxy, gatekeeper, libexec, password_store, site_environment

PASSWORD = "demo-password"
RUN_HEADER = "<<<tallowbright_suite_run:sep(124)>>>"


class SpecialAgentRun(unittest.TestCase):
    def setUp(self):
        self._tmp = tempfile.TemporaryDirectory(prefix="tbs-special-")
        self.tmp = Path(self._tmp.name)
        self.launcher = libexec(self.tmp)
        self.store = password_store(self.tmp, {"gatekeeper": PASSWORD, "other": "wrong-password"})

    def tearDown(self):
        self._tmp.cleanup()

    def run_agent(self, port: int, *extra: str, ref: str = "gatekeeper", stdin: str | None = None):
        args = [str(self.launcher), "-special-agent", "-url", "localhost", "-port", str(port),
                "-u", "admin", *extra, "--password-ref", f"{ref}:{self.store}"]
        return subprocess.run(args, input=(stdin or "").encode(), env=site_environment(),
                              capture_output=True, timeout=60)

    def test_same_section_as_plug_in_mode(self):
        # The gatekeeper takes only the base64 form of the password: the program encodes it.
        with gatekeeper(base64.b64encode(PASSWORD.encode()).decode()) as (port, ca):
            done = self.run_agent(port, "--ca-stdin", stdin=ca.read_text())
        self.assertEqual(done.returncode, 0, done.stderr.decode())
        self.assertEqual(done.stderr, b"")
        section = done.stdout.decode()
        self.assertEqual(agent_section.string_table(section), agent_section.string_table(agent_section.demo_output()))

    def test_through_a_proxy(self):
        with gatekeeper() as (port, ca), ConnectProxy() as proxy:
            done = self.run_agent(port, "-proxy", f"http://127.0.0.1:{proxy.port}", "--ca-stdin",
                                  stdin=ca.read_text())
        self.assertEqual(done.returncode, 0, done.stderr.decode())
        self.assertTrue(done.stdout.decode().startswith(agent_section.HEADER))
        # login, three queries, logout: each one a tunnel to the gatekeeper
        self.assertEqual(proxy.requests, [f"CONNECT localhost:{port} HTTP/1.1"] * 5)

    def test_ca_file_option_of_the_program(self):
        with gatekeeper() as (port, ca):
            trusted = self.run_agent(port, "-cafile", str(ca))
            untrusted = self.run_agent(port)  # the system store knows no test CA
        self.assertEqual(trusted.returncode, 0, trusted.stderr.decode())
        self.assertNotEqual(untrusted.returncode, 0)
        self.assertNotIn(agent_section.HEADER, untrusted.stdout.decode())

    def test_failing_login(self):
        with gatekeeper(base64.b64encode(PASSWORD.encode()).decode()) as (port, ca):
            done = self.run_agent(port, "-cafile", str(ca), ref="other")
        self.assertEqual(done.returncode, 2)
        out, err = done.stdout.decode(), done.stderr.decode()
        # Checkmk drops a failed special agent's output: nothing is written there
        self.assertEqual(out, "")
        # what Checkmk shows on the host's Check_MK service: one line with the cause
        self.assertEqual(len(err.splitlines()), 1, err)
        self.assertTrue(err.startswith("tallowbright_suite_agent: login failed: auth failed"), err)
        self.assertNotIn("wrong-password", out + err)
        self.assertNotIn(base64.b64encode(b"wrong-password").decode(), out + err)

    def test_password_store_entry_missing(self):
        done = self.run_agent(1, ref="nosuchentry")
        self.assertEqual(done.returncode, 2)
        self.assertEqual(done.stdout.decode().splitlines()[0], RUN_HEADER)
        self.assertTrue(done.stdout.decode().splitlines()[1].startswith("2|configuration|cannot look up the password"))
        self.assertEqual(len(done.stderr.decode().splitlines()), 1)
        self.assertIn("nosuchentry", done.stderr.decode())

    def test_password_in_no_process_listing(self):
        # A port that accepts and never answers holds the run at its login.
        with tempfile.TemporaryDirectory() as _, __import__("socket").create_server(("127.0.0.1", 0)) as silent:
            port = silent.getsockname()[1]
            args = [str(self.launcher), "-special-agent", "-url", "localhost", "-port", str(port),
                    "-u", "admin", "-timeout", "5", "--password-ref", f"gatekeeper:{self.store}"]
            process = subprocess.Popen(args, env=site_environment(), stdin=subprocess.DEVNULL,
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE)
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


if __name__ == "__main__":
    unittest.main()
