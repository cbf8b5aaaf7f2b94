// lookdiff: compares two look-angle files on their common time stamps (see lookdiff.hpp).
#include <iostream>
#include <string>
#include <vector>

#include "lookdiff/lookdiff.hpp"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  return lookdiff::runLookdiff(args, std::cout, std::cerr);
}
