// Running skypasses in the test process on a fixed clock (2023-11-19 00:00:00 UTC) with no location
// file.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "skypasses/skypasses.hpp"

namespace skypasses_test {

struct Outcome {
  int status = 0;
  std::string out;
  std::string err;
};

inline Outcome run(const std::vector<std::string>& args, const std::string& input = "") {
  std::istringstream in(input);
  std::ostringstream out;
  std::ostringstream err;
  skypasses::Environment environment;
  environment.now = 1700352000;  // 2023-11-19 00:00:00 UTC
  environment.locationFile = "no-such-dir/location.txt";
  Outcome r;
  r.status = skypasses::runSkypasses(args, in, out, err, environment);
  r.out = out.str();
  r.err = err.str();
  return r;
}

}  // namespace skypasses_test
