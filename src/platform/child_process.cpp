#include "platform/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "core/utf8.h"
#include "platform/sys_error.h"
#include "platform/unique_fd.h"

extern char** environ;

namespace qelo {
namespace {

using Clock = std::chrono::steady_clock;

/// Without a process descriptor to wait on, the exit is polled this often.
constexpr std::chrono::milliseconds kExitPoll{5};

/// An anonymous memory file of kChildCaptureLimit bytes (sparse) that
/// cannot grow: the child writes into it from offset 0.
int capture_file(const char* name) {
  int fd = ::memfd_create(name, MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return -1;
  if (::ftruncate(fd, kChildCaptureLimit) != 0 ||
      ::fcntl(fd, F_ADD_SEALS, F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL) != 0) {
    int err = errno;
    ::close(fd);
    errno = err;
    return -1;
  }
  return fd;
}

/// What the child wrote to `fd`: the child shares the file offset with us,
/// so the offset is the length written (writes at other offsets aside).
std::string captured_text(int fd) {
  off_t written = ::lseek(fd, 0, SEEK_CUR);
  if (written <= 0) return {};
  std::string bytes(static_cast<size_t>(written), '\0');
  size_t got = 0;
  while (got < bytes.size()) {
    ssize_t n = ::pread(fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  bytes.resize(got);
  return to_valid_utf8(bytes);
}

int pidfd_for(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  return -1;
#endif
}

/// Reaps `pid` if it has ended; true then, with its status in `status`.
bool reap_if_ended(pid_t pid, int& status) {
  for (;;) {
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) return true;
    if (r < 0 && errno == EINTR) continue;
    // 0: still running. Any error (ECHILD: reaped elsewhere) ends the wait.
    if (r < 0) {
      status = 0;
      return true;
    }
    return false;
  }
}

/// Kills the child's process group (and the child, should it have left the
/// group) and reaps the child.
void kill_and_reap(pid_t pid) {
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

int exit_code_of(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return -WTERMSIG(status);
  return -1;
}

/// Frees the spawn attributes and file actions on scope exit.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
};

}  // namespace

ChildResult run_child(const std::vector<std::string>& argv, const ChildOptions& options) {
  if (argv.empty() || argv[0].empty()) raise_errno(ENOENT, argv.empty() ? "" : argv[0]);

  UniqueFd out, err;
  if (options.capture) {
    out.reset(capture_file("qelo-child-stdout"));
    if (!out.valid()) raise_errno(errno);
    err.reset(capture_file("qelo-child-stderr"));
    if (!err.valid()) raise_errno(errno);
  }

  SpawnSetup setup;
  posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (options.capture) {
    posix_spawn_file_actions_adddup2(&setup.actions, out.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&setup.actions, err.get(), STDERR_FILENO);
  } else {
    posix_spawn_file_actions_adddup2(&setup.actions, STDERR_FILENO, STDOUT_FILENO);
  }
  // Nothing else of the server's (log file, bus connections) goes along.
  posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1);

  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&setup.attr, &none);
  posix_spawnattr_setsigdefault(&setup.attr, &all);
  posix_spawnattr_setpgroup(&setup.attr, 0);
  posix_spawnattr_setflags(&setup.attr,
                           POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

  std::vector<char*> cargv;
  for (const std::string& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
  cargv.push_back(nullptr);

  pid_t pid = -1;
  if (int rc = ::posix_spawnp(&pid, argv[0].c_str(), &setup.actions, &setup.attr, cargv.data(),
                              environ)) {
    raise_errno(rc, argv[0]);
  }

  UniqueFd pidfd(pidfd_for(pid));
  const auto start = Clock::now();
  ChildResult result;
  int status = 0;
  while (!reap_if_ended(pid, status)) {
    auto wait = pidfd.valid() ? kChildCancelPoll : kExitPoll;
    if (options.time_limit) {
      auto left = *options.time_limit -
                  std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
      if (left <= std::chrono::milliseconds::zero()) {
        kill_and_reap(pid);
        result.timed_out = true;
        result.exit_code = -1;
        return result;
      }
      if (left < wait) wait = left;
    }
    if (options.context && options.context->cancelled()) {
      kill_and_reap(pid);
      throw CallCancelled();
    }
    if (pidfd.valid()) {
      pollfd p{pidfd.get(), POLLIN, 0};
      ::poll(&p, 1, static_cast<int>(wait.count()));
    } else {
      ::usleep(static_cast<useconds_t>(wait.count() * 1000));
    }
  }

  result.exit_code = exit_code_of(status);
  if (options.capture) {
    result.out = captured_text(out.get());
    result.err = captured_text(err.get());
  }
  return result;
}

}  // namespace qelo
