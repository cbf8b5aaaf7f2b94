// satverify ELEMENTS EXPECTED [--pos-tol KM] [--vel-tol KMS]  |  satverify --help  |  satverify --version
// Checks the satellite library against the published SGP4/SDP4 verification set. Exit status 0
// when every element set is within tolerance (known departures aside) and after --help or
// --version, 1 when a set is not within tolerance or the output cannot be written, 2 on a usage or
// input error.
#include <cstdio>
#include <string>
#include <vector>

#include "satverify/verify.hpp"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string out;
  std::string err;
  const int status = satverify::run(args, out, err);
  return satverify::finish(status, out, err, stdout, stderr);
}
