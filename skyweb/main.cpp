// skyweb: serves the sky of a catalogue over an observer as a web page (see skyweb.hpp).
#include <signal.h>

#include <atomic>
#include <iostream>
#include <string>
#include <vector>

#include "common/magnitudes.hpp"
#include "skyweb/skyweb.hpp"

namespace {
std::atomic<bool> stopRequested{false};
extern "C" void requestStop(int) {
  stopRequested.store(true);
}
}  // namespace

int main(int argc, char** argv) {
  // A client that goes away is a failed write on its connection, not the end of the server.
  signal(SIGPIPE, SIG_IGN);
  struct sigaction action {};
  action.sa_handler = requestStop;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  skyweb::Environment environment;
  environment.stop = &stopRequested;
  environment.magnitudesFile = common::defaultMagnitudeFile();
  const std::vector<std::string> args(argv + 1, argv + argc);
  return skyweb::runSkyweb(args, std::cout, std::cerr, environment);
}
