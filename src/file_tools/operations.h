// The file operations behind the file tools. Each takes the argument values
// exactly as they came in the tool call (unconverted JSON), logs under
// "system_tools.file_operation", returns its result text and fails with a
// ToolError.
#pragma once

#include <string>

#include "core/call_context.h"
#include "core/json_fwd.h"
#include "core/log.h"
#include "core/tool_entry.h"

namespace qelo {

/// The log shared by the file operations.
const Logger& file_log();

std::string _open_file(const Json& file_path);
/// copy_file and move_file give the destination its name only once the copy
/// is complete and flushed; they stop with CallCancelled, leaving nothing
/// behind, once `context` is cancelled during a copy.
std::string _copy_file(const Json& source_path, const Json& destination_path,
                       const CallContext& context = CallContext());
std::string _move_file(const Json& source_path, const Json& destination_path,
                       const CallContext& context = CallContext());
std::string _rename_file(const Json& old_path, const Json& new_name);
std::string _create_file(const Json& file_path, const Json& content);
std::string _create_folder(const Json& folder_path);
std::string _batch_rename(const Json& folder_path, const Json& new_name);
/// The whole-tree listing reports the entries met so far as progress and
/// stops with CallCancelled once `context` is cancelled.
std::string _list_dir(const Json& folder_path, const Json& recursive);
std::string _list_dir(const Json& folder_path, const Json& recursive, CallContext& context);
/// The document readers stop with CallCancelled once `context` is
/// cancelled (between pages, slides, or some thousands of XML tokens or
/// records).
std::string _read_document(const Json& document_path, const CallContext& context = CallContext());
/// Answers the records as text and as structured content. Stops with
/// CallCancelled once `context` is cancelled (checked every few thousand
/// paths), and fails as soon as the two together pass the size bound.
ToolText _get_file_metadata(const Json& file_list, const CallContext& context = CallContext());

}  // namespace qelo
