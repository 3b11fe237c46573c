// Runs a program in a private network whose name server never answers
// (tests/private_network.h): unanswered_resolver PROGRAM [ARGUMENT...].
#include <unistd.h>

#include <cstdio>

#include "tests/private_network.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s PROGRAM [ARGUMENT...]\n", argv[0]);
    return 125;
  }
  std::string error = privnet::enter();
  if (!error.empty()) {
    std::fprintf(stderr, "unanswered_resolver: %s\n", error.c_str());
    return 125;
  }
  ::execv(argv[1], argv + 1);
  std::perror("unanswered_resolver: execv");
  return 126;
}
