// skypasses: every pass of a catalogue of element sets over one observer (see skypasses.hpp).
#include <unistd.h>

#include <ctime>
#include <iostream>
#include <string>
#include <vector>

#include "common/magnitudes.hpp"
#include "skypasses/skypasses.hpp"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  skypasses::Environment environment;
  environment.now = static_cast<skypasses::Seconds>(std::time(nullptr));
  environment.errorIsTerminal = isatty(STDERR_FILENO) != 0;
  environment.magnitudesFile = common::defaultMagnitudeFile();
  const std::vector<std::string> args(argv + 1, argv + argc);
  return skypasses::runSkypasses(args, std::cin, std::cout, std::cerr, environment);
}
