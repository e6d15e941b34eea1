// Listing a folder, one level or its whole tree, for list_dir.
//
// Entries come in the order the file system returns them; hidden names
// (beginning with ".") are skipped and never entered. An entry is a folder
// when it is one or links to one; everything else (files, links to files,
// dangling links, devices, pipes, sockets) counts as a file.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace qelo {

/// Names joined by "\n" as they are added, with their number.
struct NameList {
  std::string text;
  size_t count = 0;

  /// Adds `prefix` + "/" + `name` (just `name` when `prefix` is empty).
  void add(std::string_view prefix, std::string_view name);
};

struct FolderListing {
  NameList folders;
  NameList files;
  /// True when a tree walk stopped early because the names passed its
  /// text bound; the lists then hold what was found until then.
  bool over_limit = false;
};

/// The visible entries of the folder `path`, one level. Raises a ToolError
/// in the errno form when the folder cannot be read (PermissionDenied when
/// reading is refused).
FolderListing list_folder(const std::string& path);

/// The visible entries of the whole tree below `path`, names relative to it
/// ("docs/drafts/a.txt"). Folders are in pre-order, and the files of a
/// subfolder are placed where the subfolder is met among its siblings.
///
/// A folder whose reading is refused for lack of permission (the starting
/// folder too) is reported to `on_denied` with its path (`path` and the
/// names joined by "/") and contributes nothing below it. A folder that is
/// already on the current path (a link back up, a bind mount) is listed but
/// not entered, so loops end; so is a folder outside the fence
/// (platform/path_fence.h) that a link leads to. Any other failure raises a ToolError in the
/// errno form. Depth is bounded by memory only: no recursion, and only a
/// bounded number of open folder descriptors.
///
/// `interrupt`, when given, is called every thousand or so entries with
/// the number of entries met so far; what it throws ends the walk (a
/// cancelled call).
///
/// Once the names of both lists together pass `max_text_bytes`, the walk
/// stops and sets over_limit: a tree too large to answer (links that fan
/// out, very deep chains) costs no more than the bound.
FolderListing list_folder_tree(const std::string& path,
                               const std::function<void(const std::string&)>& on_denied,
                               const std::function<void(size_t)>& interrupt = {},
                               size_t max_text_bytes = SIZE_MAX);

/// "<dir>folders</dir><file>files</file>", each part left out when empty.
/// Built in the buffer of the file names where it can (listings can be
/// many megabytes), so `listing` is left empty.
std::string listing_text(FolderListing&& listing);

}  // namespace qelo
