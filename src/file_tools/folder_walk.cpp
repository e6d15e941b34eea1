#include "file_tools/folder_walk.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "file_tools/path_text.h"
#include "platform/dir_entries.h"
#include "platform/path_fence.h"
#include "platform/sys_error.h"
#include "platform/unique_fd.h"

namespace qelo {
namespace {

constexpr char kFolder = 'd';
constexpr char kFile = 'f';

bool is_hidden(std::string_view name) { return name.front() == '.'; }

bool denied(int err) { return err == EACCES || err == EPERM; }

/// Appends the visible entries of the open folder `fd` to `arena`, each as
/// a type byte (kFolder/kFile), the name and a NUL. Returns 0 or errno.
int read_visible(int fd, std::string& arena) {
  return for_each_entry(fd, [&](std::string_view name, unsigned char type) {
    if (is_hidden(name)) return;
    arena += entry_is_folder(fd, name.data(), type) ? kFolder : kFile;
    arena += name;
    arena += '\0';
  });
}

/// The depth-first walk behind list_folder_tree.
///
/// Each folder on the current path is a frame whose entries were read in
/// full on entry (into one shared arena, freed again when the frame ends),
/// so a frame needs its descriptor only to open its subfolders. At most
/// kOpenFrames descriptors stay open below the root; shallower ones are
/// closed and, when the walk climbs back to them, opened again from the
/// root name by name (checking that each is still the same folder).
/// The walk calls its interrupt once in this many steps, plus one (a mask).
constexpr size_t kInterruptSteps = 1023;

class TreeWalk {
 public:
  TreeWalk(const std::string& root, const std::function<void(const std::string&)>& on_denied,
           const std::function<void(size_t)>& interrupt, size_t max_text_bytes)
      : root_(root), on_denied_(on_denied), interrupt_(interrupt), max_text_(max_text_bytes) {}

  FolderListing run() {
    UniqueFd fd(open_folder(root_));
    if (!fd.valid()) {
      if (denied(errno)) {
        on_denied_(root_);
        return {};
      }
      raise_errno(errno, root_);
    }
    if (!enter(std::move(fd), 0, 0)) return {};
    // Large trees give listings of many megabytes. Reserving address space
    // up front spares the copies of repeated growth; the pages cost nothing
    // until names are written to them.
    out_.folders.text.reserve(kReserveBytes / 4);
    out_.files.text.reserve(kReserveBytes);
    size_t steps = 0;
    while (!stack_.empty()) {
      if (interrupt_ && (++steps & kInterruptSteps) == 0) interrupt_(steps);
      if (out_.folders.text.size() + out_.files.text.size() > max_text_) {
        out_.over_limit = true;
        break;
      }
      step();
    }
    return std::move(out_);
  }

 private:
  static constexpr size_t kOpenFrames = 256;
  static constexpr size_t kReserveBytes = size_t{16} << 20;

  struct Frame {
    UniqueFd fd;  ///< closed (-1) while beyond kOpenFrames
    dev_t dev;
    ino_t ino;
    size_t next;        ///< arena offset of the next entry to take
    size_t end;         ///< arena offset after the last entry
    size_t begin;       ///< arena offset of the first entry (freed at the end)
    size_t name_begin;  ///< this folder's name in rel_ (empty for the root)
    size_t name_length;
  };

  /// Pushes a frame for the open folder `fd`, whose name is the last
  /// `name_length` characters of rel_ starting at `name_begin`, and reads
  /// its entries. Returns false (fd closed, nothing pushed) when it is
  /// already on the current path or may not be read.
  bool enter(UniqueFd fd, size_t name_begin, size_t name_length) {
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) {
      int err = errno;
      raise_errno(err, folder_path());
    }
    for (const Frame& f : stack_) {
      if (f.dev == st.st_dev && f.ino == st.st_ino) return false;  // a loop: list, don't enter
    }
    if (!fd_within_fence(fd.get())) return false;  // a link out of the fence: list, don't enter
    size_t begin = arena_.size();
    int err = read_visible(fd.get(), arena_);
    if (err != 0) {
      fd.reset();
      arena_.resize(begin);
      if (denied(err)) {
        on_denied_(folder_path());
        return false;
      }
      raise_errno(err, folder_path());
    }
    stack_.push_back({std::move(fd), st.st_dev, st.st_ino, begin, arena_.size(), begin, name_begin,
                      name_length});
    limit_open_frames();
    return true;
  }

