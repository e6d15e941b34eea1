#include "file_tools/file_operation.h"
#include "core/tool_error.h"

namespace qelo {
std::string _open_file(const Json&) { throw OperationFailed("_open_file: 尚未提供"); }
std::string _copy_file(const Json&, const Json&) { throw OperationFailed("_copy_file: 尚未提供"); }
std::string _move_file(const Json&, const Json&) { throw OperationFailed("_move_file: 尚未提供"); }
std::string _rename_file(const Json&, const Json&) { throw OperationFailed("_rename_file: 尚未提供"); }
std::string _create_file(const Json&, const Json&) { throw OperationFailed("_create_file: 尚未提供"); }
std::string _create_folder(const Json&) { throw OperationFailed("_create_folder: 尚未提供"); }
}  // namespace qelo
