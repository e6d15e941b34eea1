/*
 * Tests run_child against real `sh -c` scripts: captured streams, exit codes and signals, repair
 * of invalid UTF-8, returning on the child's own exit while descendants still hold its pipes,
 * killing the whole process group on timeout or cancellation, launch failures in the errno form,
 * and bounded capture. Each test runs in a TestFolder, whose at() names the files the scripts
 * write. Some scripts write the shell's `$$`, which the tests then treat as a process group id.
 * live_members counts that group's running members through /proc.
 */
#include "platform/child_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <thread>

#include "core/tool_error.h"
#include "platform/test_folder.h"

namespace qelo {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

ChildResult sh(const std::string& script, ChildOptions options = {}) {
  return run_child({"sh", "-c", script}, options);
}

/// Processes of process group `pgid` that are still running (not zombies).
int live_members(pid_t pgid) {
  int count = 0;
  DIR* proc = ::opendir("/proc");
  // Non-numeric /proc entries such as "self" or "meminfo" have no readable stat file, so getline
  // fails and they are skipped.
  while (dirent* e = ::readdir(proc)) {
    std::ifstream stat(std::string("/proc/") + e->d_name + "/stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // pid (comm) state ppid pgrp ...: comm may hold blanks, so parse after ")".
    std::istringstream rest(line.substr(line.rfind(')') + 2));
    char state;
    long ppid, pgrp;
    rest >> state >> ppid >> pgrp;
    // Zombies are left out because killed processes that have not yet been reaped still appear in
    // /proc with state Z.
    if (pgrp == pgid && state != 'Z') ++count;
  }
  ::closedir(proc);
  return count;
}

std::string slurp(const std::string& path) {
  std::ifstream f(path);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

class ChildProcess : public TestFolder {};

TEST_F(ChildProcess, CapturesBothStreamsAndTheExitCode) {
  // stdin is /dev/null: cat ends at once instead of reading the server's input.
  ChildResult r = sh("cat; printf 'out\\n'; printf err >&2; exit 3");
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.out, "out\n");
  EXPECT_EQ(r.err, "err");
  // The shell kills itself with SIGTERM, and run_child reports death by signal as the negated
  // signal number: 15 becomes -15.
  EXPECT_EQ(sh("kill -TERM $$").exit_code, -15);
}

TEST_F(ChildProcess, InvalidUtf8IsReplacedAndNeverFailsTheRun) {
  ChildResult r = sh("printf 'a\\377b\\344\\270'; printf '\\300' >&2");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out,
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(r.err, "\xEF\xBF\xBD");
}

TEST_F(ChildProcess, EndsWithTheChildsExitEvenWhenADescendantKeepsItsStreams) {
  // The background job holds stdout past the child's exit and writes on
  // later; that late write must succeed (no closed pipe, no SIGPIPE).
  const std::string marker = at("late-write-status");
  auto t0 = Clock::now();
  // The background job inherits stdout and lives about 2.3 s, yet the run must return within 1 s,
  // as soon as sh itself exits after printing "hi".
  ChildResult r = sh("(sleep 0.3; echo late; echo $? > '" + marker + "'; sleep 2) & echo hi",
                     {.time_limit = 5000ms});
  EXPECT_LT(Clock::now() - t0, 1s);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "hi\n");
  // The job writes at about 0.3 s, so 700 ms later the marker holds the exit status of that echo;
  // "0" means the write went through.
  std::this_thread::sleep_for(700ms);
  EXPECT_EQ(slurp(marker), "0\n");
}

TEST_F(ChildProcess, TimeOutKillsTheWholeGroup) {
  const std::string pidfile = at("pgid");
  auto t0 = Clock::now();
  ChildResult r =
      sh("echo $$ > '" + pidfile + "'; sleep 30 & sleep 30; echo never", {.time_limit = 300ms});
  EXPECT_LT(Clock::now() - t0, 2s);
  EXPECT_TRUE(r.timed_out);
  EXPECT_EQ(r.exit_code, -1);
  EXPECT_EQ(r.out, "");
  pid_t pgid = std::stoi(slurp(pidfile));
  // This gives the killed processes time to exit before /proc is scanned.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(live_members(pgid), 0);
}

TEST_F(ChildProcess, CancellationKillsTheChildAndRaises) {
  auto flag = std::make_shared<std::atomic<bool>>(false);
  // The shared flag is the context's cancellation flag; setting it from another thread after 200
  // ms must make run_child kill the group and throw.
  CallContext context(Json(1), std::nullopt, nullptr, flag);
  const std::string pidfile = at("pgid");
  std::thread canceller([flag] {
    std::this_thread::sleep_for(200ms);
    flag->store(true);
  });
  auto t0 = Clock::now();
  EXPECT_THROW(
      sh("echo $$ > '" + pidfile + "'; sleep 30 & wait", {.time_limit = {}, .context = &context}),
      CallCancelled);
  canceller.join();
  EXPECT_LT(Clock::now() - t0, 2s);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(live_members(std::stoi(slurp(pidfile))), 0);
}

TEST_F(ChildProcess, MissingOrForbiddenProgramFailsInTheErrnoForm) {
  try {
    run_child({"qelo-no-such-program"}, {});
    FAIL();
  } catch (const ToolError& e) {
    EXPECT_EQ(e.kind(), ErrorKind::NotFound);
    EXPECT_STREQ(e.what(), "[Errno 2] No such file or directory: 'qelo-no-such-program'");
  }
  const std::string plain = at("not-executable");
  // The file is created without an execute bit, so launching it fails with PermissionDenied rather
  // than NotFound.
  std::ofstream(plain) << "#!/bin/sh\n";
  try {
    run_child({plain}, {});
    FAIL();
  } catch (const ToolError& e) {
    EXPECT_EQ(e.kind(), ErrorKind::PermissionDenied);
  }
}

TEST_F(ChildProcess, CaptureIsBoundedAndUncapturedOutputGoesToStderr) {
  // 3,000,000 bytes exceed the capture limit, so the captured output is cut to exactly
  // kChildCaptureLimit bytes.
  ChildResult big = run_child({"head", "-c", "3000000", "/dev/zero"}, {});
  EXPECT_EQ(big.out.size(), kChildCaptureLimit);

  // Without capture, the child's stdout lands on our stderr, not stdout.
  const std::string log = at("stderr");
  // stderr is pointed at a file for the one run and then restored from the saved copy, so the file
  // receives the uncaptured child's output on both streams.
  int saved = ::dup(STDERR_FILENO);
  int file = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ::dup2(file, STDERR_FILENO);
  ChildResult r = sh("echo to-out; echo to-err >&2", {.time_limit = {}, .capture = false});
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  ::close(file);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(slurp(log), "to-out\nto-err\n");
}

}  // namespace
}  // namespace qelo
