// Questions to the file system and small actions on it, over plain POSIX
// calls, for callers that choose their own words for a failure.
//
// One failure convention: an action returns 0 or the errno of the failure
// and never throws; a caller that wants the usual ToolError raises it with
// raise_errno() (sys_error.h), which makes "[Errno 2] No such file or
// directory: 'a.txt'". Where the path that failed may differ from the one
// given, the action also says which. The questions (path_exists(),
// is_folder(), ...) cannot fail: what cannot be looked at answers false.
//
// Paths are used exactly as given. An action that creates an entry refuses
// to replace one that exists, also one that another process puts there
// between a caller's check and the action: files are created with O_EXCL,
// renames use RENAME_NOREPLACE (or a checked emulation), folders are made
// with mkdir. Copies and moves, which raise ToolErrors, are in
// platform/file_copy.h and platform/tree_transfer.h.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qelo {

/// True when `path` names an existing entry, links followed (a dangling
/// link, or a path that may not be looked up, does not exist).
bool path_exists(const std::string& path);

/// The folder that holds `path`, as a text: "." for a bare name, "/" for
/// the root and names right below it; trailing slashes are ignored.
std::string folder_of(const std::string& path);

/// The entry `name` of `folder`: joined with one "/" (none added when the
/// folder ends with one).
std::string child_path(const std::string& folder, std::string_view name);

/// `path` as an absolute path: unchanged when it starts with "/", else
/// joined to the working folder (unchanged when that cannot be read), for
/// a program that reads it from another working folder.
std::string absolute_path(const std::string& path);

/// True when `path` is a folder or a link to one.
bool is_folder(const std::string& path);

/// True when `path` is a regular file or a link to one.
bool is_regular_file(const std::string& path);

/// Reads the whole file `path` (links followed) into `out`, at most `limit`
/// bytes. Returns 0, or the errno of the failure (EFBIG when the file holds
/// more than `limit` bytes; EISDIR for a folder) with `out` empty. Suits
/// small files and the kernel's /proc and /sys files, whose size stat does
/// not tell.
[[nodiscard]] int read_whole_file(const std::string& path, std::string& out, size_t limit);

/// Reads the first `limit` bytes of the file `path` (links followed) into
/// `out`, fewer when the file is shorter; `more` tells whether anything
/// was left unread. Returns 0, or the errno of the failure with `out`
/// empty.
[[nodiscard]] int read_file_prefix(const std::string& path, std::string& out, size_t limit,
                                   bool& more);

/// Renames `from` to `to` without ever replacing an entry at `to`. Returns 0
/// or the errno of the failure (EEXIST when `to` exists, a dangling link
/// too; EXDEV across file systems). Where the file system has no
/// RENAME_NOREPLACE, a non-folder is moved by link()+unlink() and a folder
/// by a rename after a check.
[[nodiscard]] int rename_no_replace(const std::string& from, const std::string& to);

/// Creates the new file `path` exclusively (mode 0666 less the umask) and
/// writes `data` to it unchanged. Returns 0, or the errno of the failure
/// (EEXIST when any entry has that name). A write that fails part-way
/// leaves the file with what was written.
[[nodiscard]] int create_file_exclusive(const std::string& path, std::string_view data);

/// Creates the folder `path` and its missing parents (mode 0777 less the
/// umask each). Existing parents are fine; the last folder must be absent
/// (EEXIST otherwise), unless `may_exist`, where an existing last entry is
/// no failure either (whether it is a folder is the caller's check).
/// Returns 0, or the errno of the mkdir() that failed with `failed` set to
/// the path it was given (a parent, or `path`).
[[nodiscard]] int make_folder_path(const std::string& path, bool may_exist, std::string& failed);

}  // namespace qelo
