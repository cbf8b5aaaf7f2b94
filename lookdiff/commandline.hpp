// Command-line splitting shared by the look-file tools: positional arguments, options that take a
// value ("--name VALUE" or "--name=VALUE", each at most once, anywhere on the line), "--help" or
// "-h", and "--" after which every argument is positional.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "lookdiff/lookfile.hpp"

namespace lookfiles {

struct CommandLine {
  std::vector<std::string> positional;
  std::map<std::string, std::string> values;  // option name with its dashes -> value
  bool help = false;
};

// Splits `args` (without the program name). `valueOptions` lists the accepted options, such as
// "--tolerance". Errors: an unknown option, an option without its value, an option given twice.
Result<CommandLine> splitCommandLine(const std::vector<std::string>& args,
                                     const std::vector<std::string>& valueOptions);

}  // namespace lookfiles
