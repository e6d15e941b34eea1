// File-system actions for the file tools, over plain POSIX calls.
//
// Paths are used exactly as given. Every action that creates an entry
// refuses to replace one that exists, also one that another process puts
// there between a caller's check and the action: files are created with
// O_EXCL, renames use RENAME_NOREPLACE (or a checked emulation), folders
// are made with mkdir. Failures raise ToolErrors in the errno form of
// sys_error.h ("[Errno 2] No such file or directory: 'a.txt'"). A copy or
// move that fails removes what it created (and only that), so a retry finds
// the target name free; copies are written out of sight and named only
// when complete (platform/staged_file.h), so no stop of the process leaves
// a partial copy under the target name.
#pragma once

#include <string>
#include <string_view>

#include "core/call_context.h"

namespace qelo {

/// True when `path` names an existing entry, links followed (a dangling
/// link, or a path that may not be looked up, does not exist).
bool path_exists(const std::string& path);

/// The folder that holds `path`, as a text: "." for a bare name, "/" for
/// the root and names right below it; trailing slashes are ignored.
std::string folder_of(const std::string& path);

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
/// more than `limit` bytes; EISDIR for a folder). Suits small files and the
/// kernel's /proc and /sys files, whose size stat does not tell.
int read_whole_file(const std::string& path, std::string& out, size_t limit);

/// Reads the first `limit` bytes of the file `path` (links followed) into
/// `out`, fewer when the file is shorter; `more` tells whether anything
/// was left unread. Returns 0, or the errno of the failure.
int read_file_prefix(const std::string& path, std::string& out, size_t limit, bool& more);

/// Renames `from` to `to` without ever replacing an entry at `to`. Returns 0
/// or the errno of the failure (EEXIST when `to` exists, EXDEV across file
/// systems). Where the file system has no RENAME_NOREPLACE, a non-folder is
/// moved by link()+unlink() and a folder by a rename after a check.
int rename_no_replace(const std::string& from, const std::string& to);

/// Copies the regular file `from` (links followed) to the new file `to`:
/// content, then extended attributes where both file systems support them,
/// permission bits, and access and modification times to the nanosecond.
/// The copy is written without a name (StagedFile), flushed, and only then
/// linked as `to`, which is never replaced (EEXIST: AlreadyExists), so `to`
/// never holds a partial copy; a name already taken (a dangling link too)
/// fails so before anything is copied. A source that is no regular file
/// fails.
/// Only the source's data regions are written, so a sparse file stays
/// sparse. Stops with CallCancelled once `context` is cancelled (checked
/// every few MiB); nothing is left behind then or on any failure.
void copy_file_with_metadata(const std::string& from, const std::string& to,
                             const CallContext& context = CallContext());

/// Moves `from` (a file, folder, link or other entry, not followed) to `to`,
/// which must not exist: a rename where possible, across file systems a
/// copy of the whole tree (metadata as copy_file_with_metadata, links
/// recreated as links, special files recreated) followed by the removal of
/// exactly the source entries that were copied. The copy gets the name
/// `to` only when complete (a file as copy_file_with_metadata, a folder
/// built under a hidden name beside `to` and renamed), and every copied
/// file and folder and the folder holding `to` are flushed to the disk
/// before anything of the source is removed; a failed flush fails the move
/// with the source whole and the copy removed. Cancellation (`context`)
/// is checked during the copy, which is then removed. A folder is never moved
/// into itself or below itself. When the source changed during the copy
/// (an entry added, removed or written), or cannot be removed (a read-only
/// file system), the call fails with the source whole and the copy removed;
/// when removal stops part-way, both what is left of the source and the
/// whole copy stay, so nothing is ever lost.
void move_path(const std::string& from, const std::string& to,
               const CallContext& context = CallContext());

/// Creates the new file `path` exclusively (mode 0666 less the umask) and
/// writes `data` to it unchanged.
void create_file_exclusive(const std::string& path, std::string_view data);

/// Creates the folder `path` and its missing parents (mode 0777 less the
/// umask each). Existing parents are fine; the last folder is created only
/// when absent (EEXIST otherwise).
void make_folders(const std::string& path);

/// make_folders() without exceptions, for callers with messages of their
/// own: returns 0, or the errno of the mkdir() that failed with `failed`
/// set to the path it was given. With `may_exist`, an existing last entry
/// is no failure either (whether it is a folder is the caller's check).
int make_folder_path(const std::string& path, bool may_exist, std::string& failed);

}  // namespace qelo
