#include "platform/work_names.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <vector>

#include "platform/dir_entries.h"
#include "platform/fs.h"
#include "platform/unique_fd.h"

namespace qelo {
namespace {

/// Passes over a tree at the exit: the work may still add entries to it
/// while it is walked.
constexpr int kExitRemovalPasses = 3;

struct Registry {
  std::timed_mutex mutex;
  std::vector<const WorkName*> names;
};

Registry& registry() {
  static Registry* the = new Registry;  // never destroyed: the exit may run at any time
  return *the;
}

}  // namespace

WorkName::WorkName(std::string path, WorkKind kind) : path_(std::move(path)), kind_(kind) {
  Registry& r = registry();
  std::lock_guard<std::timed_mutex> lock(r.mutex);
  r.names.push_back(this);
  registered_ = true;
}

WorkName::~WorkName() {
  if (!registered_) return;
  Registry& r = registry();
  std::lock_guard<std::timed_mutex> lock(r.mutex);
  r.names.erase(std::find(r.names.begin(), r.names.end(), this));
}

int WorkName::finish(const std::function<int()>& give_name) {
  Registry& r = registry();
  std::lock_guard<std::timed_mutex> lock(r.mutex);
  const int err = give_name();
  if (err == 0 && registered_) {
    r.names.erase(std::find(r.names.begin(), r.names.end(), this));
    registered_ = false;
  }
  return err;
}

void remove_work_names_for_exit() {
  Registry& r = registry();
  if (!r.mutex.try_lock_for(std::chrono::milliseconds(kWorkNameLockWaitMs))) return;
  // Kept locked, so that no work is begun or named afterwards: the process
  // ends right after.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kExitRemovalMs);
  for (const WorkName* name : r.names) {
    const char* path = name->path().c_str();
    if (name->kind() == WorkKind::File) {
      ::unlink(path);
      continue;
    }
    struct stat st;
    for (int pass = 0; pass < kExitRemovalPasses && ::lstat(path, &st) == 0; ++pass) {
      if (remove_tree(name->path(), deadline) == ETIMEDOUT) break;
    }
  }
}

int remove_tree(const std::string& path, std::chrono::steady_clock::time_point deadline) {
  struct Item {
    std::string path;
    bool emptied;
  };
  int first = 0;
  auto note = [&first](int err) {
    if (err != ENOENT && first == 0) first = err;
  };
  std::vector<Item> stack{{path, false}};
  std::vector<std::string> subfolders;
  while (!stack.empty()) {
    if (std::chrono::steady_clock::now() >= deadline) return ETIMEDOUT;
    if (stack.back().emptied) {
      if (::rmdir(stack.back().path.c_str()) != 0) note(errno);
      stack.pop_back();
      continue;
    }
    stack.back().emptied = true;
    const std::string folder = stack.back().path;
    // Only a real folder is opened up, never what a link points at.
    struct stat st;
    if (::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) ::chmod(folder.c_str(), 0700);
    // O_NOFOLLOW: a folder swapped for a link meanwhile is not entered.
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir.valid()) {
      note(errno);
      continue;
    }
    subfolders.clear();
    int err = for_each_entry(dir.get(), [&](std::string_view name, unsigned char type) {
      if (type == DT_UNKNOWN) {
        struct stat entry;
        if (::fstatat(dir.get(), name.data(), &entry, AT_SYMLINK_NOFOLLOW) == 0) {
          type = S_ISDIR(entry.st_mode) ? DT_DIR : DT_REG;
        }
      }
      if (type == DT_DIR) {
        subfolders.emplace_back(name);
      } else if (::unlinkat(dir.get(), name.data(), 0) != 0) {
        note(errno);
      }
    });
    if (err != 0) note(err);
    for (const std::string& name : subfolders) stack.push_back({child_path(folder, name), false});
  }
  return first;
}

}  // namespace qelo
