"""A failed run shows in Checkmk: the real program against the test
gatekeeper, its output read as a site reads it."""

import base64
import unittest

import agent_section
import plugin_site
from plugin_site import agent_based

CRIT = agent_based.State.CRIT
RUN = "Tallowbright Suite run"
PASSWORD = "Run-Service-S3cret"


class FailedRuns(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.site = plugin_site.load_site()

    def check_failed(self, run, summary_start: str, cause_words: tuple[str, ...]):
        self.assertIn(run.status, (2, 3, 4, 5), run.stderr)
        tables = agent_section.tables(run.stdout)
        self.assertNotIn("tallowbright_suite_v2", tables)
        (line,) = tables["tallowbright_suite_run"]
        self.assertEqual(line[0], str(run.status))
        services = plugin_site.run_services(self.site, tables)
        # the run service alone: the main section is absent
        self.assertEqual(set(services), {RUN})
        service = services[RUN]
        self.assertEqual(service.state, CRIT)
        self.assertTrue(service.summary.startswith(summary_start), service.summary)
        for word in cause_words:
            self.assertIn(word, service.summary.lower())
        # the same cause on standard error, one line
        self.assertIn(service.summary.split(" failed: ", 1)[1].encode(), run.stderr)
        for secret in (PASSWORD, base64.b64encode(PASSWORD.encode()).decode()):
            self.assertNotIn(secret.encode(), run.stdout + run.stderr)
            self.assertNotIn(secret, service.summary + "".join(service.details))
        return service

    def test_a_refused_login_is_crit_naming_the_cause(self):
        run = agent_section.run_agent_raw(gatekeeper_args=("--password", "another"), password=PASSWORD)
        self.check_failed(run, "Login failed: ", ("auth failed",))

    def test_a_refused_connection_is_crit_naming_the_cause(self):
        run = agent_section.run_agent_raw(password=PASSWORD, refused=True)
        self.check_failed(run, "Login failed: ", ("connect",))

    def test_a_good_run_writes_no_status_section(self):
        run = agent_section.run_agent_raw()
        self.assertEqual(run.status, 0)
        tables = agent_section.tables(run.stdout)
        self.assertEqual(set(tables), {"tallowbright_suite_v2", "tallowbright_suite_software"})
        service = plugin_site.run_services(self.site, tables)[RUN]
        self.assertEqual((service.state, service.summary), (agent_based.State.OK, "Last run succeeded"))


if __name__ == "__main__":
    unittest.main()
