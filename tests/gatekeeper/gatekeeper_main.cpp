// test_gatekeeper: the test gatekeeper as a program of its own, for the demo and
// the benchmarks, and a simulator for administrators. It serves a scenario on
// 127.0.0.1 (at a free port unless --port names one), keeps its CA in
// DIR/ca.pem across restarts, writes DIR/port once it listens, and runs until
// SIGTERM or SIGINT, which remove DIR/port again.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "tests/gatekeeper/gatekeeper.h"
#include "tests/gatekeeper/scenarios.h"

namespace {

const char* kUsage =
    "Usage: test_gatekeeper --state-dir DIR [--scenario demo|large]\n"
    "                       [--components N] [--conv N] [--sendrec N]\n"
    "                       [--cert trusted|untrusted|expired|otherhost]\n"
    "                       [--replies DIR]\n"
    "                       [--port N] [--password P]\n"
    "Serves the scenario over HTTPS on 127.0.0.1 and runs until SIGTERM or SIGINT.\n"
    "DIR/ca.pem is the CA to trust: kept from the last start in DIR when it is\n"
    "still valid. DIR/port holds the port once the server listens, and is removed\n"
    "when it stops. When it cannot start, it says why and exits with status 1.\n"
    "  --port N      listen on port N instead of a free one\n"
    "  --password P  refuse every login with another password (status 401)\n";

bool writeFile(const std::string& path, const std::string& text) {
  std::string tmp = path + ".tmp";
  {
    std::ofstream f(tmp, std::ios::trunc);
    f << text;
    if (!f) return false;
  }
  // Rename, so that a reader never sees a half-written port file.
  if (std::rename(tmp.c_str(), path.c_str()) == 0) return true;
  std::remove(tmp.c_str());
  return false;
}

// Replaces `body` with the whole file at `path` when there is one.
void replaceBody(const std::string& path, std::string& body) {
  std::ifstream f(path, std::ios::binary);
  if (f) body.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

int fail(const std::string& message) {
  std::cerr << "test_gatekeeper: " << message << "\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string scenarioName = "demo", stateDir, certName = "trusted", repliesDir;
  gk::LargeSize size;
  int port = 0;
  std::string password;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::cerr << "test_gatekeeper: " << arg << " needs a value\n" << kUsage;
        std::exit(2);
      }
      return argv[++i];
    };
    if (arg == "--scenario")
      scenarioName = value();
    else if (arg == "--state-dir")
      stateDir = value();
    else if (arg == "--cert")
      certName = value();
    else if (arg == "--components")
      size.components = std::atoi(value().c_str());
    else if (arg == "--conv")
      size.convElements = std::atoi(value().c_str());
    else if (arg == "--sendrec")
      size.sendRecElements = std::atoi(value().c_str());
    else if (arg == "--replies")
      repliesDir = value();
    else if (arg == "--port") {
      const std::string text = value();
      char* end = nullptr;
      const long n = std::strtol(text.c_str(), &end, 10);
      if (text.empty() || *end != '\0' || n < 1 || n > 65535) {
        std::cerr << "test_gatekeeper: --port wants 1 to 65535, not " << text << "\n";
        return 2;
      }
      port = static_cast<int>(n);
    } else if (arg == "--password")
      password = value();
    else if (arg == "-h" || arg == "--help") {
      std::cout << kUsage;
      return 0;
    } else {
      std::cerr << "test_gatekeeper: unknown argument " << arg << "\n" << kUsage;
      return 2;
    }
  }
  if (stateDir.empty()) {
    std::cerr << kUsage;
    return 2;
  }

  gk::Scenario scenario;
  if (scenarioName == "demo")
    scenario = gk::demoScenario();
  else if (scenarioName == "large")
    scenario = gk::largeScenario(size);
  else
    return fail("unknown scenario " + scenarioName);
  // Edge scenarios: DIR/systemcounter.json, DIR/serverstatus.json and
  // DIR/systeminfo.json, where present, replace the scenario's bodies.
  if (!repliesDir.empty()) {
    if (!std::filesystem::is_directory(repliesDir)) return fail("no directory " + repliesDir);
    replaceBody(repliesDir + "/systemcounter.json", scenario.systemCounter.body);
    replaceBody(repliesDir + "/serverstatus.json", scenario.serverStatus.body);
    replaceBody(repliesDir + "/systeminfo.json", scenario.systemInfo.body);
  }

  gk::GatekeeperOptions options;
  options.port = port;
  options.password = password;
  if (certName == "untrusted")
    options.cert = gk::CertKind::UntrustedIssuer;
  else if (certName == "expired")
    options.cert = gk::CertKind::Expired;
  else if (certName == "otherhost")
    options.cert = gk::CertKind::OtherHost;
  else if (certName != "trusted")
    return fail("unknown certificate kind " + certName);

  std::error_code ec;
  std::filesystem::create_directories(stateDir, ec);
  if (ec) return fail("cannot make the state directory " + stateDir + ": " + ec.message());
  // The CA an administrator has trusted stays; a broken or outdated one is replaced.
  const bool hadCa = std::filesystem::exists(stateDir + "/ca.pem", ec);
  std::string whyNewCa;
  auto pki = gk::keepOrMakeTestPki(stateDir, &whyNewCa);
  if (pki.error) return fail(*pki.error);
  if (hadCa && !whyNewCa.empty())
    std::cerr << "test_gatekeeper: made a new CA in " << pki.value.caFile << " (" << whyNewCa
              << ")\n";
  options.pki = std::make_shared<const gk::TestPki>(std::move(pki.value));

  // Block the stop signals in every thread; the main thread waits for them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  gk::Gatekeeper server(std::move(scenario), options);
  if (auto e = server.start()) return fail(*e);
  // Only now, with the server listening, may a waiting client read the port.
  const std::string portFile = stateDir + "/port";
  if (!writeFile(portFile, std::to_string(server.port()) + "\n"))
    return fail("cannot write " + portFile);

  int sig = 0;
  sigwait(&stopSignals, &sig);
  // The port goes first: no client should find it for a server that is going.
  ::unlink(portFile.c_str());
  server.stop();
  return 0;
}
