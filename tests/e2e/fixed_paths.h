#pragma once
// The fixed paths the program and its package use, made private to the test
// process: a mount namespace of its own with an empty tmpfs over each, so that
// no end-to-end test reads or writes the host's copies.
#include <string>
#include <vector>

namespace tallowbright {

namespace e2e {

// Every fixed path a test run may touch: the log, the gatekeeper's
// configuration, the Checkmk configuration, the plug-in and program directories.
const std::vector<std::string>& fixedPaths();

struct FixedPathIsolation {
  bool isolated = false;           // every fixed path is a private tmpfs
  std::string how;                 // the kind of namespace, when isolated
  std::string reason;              // why not, when not isolated
  int hostRoot = -1;               // the host's "/" as it was before (O_PATH), or -1
  std::string hostMountNamespace;  // /proc/self/ns/mnt before the move
};

// Moves this process into a private mount namespace (as root; otherwise in a
// user namespace of its own) and mounts the tmpfs's. Call once from main(),
// before any thread is started: a process with threads cannot change its
// mount namespace.
void isolateFixedPaths();

// The outcome of isolateFixedPaths().
const FixedPathIsolation& fixedPathIsolation();

}  // namespace e2e

}  // namespace tallowbright
