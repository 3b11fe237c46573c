#include "agent/run/run.h"

int main(int argc, char** argv) {
  return tallowbright::runAgent(argc, argv);
}
