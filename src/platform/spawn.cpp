#include "platform/spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/program_path.h"
#include "platform/sys_error.h"

extern char** environ;

namespace qelo {
namespace {

/// What the child reports back when it cannot run the program.
struct ChildReport {
  int exec_failed;  ///< 1: executing argv[0] failed; 0: setting up failed
  int err;
};

void report(int fd, int exec_failed, int err) {
  ChildReport r{exec_failed, err};
  ssize_t ignored = ::write(fd, &r, sizeof r);
  (void)ignored;
}

/// The grandchild: becomes its own session, resets what it inherited and
/// executes the program. Never returns.
[[noreturn]] void run_child(int report_fd, const std::vector<std::string>& paths, char* const* argv,
                            char* const* envp) {
  ::setsid();
  struct sigaction dfl = {};
  dfl.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig != SIGKILL && sig != SIGSTOP) ::sigaction(sig, &dfl, nullptr);
  }
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);

  int null_fd = ::open("/dev/null", O_RDWR);
  if (null_fd < 0) {
    report(report_fd, 0, errno);
    ::_exit(127);
  }
  for (int std_fd = 0; std_fd < 3; ++std_fd) {
    if (::dup2(null_fd, std_fd) < 0) {
      report(report_fd, 0, errno);
      ::_exit(127);
    }
  }
  if (null_fd > 2) ::close(null_fd);
  // Nothing else of the server's (log file, bus connections) goes along.
  ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);

  int err = ENOENT;
  bool denied = false;
  for (const std::string& path : paths) {
    ::execve(path.c_str(), argv, envp);
    if (errno == EACCES) {
      denied = true;
    } else if (errno != ENOENT && errno != ENOTDIR && errno != ESTALE && errno != ENODEV &&
               errno != ETIMEDOUT) {
      err = errno;  // a real failure of a file that was found: stop here
      break;
    }
  }
  if (err == ENOENT && denied) err = EACCES;
  report(report_fd, 1, err);
  ::_exit(127);
}

}  // namespace

std::vector<std::string> current_environment() {
  std::vector<std::string> env;
  for (char** entry = environ; entry && *entry; ++entry) env.emplace_back(*entry);
  return env;
}

const char* find_variable(const std::vector<std::string>& env, const std::string& name) {
  for (const std::string& entry : env) {
    if (entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 &&
        entry[name.size()] == '=') {
      return entry.c_str() + name.size() + 1;
    }
  }
  return nullptr;
}

bool has_variable(const std::vector<std::string>& env, const std::string& name) {
  return find_variable(env, name) != nullptr;
}

void spawn_detached(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  if (argv.empty() || argv[0].empty()) raise_errno(ENOENT, argv.empty() ? "" : argv[0]);
  // Everything the children need is prepared before forking.
  const std::vector<std::string> paths = program_candidates(argv[0], find_variable(env, "PATH"));
  std::vector<char*> cargv, cenv;
  for (const std::string& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
  cargv.push_back(nullptr);
  for (const std::string& e : env) cenv.push_back(const_cast<char*>(e.c_str()));
  cenv.push_back(nullptr);

  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) raise_errno(errno);
  // Keep the report pipe clear of 0-2, which the child points at /dev/null.
  for (int& fd : fds) {
    if (fd <= 2) {
      int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
      ::close(fd);
      fd = moved;
    }
  }
  if (fds[0] < 0 || fds[1] < 0) {
    int err = errno;
    if (fds[0] >= 0) ::close(fds[0]);
    if (fds[1] >= 0) ::close(fds[1]);
    raise_errno(err);
  }

  pid_t middle = ::fork();
  if (middle < 0) {
    int err = errno;
    ::close(fds[0]);
    ::close(fds[1]);
    raise_errno(err);
  }
  if (middle == 0) {
    ::close(fds[0]);
    pid_t child = ::fork();
    if (child < 0) {
      report(fds[1], 0, errno);
      ::_exit(1);
    }
    if (child > 0) ::_exit(0);
    run_child(fds[1], paths, cargv.data(), cenv.data());
  }

  ::close(fds[1]);
  while (::waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {
  }
  // End of file (the write end closed by a successful exec) means started.
  ChildReport r{};
  size_t got = 0;
  while (got < sizeof r) {
    ssize_t n = ::read(fds[0], reinterpret_cast<char*>(&r) + got, sizeof r - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fds[0]);
  if (got < sizeof r) return;
  if (r.exec_failed) raise_errno(r.err, argv[0]);
  raise_errno(r.err);
}

}  // namespace qelo
