// Running a built program as a user runs it, for the end-to-end tables: a child process in a
// directory of its own, its standard streams on files, a time limit, its exit and peak memory.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace e2e {

namespace fs = std::filesystem;

inline std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// How a child process ended.
struct Exit {
  bool exited = false;  // false: ended by a signal (a crash, or the time limit)
  int status = -1;      // the exit status, or minus the signal
  long maxRssKb = 0;    // peak resident memory
  std::chrono::system_clock::time_point started;
  std::chrono::system_clock::time_point ended;
};

// Whether a run honours the files' permission bits even where the tests run as root.
enum class Permissions { kAsIs, kHonoured };

// Takes from this process (and the programs it runs) the capabilities by which root reads and
// writes whatever the permission bits say (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH): from the
// bounding set, so that an exec does not give them back, and from the effective, permitted and
// inheritable sets. Root then meets the bits as the files' owner does. True on success (nothing to
// do for another user).
inline bool dropPermissionOverride() {
  if (::geteuid() != 0) return true;
  for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH})
    if (::prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0) return false;
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (::syscall(SYS_capget, &header, data) != 0) return false;
  for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
    const std::uint32_t bit = std::uint32_t{1} << (cap % 32);
    data[cap / 32].effective &= ~bit;
    data[cap / 32].permitted &= ~bit;
    data[cap / 32].inheritable &= ~bit;
  }
  return ::syscall(SYS_capset, &header, data) == 0;
}

// Runs `binary` with `args` in `dir`, standard input from `in`, output to `out` and errors to `err`
// (files, created or truncated). An alarm, which survives exec, ends a run after `limitSeconds`.
// With Permissions::kHonoured the program meets the permission bits as a user does, root or not
// (dropPermissionOverride; status 126 where that fails).
inline Exit runProgram(const char* binary, const std::vector<std::string>& args, const fs::path& dir,
                       const fs::path& in, const fs::path& out, const fs::path& err, unsigned limitSeconds,
                       Permissions permissions = Permissions::kAsIs) {
  std::vector<std::string> argvText = {binary};
  argvText.insert(argvText.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argvText) argv.push_back(a.data());
  argv.push_back(nullptr);
  Exit result;
  result.started = std::chrono::system_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int inFd = ::open(in.c_str(), O_RDONLY);
    const int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (inFd < 0 || outFd < 0 || errFd < 0 || ::dup2(inFd, STDIN_FILENO) < 0 ||
        ::dup2(outFd, STDOUT_FILENO) < 0 || ::dup2(errFd, STDERR_FILENO) < 0 || ::chdir(dir.c_str()) != 0) {
      ::_exit(127);
    }
    if (permissions == Permissions::kHonoured && !dropPermissionOverride()) ::_exit(126);
    ::alarm(limitSeconds);
    ::execv(binary, argv.data());
    ::_exit(127);
  }
  if (pid < 0) {
    ADD_FAILURE() << "fork failed";
    return result;
  }
  int wstatus = 0;
  struct rusage usage {};
  while (::wait4(pid, &wstatus, 0, &usage) < 0) {
  }
  result.ended = std::chrono::system_clock::now();
  result.exited = WIFEXITED(wstatus);
  result.status = result.exited ? WEXITSTATUS(wstatus) : -WTERMSIG(wstatus);
  result.maxRssKb = usage.ru_maxrss;
  return result;
}

// A directory of its own for one run, removed with everything in it afterwards (read and write
// rights given back first: a case may have taken them from it or from a file in it).
class Scratch {
 public:
  explicit Scratch(const std::string& prefix) {
    std::string pattern = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    path_ = pattern;
  }
  ~Scratch() {
    std::error_code ignored;
    fs::permissions(path_, fs::perms::owner_all, ignored);
    for (const auto& entry : fs::directory_iterator(path_, ignored))  // a link's target is not ours
      if (!entry.is_symlink(ignored))
        fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }

  // Writes `bytes` exactly: binary, no line-end conversion.
  void write(const std::string& name, const std::string& bytes) const {
    std::ofstream(path_ / name, std::ios::binary) << bytes;
  }

 private:
  fs::path path_;
};

}  // namespace e2e
