// skytrack: follows one satellite live and drives a rotator and a radio (see skytrack.hpp).
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <iostream>
#include <string>
#include <vector>

#include "common/magnitudes.hpp"
#include "skytrack/skytrack.hpp"

namespace {
std::atomic<bool> stopRequested{false};
extern "C" void requestStop(int) {
  stopRequested.store(true);
}
}  // namespace

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  // A closed pipe on standard output is a failed write (exit 1), not a silent death.
  signal(SIGPIPE, SIG_IGN);
  struct sigaction action {};
  action.sa_handler = requestStop;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a sleep ends at once
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  skytrack::Environment environment;
  environment.stop = &stopRequested;
  environment.outputIsTerminal = isatty(STDOUT_FILENO) != 0;
  environment.magnitudesFile = common::defaultMagnitudeFile();
  const std::vector<std::string> args(argv + 1, argv + argc);
  return skytrack::runSkytrack(args, std::cin, std::cout, std::cerr, environment);
}
