// The trackers' output file under a run that is ended midway: a run killed while it writes leaves
// the previous output file exactly as it was; one ended by SIGTERM or SIGINT also removes its
// temporary file (SIGKILL leaves no chance to).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "tests/e2e/process.hpp"

namespace {

namespace fs = std::filesystem;

struct Case {
  const char* name;
  const char* binary;
  const char* output;
  int signal;
};

const Case kCases[] = {
    {"NowtrackTerm", NOWTRACK_BINARY, "look_angles_go.txt", SIGTERM},
    {"NowtrackInt", NOWTRACK_BINARY, "look_angles_go.txt", SIGINT},
    {"NowtrackKill", NOWTRACK_BINARY, "look_angles_go.txt", SIGKILL},
    {"EpochtrackTerm", EPOCHTRACK_BINARY, "look_angles_cpp.txt", SIGTERM},
    {"EpochtrackKill", EPOCHTRACK_BINARY, "look_angles_cpp.txt", SIGKILL},
};

// Temporary files of `output` in `dir`.
std::vector<fs::path> temporaries(const fs::path& dir, const std::string& output) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.path().filename().string().rfind(output + ".tmp.", 0) == 0) found.push_back(entry.path());
  return found;
}

class KilledRun : public testing::TestWithParam<Case> {};

TEST_P(KilledRun, LeavesTheEarlierOutputAsItWas) {
  const Case& c = GetParam();
  const std::string earlier = "2020-01-01 00:00:00\t1.000\t2.000\n";
  // The run is ended as soon as it is seen writing (its temporary file has content, or the output
  // file itself has changed); a run that finishes first (a fast machine) is tried again.
  for (int attempt = 0; attempt < 20; ++attempt) {
    e2e::Scratch dir("satellite-kill");
    fs::copy_file(fs::path(SATELLITE_SOURCE_DIR) / "examples/tle.txt", dir.path() / "tle.txt");
    fs::copy_file(fs::path(SATELLITE_SOURCE_DIR) / "examples/location.txt", dir.path() / "location.txt");
    std::ofstream(dir.path() / c.output) << earlier;
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (::chdir(dir.path().c_str()) != 0) ::_exit(127);
      std::freopen("/dev/null", "w", stdout);
      ::execl(c.binary, c.binary, static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ASSERT_GT(pid, 0);
    bool caught = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == pid) break;  // finished before it could be caught
      const std::vector<fs::path> found = temporaries(dir.path(), c.output);
      std::error_code ignored;
      const bool writing = (!found.empty() && fs::file_size(found[0], ignored) > 0) ||
                           e2e::readFile(dir.path() / c.output) != earlier;
      if (writing) {
        ::kill(pid, c.signal);
        ::waitpid(pid, &status, 0);
        caught = WIFSIGNALED(status) && WTERMSIG(status) == c.signal;
        break;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    if (!caught) continue;
    EXPECT_EQ(e2e::readFile(dir.path() / c.output), earlier);
    if (c.signal != SIGKILL) {
      EXPECT_TRUE(temporaries(dir.path(), c.output).empty());
    }
    return;
  }
  GTEST_SKIP() << "every run finished before it could be ended midway";
}

// A signal the run was started to ignore (SIGHUP under nohup) stays ignored: the run completes and
// replaces the file.
TEST(IgnoredSignal, StaysIgnoredAndTheRunCompletes) {
  e2e::Scratch dir("satellite-kill");
  fs::copy_file(fs::path(SATELLITE_SOURCE_DIR) / "examples/tle.txt", dir.path() / "tle.txt");
  fs::copy_file(fs::path(SATELLITE_SOURCE_DIR) / "examples/location.txt", dir.path() / "location.txt");
  std::ofstream(dir.path() / "look_angles_go.txt") << "earlier\n";
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(dir.path().c_str()) != 0) ::_exit(127);
    std::freopen("/dev/null", "w", stdout);
    std::signal(SIGHUP, SIG_IGN);
    ::execl(NOWTRACK_BINARY, NOWTRACK_BINARY, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ASSERT_GT(pid, 0);
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  bool signalled = false;
  while (std::chrono::steady_clock::now() < deadline) {
    if (::waitpid(pid, &status, WNOHANG) == pid) break;
    if (!signalled && !temporaries(dir.path(), "look_angles_go.txt").empty()) {
      ::kill(pid, SIGHUP);
      signalled = true;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  if (!signalled) ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_NE(e2e::readFile(dir.path() / "look_angles_go.txt"), "earlier\n");
  EXPECT_TRUE(temporaries(dir.path(), "look_angles_go.txt").empty());
}

INSTANTIATE_TEST_SUITE_P(Trackers, KilledRun, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
