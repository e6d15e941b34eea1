// Moving an entry of the file system to a new path, across file systems
// too, where the move becomes a copy of the whole tree followed by the
// removal of the source.
//
// The move never replaces an entry at the target, never loses anything
// (a source that changes meanwhile is kept whole), and leaves no partial
// copy under the target name. Failures raise ToolErrors in the errno form
// of sys_error.h ("[Errno 2] No such file or directory: 'a.txt'"), or
// OperationFailed with its own text where no errno says it. No state is
// shared between calls.
#pragma once

#include <string>

#include "core/call_context.h"

namespace qelo {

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

}  // namespace qelo
