#include "file_tools/file_operation.h"
#include "core/tool_error.h"

namespace qelo {
std::string _read_document(const Json&) { throw OperationFailed("_read_document: 尚未提供"); }
}  // namespace qelo
