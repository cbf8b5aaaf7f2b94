// skytransits: transits of satellites across the Sun and the Moon (see skytransits.hpp).
#include <ctime>
#include <iostream>
#include <string>
#include <vector>

#include "common/magnitudes.hpp"
#include "skytransits/skytransits.hpp"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  skytransits::Environment environment;
  environment.now = static_cast<skytransits::Seconds>(std::time(nullptr));
  environment.magnitudesFile = common::defaultMagnitudeFile();
  const std::vector<std::string> args(argv + 1, argv + argc);
  return skytransits::runSkytransits(args, std::cin, std::cout, std::cerr, environment);
}
