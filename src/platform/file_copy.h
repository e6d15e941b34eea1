// Copying one entry of the file system (a regular file, a link, a pipe,
// socket or device node) to a new name with its metadata: extended
// attributes where both file systems support them, permission bits, and
// access and modification times to the nanosecond.
//
// Nothing here replaces an entry: the new name must be free. Failures
// raise ToolErrors in the errno form of sys_error.h ("[Errno 2] No such
// file or directory: 'a.txt'"), naming the path that failed.
// copy_file_with_metadata() is the whole action; the other functions are
// its steps, for callers that copy whole trees (platform/tree_transfer.h)
// and place each entry themselves.
#pragma once

#include <sys/stat.h>

#include <string>

#include "core/call_context.h"
#include "platform/unique_fd.h"

namespace qelo {

/// Copies the regular file `from` (links followed) to the new file `to`:
/// content, then extended attributes, permission bits and times. The copy
/// is written without a name (StagedFile), flushed, and only then linked
/// as `to`, which is never replaced (EEXIST: AlreadyExists), so `to` never
/// holds a partial copy; a name already taken (a dangling link too) fails
/// so before anything is copied. A source that is no regular file fails.
/// Only the source's data regions are written, so a sparse file stays
/// sparse. Stops with CallCancelled once `context` is cancelled (checked
/// every few MiB); nothing is left behind then or on any failure.
void copy_file_with_metadata(const std::string& from, const std::string& to,
                             const CallContext& context = CallContext());

/// Opens the regular file `from` (links followed) for copying and reads its
/// status into `st`. A folder fails with EISDIR (OperationFailed), any
/// other kind of entry with OperationFailed "Not a regular file: 'from'";
/// a pipe fails so without waiting for a writer.
UniqueFd open_copy_source(const std::string& from, struct stat& st);

/// Copies the source `src` opened by open_copy_source() (status `st`) into
/// the new, empty, open file `dst`: its data regions (holes stay holes; a
/// file whose size reads 0, as in /proc, is read to its end), extended
/// attributes, permission bits, then the times. `from` and `to` name the
/// two in failures. Stops with CallCancelled once `context` is cancelled.
/// What was written stays: removing it is the caller's part.
void copy_open_file(int src, const struct stat& st, int dst, const std::string& from,
                    const std::string& to, const CallContext& context);

/// Recreates the link `from` (status `st`, from lstat) at `to`, with the
/// same target and times.
void copy_link(const std::string& from, const std::string& to, const struct stat& st);

/// Recreates the pipe, socket or device node `from` (status `st`) at `to`
/// with its extended attributes, permission bits and times.
void copy_special(const std::string& from, const std::string& to, const struct stat& st);

/// Copies the extended attributes of the entry `from` itself (not
/// followed) onto `to`. Attributes the file systems do not support are
/// skipped.
void copy_xattrs_of_entry(const std::string& from, const std::string& to);

/// Sets `to`'s access and modification times to those of `st`; with
/// `follow` false, those of a link itself.
void copy_times(const struct stat& st, const std::string& to, bool follow);

}  // namespace qelo
