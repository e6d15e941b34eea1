#include "file_tools/file_operation.h"
#include "core/tool_error.h"

namespace qelo {
std::string _get_file_metadata(const Json&) { throw OperationFailed("_get_file_metadata: 尚未提供"); }
}  // namespace qelo
