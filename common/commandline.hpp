// Command-line splitting shared by the tools: positional arguments, options that take a value
// ("--name VALUE" or "--name=VALUE"), flag options that take none ("--name"), "--help" or "-h",
// "--version", and "--" after which every argument is positional. Value and flag options may stand
// anywhere on the line, each at most once.
#pragma once

#include <fstream>
#include <iosfwd>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/lookfile.hpp"

namespace lookfiles {

struct CommandLine {
  std::vector<std::string> positional;
  std::map<std::string, std::string> values;  // option name with its dashes -> value
  std::set<std::string> flags;                // flag options given, names with their dashes
  bool help = false;
  bool version = false;
};

// Splits `args` (without the program name). `valueOptions` lists the accepted options that take a
// value, such as "--tolerance"; `flagOptions` those that take none, such as "--stats". Errors: an
// unknown option, a value option without its value, a flag option written with a value
// ("--stats=1"), an option given twice.
Result<CommandLine> splitCommandLine(const std::vector<std::string>& args,
                                     const std::vector<std::string>& valueOptions,
                                     const std::vector<std::string>& flagOptions = {});

// Opens the input file `path` (binary) into `file`; a directory is no input. Returns "" or the
// reason ("Is a directory", or the system's text for the open's failure).
std::string openInput(const std::string& path, std::ifstream& file);

// Writes the usage and help text (`help`), or the line "PROGRAM VERSION", on `out`. Returns the
// exit status: 0, or 1 with the line "PROGRAM: cannot write the output" on `err` where `out` failed.
int writeHelpOrVersion(bool help, std::string_view program, std::string_view usage, std::string_view helpText,
                       std::ostream& out, std::ostream& err);

}  // namespace lookfiles
