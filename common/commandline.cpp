/*
 * Sorts the words of a command line into positional arguments, valued options, flags and requests
 * for help or version, and opens input files. splitCommandLine has splitWords walk the arguments
 * up to the first error, and only after an error scans them again for a request that outranks it.
 * Failures come back as text for the caller to print; answerHelpOrVersion alone writes to streams
 * and gives an exit status. Of the two openers, openInputFile tests the name before opening it,
 * while openRegularFile tests the file it has already opened.
 */
#include "common/commandline.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <ostream>

#include "common/version.hpp"

namespace commandline {

namespace {
// Prefixes of messages: the option's name is appended without any "=VALUE" part.
constexpr std::string_view kUnknownOption = "unknown option ";
constexpr std::string_view kMissingValue = "missing value after ";
constexpr std::string_view kUnexpectedValue = "option takes no value: ";
constexpr std::string_view kRepeatedOption = "option given twice: ";

bool listed(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}
}  // namespace

namespace {
// Declared ahead of its definition below because splitCommandLine calls it first.
Result<CommandLine> splitWords(const std::vector<std::string>& args,
                               const std::vector<std::string>& valueOptions,
                               const std::vector<std::string>& flagOptions,
                               const std::vector<std::string>& repeatableOptions);
}  // namespace

Result<CommandLine> splitCommandLine(const std::vector<std::string>& args,
                                     const std::vector<std::string>& valueOptions,
                                     const std::vector<std::string>& flagOptions,
                                     const std::vector<std::string>& repeatableOptions) {
  Result<CommandLine> result = splitWords(args, valueOptions, flagOptions, repeatableOptions);
  if (result.ok()) return result;
  // --help and --version answer at once, whatever else the command line holds.
  CommandLine asked;
  // Reached only after an error: for "--bogus --help" splitWords fails on "--bogus", and this scan
  // still finds the request. A "--help" after "--" is a positional word and does not count.
  for (const std::string& arg : args) {
    if (arg == "--") break;
    asked.help = asked.help || arg == "--help" || arg == "-h";
    asked.version = asked.version || arg == "--version";
  }
  if (asked.help || asked.version) return {std::move(asked), {}};
  return result;
}

namespace {

Result<CommandLine> splitWords(const std::vector<std::string>& args,
                               const std::vector<std::string>& valueOptions,
                               const std::vector<std::string>& flagOptions,
                               const std::vector<std::string>& repeatableOptions) {
  Result<CommandLine> result;
  CommandLine& line = result.value;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // The empty test must come before front(), which is undefined on an empty string. A lone "-"
    // is positional, but "-5" is looked up as an option unless it follows "--" or is taken as a
    // value.
    if (optionsEnded || arg == "-" || arg.empty() || arg.front() != '-') {
      line.positional.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    if (arg == "--help" || arg == "-h") {
      line.help = true;
      continue;
    }
    if (arg == "--version") {
      line.version = true;
      continue;
    }
    const std::size_t equals = arg.find('=');
    // Cut at the first '=', so "--name=a=b" gives the value "a=b" and "--name=" an empty one.
    // Without '=', equals is npos and the name is the whole argument.
    const std::string name = arg.substr(0, equals);
    if (listed(flagOptions, name)) {
      if (equals != std::string::npos) {
        result.error = std::string(kUnexpectedValue) + name;
        return result;
      }
      if (!line.flags.insert(name).second) {
        result.error = std::string(kRepeatedOption) + name;
        return result;
      }
      continue;
    }
    if (!listed(valueOptions, name) && !listed(repeatableOptions, name)) {
      result.error = std::string(kUnknownOption) + name;
      return result;
    }
    std::string value;
    if (equals != std::string::npos) {
      value = arg.substr(equals + 1);
    } else if (i + 1 < args.size()) {
      // Advancing i keeps the value from being read again as a word of its own. It is taken
      // whatever it looks like: "--name --help" gives --name the value "--help".
      value = args[++i];
    } else {
      result.error = std::string(kMissingValue) + name;
      return result;
    }
    // Tested before the single-value map, so a name in both lists may be repeated.
    if (listed(repeatableOptions, name)) {
      line.repeated[name].push_back(value);
      continue;
    }
    // emplace leaves an existing entry alone and reports false, which is how a second use is
    // noticed.
    if (!line.values.emplace(name, value).second) {
      result.error = std::string(kRepeatedOption) + name;
      return result;
    }
  }
  return result;
}

}  // namespace

int answerHelpOrVersion(bool help, std::string_view program, std::string_view usage,
                        std::string_view helpText, std::ostream& out, std::ostream& err) {
  if (help)
    out << usage << "\n" << helpText << std::flush;
  else
    out << program << " " << common::kVersion << "\n" << std::flush;
  // The flush above pushes buffered text out, so a full disk or closed output shows in the
  // stream's state here, while the exit status can still tell of it.
  if (!out) {
    err << program << ": cannot write the output\n";
    return 1;
  }
  return 0;
}

std::string openInputFile(const std::string& name, std::ifstream& file) {
  std::error_code code;
  // The error_code overload does not throw; for a missing file it gives false, and the open below
  // then supplies the reason.
  const bool directory = std::filesystem::is_directory(name, code);
  if (!directory) file.open(name, std::ios::binary);
  if (directory || !file) return "cannot read " + name + ": " + std::strerror(directory ? EISDIR : errno);
  return {};
}

std::string openRegularFile(const std::string& name, std::ifstream& file, unsigned* mode) {
  const auto failed = [&](int code) { return "cannot read " + name + ": " + std::strerror(code); };
  // Non-blocking: opening a FIFO waits for a writer otherwise.
  const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return failed(errno);
  // fstat asks about the open descriptor, not the name, so replacing the file under that name
  // cannot change the answer.
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    // Saved first, since close may overwrite errno.
    const int code = errno;
    ::close(fd);
    return failed(code);
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    return S_ISDIR(info.st_mode) ? failed(EISDIR) : "cannot read " + name + ": not a regular file";
  }
  // Keeps the permission, set-ID and sticky bits and drops the file type.
  if (mode) *mode = static_cast<unsigned>(info.st_mode & 07777);
  // The same file again through its open descriptor (a regular file opens at once), as a stream.
  file.open("/proc/self/fd/" + std::to_string(fd), std::ios::binary);
  // Taken before close can change it. The stream holds a descriptor of its own, so closing fd does
  // not end its reading.
  const int code = errno;
  ::close(fd);
  if (!file) return failed(code);
  return {};
}

}  // namespace commandline
