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
#include <string_view>
#include <vector>

#include "satellite/satellite.hpp"

namespace commandline {

using satellite::Result;

struct CommandLine {
  std::vector<std::string> positional;
  std::map<std::string, std::string> values;  // option name with its dashes -> value
  std::set<std::string> flags;                // flag options given, names with their dashes
  std::map<std::string, std::vector<std::string>> repeated;  // repeatable options: values in order
  bool help = false;
  bool version = false;
};

// Splits `args` (without the program name). `valueOptions` lists the accepted options that take a
// value, such as "--tolerance"; `flagOptions` those that take none, such as "--stats". Errors: an
// unknown option, a value option without its value, a flag option written with a value
// ("--stats=1"), an option given twice. `repeatableOptions` take a value and may be given any
// number of times (their values kept in order). --help (-h) or --version anywhere before "--" wins over
// any such error: the line then holds only the request.
Result<CommandLine> splitCommandLine(const std::vector<std::string>& args,
                                     const std::vector<std::string>& valueOptions,
                                     const std::vector<std::string>& flagOptions = {},
                                     const std::vector<std::string>& repeatableOptions = {});

// Answers --help (the usage line, then the help text) or --version ("PROGRAM VERSION") on `out`.
// Returns the exit status: 0, or 1 with "PROGRAM: cannot write the output" on `err` when `out` fails.
int answerHelpOrVersion(bool help, std::string_view program, std::string_view usage,
                        std::string_view helpText, std::ostream& out, std::ostream& err);

// Opens the input file `name` for reading (a folder is no file). Returns empty, or the message
// "cannot read NAME: REASON".
std::string openInputFile(const std::string& name, std::ifstream& file);

// Opens `name` for reading when it is a regular file, without waiting: a FIFO, a device or a folder
// is refused, whatever it turns into later (the file is checked once open, and read through that
// same opening). `mode`, when given, receives the file's permission bits. Returns empty, or the
// message "cannot read NAME: REASON" ("not a regular file" for the refused kinds). Linux.
std::string openRegularFile(const std::string& name, std::ifstream& file, unsigned* mode = nullptr);

}  // namespace commandline
