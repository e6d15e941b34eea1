// Hidden names of work in progress: the temporary name of a staged file,
// a folder tree copied under a hidden name before it is renamed.
//
// Each is registered while it may exist (WorkName), so that an exit that
// cannot wait for the work to stop (remove_work_names_for_exit, just
// before _exit) removes it as the work's own failure path would. The work
// gets its final name under the registry's lock (WorkName::finish), so the
// exit never removes what already holds, or is just getting, its final
// name, and nothing gets one once the exit has begun.
//
//   WorkName work(temp, WorkKind::Tree);     // before temp is made
//   ...fill temp...
//   if (int err = work.finish([&] { return rename_no_replace(temp, to); })) ...
//
// Thread-safe; the exit runs on an ordinary thread (the stop signals are
// read through a signalfd), so it may allocate and take locks.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace qelo {

/// Longest the exit waits for a work being named at that moment; past it
/// the exit removes nothing (the naming holds the lock, stuck in the file
/// system).
constexpr int kWorkNameLockWaitMs = 200;
/// Longest the exit spends removing trees; what is left past it stays.
constexpr int kExitRemovalMs = 3000;

enum class WorkKind {
  File,  ///< removed with unlink
  Tree,  ///< a folder of our own, removed with its whole tree
};

class WorkName {
 public:
  /// Registers `path`, which the caller is about to create.
  WorkName(std::string path, WorkKind kind);
  /// Unregisters the name; removing what is left is the owner's (after
  /// a failure) and done first.
  ~WorkName();
  WorkName(const WorkName&) = delete;
  WorkName& operator=(const WorkName&) = delete;

  const std::string& path() const { return path_; }
  WorkKind kind() const { return kind_; }

  /// Gives the work its final name: runs `give_name` (0 or an errno), which
  /// moves path() to it, under the registry's lock, and unregisters the
  /// name when it returns 0. Returns its result. Once the exit has begun it
  /// waits for the exit instead.
  int finish(const std::function<int()>& give_name);

 private:
  std::string path_;
  WorkKind kind_;
  bool registered_ = false;
};

/// For an exit that cannot wait for the running work: removes every
/// registered name (a file unlinked, a tree removed whole, each tree
/// walked again while entries still appear in it) and keeps the registry
/// locked, so no work is named or begun afterwards. Call it just before
/// _exit, on a thread that holds no WorkName. Bounded by
/// kWorkNameLockWaitMs and kExitRemovalMs.
void remove_work_names_for_exit();

/// Removes the folder `path` with its whole tree, links not followed, each
/// folder first opened up to mode 0700 (a tree of our own whose folders may
/// already have read-only modes). Entries already gone count as removed;
/// it goes on past other failures. Returns 0, or the errno of the first
/// failure (ETIMEDOUT when `deadline` came first).
int remove_tree(const std::string& path, std::chrono::steady_clock::time_point deadline =
                                             std::chrono::steady_clock::time_point::max());

}  // namespace qelo