  /// Takes the next entry of the top frame, or ends the frame.
  void step() {
    Frame& top = stack_.back();
    if (top.next == top.end) {
      leave();
      return;
    }
    const char type = arena_[top.next];
    const char* name = arena_.data() + top.next + 1;
    const size_t length = std::char_traits<char>::length(name);
    top.next += length + 2;
    std::string_view prefix(rel_);
    if (type == kFile) {
      out_.files.add(prefix, std::string_view(name, length));
      return;
    }
    out_.folders.add(prefix, std::string_view(name, length));
    const int parent_fd = top_fd();  // may reopen, using name_ as scratch
    name_.assign(name, length);      // the arena grows below

    UniqueFd fd(open_folder_at(parent_fd, name_.c_str()));
    size_t name_begin = rel_.empty() ? 0 : rel_.size() + 1;
    if (!rel_.empty()) rel_ += '/';
    rel_ += name_;
    if (!fd.valid()) {
      int err = errno;
      if (!denied(err)) raise_errno(err, folder_path());
      on_denied_(folder_path());
      drop_name(name_begin);
      return;
    }
    if (!enter(std::move(fd), name_begin, name_.size())) drop_name(name_begin);
  }

  void leave() {
    Frame& top = stack_.back();
    arena_.resize(top.begin);
    size_t name_begin = top.name_begin;
    stack_.pop_back();
    if (!stack_.empty()) drop_name(name_begin);
  }

  /// Removes the last name (which starts at `name_begin`) from rel_.
  void drop_name(size_t name_begin) { rel_.resize(name_begin == 0 ? 0 : name_begin - 1); }

  /// The path of the folder named by rel_, for messages.
  std::string folder_path() const { return rel_.empty() ? root_ : path_join(root_, rel_); }

  /// Closes the shallowest descriptors beyond the budget (never the root's).
  void limit_open_frames() {
    size_t top = stack_.size() - 1;
    while (top >= lowest_open_ && top - lowest_open_ + 1 > kOpenFrames) {
      stack_[lowest_open_++].fd.reset();
    }
  }

  /// The top frame's descriptor, opened again from the root when closed.
  int top_fd() {
    size_t top = stack_.size() - 1;
    if (stack_[top].fd.valid()) return stack_[top].fd.get();
    // Every frame between the root and the top is closed now.
    size_t keep_from = top >= kOpenFrames ? top - kOpenFrames + 1 : 1;
    for (size_t j = 1; j <= top; ++j) {
      Frame& f = stack_[j];
      name_.assign(rel_, f.name_begin, f.name_length);
      UniqueFd fd(open_folder_at(stack_[j - 1].fd.get(), name_.c_str()));
      struct stat st;
      int err = !fd.valid() ? errno : ::fstat(fd.get(), &st) != 0 ? errno : 0;
      if (err == 0 && (st.st_dev != f.dev || st.st_ino != f.ino)) err = ENOENT;  // replaced
      if (j - 1 >= 1 && j - 1 < keep_from) stack_[j - 1].fd.reset();
      if (err != 0) {
        raise_errno(err, path_join(root_, rel_.substr(0, f.name_begin + f.name_length)));
      }
      f.fd = std::move(fd);
    }
    lowest_open_ = keep_from;
    return stack_[top].fd.get();
  }

  const std::string& root_;
  const std::function<void(const std::string&)>& on_denied_;
  const std::function<void(size_t)>& interrupt_;
  const size_t max_text_;
  std::vector<Frame> stack_;
  std::string arena_;
  std::string rel_;   ///< path of the top frame relative to the root
  std::string name_;  ///< scratch for one NUL-terminated name
  size_t lowest_open_ = 1;
  FolderListing out_;
};

}  // namespace

void NameList::add(std::string_view prefix, std::string_view name) {
  if (count++ > 0) text += '\n';
  if (!prefix.empty()) {
    text += prefix;
    text += '/';
  }
  text += name;
}

FolderListing list_folder(const std::string& path) {
  UniqueFd fd(open_folder(path));
  if (!fd.valid()) raise_errno(errno, path);
  FolderListing out;
  int err = for_each_entry(fd.get(), [&](std::string_view name, unsigned char type) {
    if (is_hidden(name)) return;
    (entry_is_folder(fd.get(), name.data(), type) ? out.folders : out.files).add({}, name);
  });
  fd.reset();
  if (err != 0) raise_errno(err, path);
  return out;
}

FolderListing list_folder_tree(const std::string& path,
                               const std::function<void(const std::string&)>& on_denied,
                               const std::function<void(size_t)>& interrupt,
                               size_t max_text_bytes) {
  return TreeWalk(path, on_denied, interrupt, max_text_bytes).run();
}

std::string listing_text(FolderListing&& listing) {
  std::string head;
  if (listing.folders.count > 0) {
    head.reserve(listing.folders.text.size() + 17);
    head.append("<dir>").append(listing.folders.text).append("</dir>");
  }
  if (listing.files.count == 0) return head;
  head += "<file>";
  std::string out = std::move(listing.files.text);
  out.insert(0, head);
  out += "</file>";
  return out;
}

}  // namespace qelo
