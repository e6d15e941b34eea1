#include "file_tools/file_operation.h"
#include "core/tool_error.h"

namespace qelo {
std::string _batch_rename(const Json&, const Json&) { throw OperationFailed("_batch_rename: 尚未提供"); }
std::string _list_dir(const Json&, const Json&) { throw OperationFailed("_list_dir: 尚未提供"); }
}  // namespace qelo
