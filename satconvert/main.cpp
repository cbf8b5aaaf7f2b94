// satconvert: a catalogue of element sets written in another encoding (see satconvert.hpp).
#include <ctime>
#include <iostream>
#include <string>
#include <vector>

#include "satconvert/satconvert.hpp"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  satconvert::Environment environment;
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
  environment.creationDate = text;
  const std::vector<std::string> args(argv + 1, argv + argc);
  return satconvert::runSatconvert(args, std::cin, std::cout, std::cerr, environment);
}
