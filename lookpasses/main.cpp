// lookpasses: the passes in a look-angle file, with an optional SVG sky plot (see lookpasses.hpp).
#include <iostream>
#include <string>
#include <vector>

#include "lookpasses/lookpasses.hpp"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  return lookpasses::runLookpasses(args, std::cout, std::cerr);
}
