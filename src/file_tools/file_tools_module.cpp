#include "file_tools/file_tools_module.h"

#include "core/args.h"
#include "core/tool_error.h"
#include "file_tools/file_operation.h"

namespace qelo {

std::vector<Tool> FileToolsModule::get_tools() const {
  const bool always = true;  // every file tool schema carries "required"
  return {
      make_tool("open_file", "使用系统默认程序打开文件",
                {{"file_path", "string", "文件路径", true}}, always),
      make_tool("copy_file", "复制原文件到目标位置",
                {{"source_path", "string", "源文件路径", true},
                 {"destination_path", "string", "目标文件路径", true}},
                always),
      make_tool("move_file", "移动原文件到目标位置",
                {{"source_path", "string", "源文件路径", true},
                 {"destination_path", "string", "目标文件路径", true}},
                always),
      make_tool("rename_file", "重命名文件",
                {{"old_path", "string", "原文件路径", true},
                 {"new_name", "string", "新文件名", true}},
                always),
      make_tool("create_file", "根据文件路径创建新文件，并写入初始内容",
                {{"file_path", "string", "新文件路径", true},
                 {"content", "string", "文件初始内容", false}},
                always),
      make_tool("create_folder", "根据文件夹路径创建新文件夹",
                {{"folder_path", "string", "新文件夹路径", true}}, always),
      make_tool("batch_rename", "批量重命名文件夹下的所有文件",
                {{"folder_path", "string", "文件夹路径", true},
                 {"new_name", "string", "新文件名", true}},
                always),
      make_tool("list_dir", "查询指定文件夹下的文件列表",
                {{"folder_path", "string", "文件夹路径", true},
                 {"recursive", "boolean", "递归查询子文件夹", false}},
                always),
      make_tool("read_document",
                "读取文档内容，支持txt、md、doc、docx、pdf、xls、xlsx、ppt、pptx等格式",
                {{"document_path", "string", "文档路径", true}}, always),
      make_tool("get_file_metadata",
                "获取多个文件的元数据信息，包括大小、创建时间、修改时间和文件类型",
                {{"file_list", "string", "文件绝对路径，用换行符分隔", true}}, always),
  };
}

std::string FileToolsModule::call_tool(const std::string& name, const Json& a) {
  // Arguments are pulled one statement at a time, so that the first missing
  // key in the documented order is the one reported.
  auto two = [&](const char* first, const char* second, auto op) {
    const Json& x = required_arg(a, first);
    const Json& y = required_arg(a, second);
    return op(x, y);
  };
  if (name == "open_file") return _open_file(required_arg(a, "file_path"));
  if (name == "copy_file") return two("source_path", "destination_path", _copy_file);
  if (name == "move_file") return two("source_path", "destination_path", _move_file);
  if (name == "rename_file") return two("old_path", "new_name", _rename_file);
  if (name == "create_file") {
    const Json& path = required_arg(a, "file_path");
    return _create_file(path, optional_arg(a, "content", ""));
  }
  if (name == "create_folder") return _create_folder(required_arg(a, "folder_path"));
  if (name == "batch_rename") return two("folder_path", "new_name", _batch_rename);
  if (name == "list_dir") {
    const Json& path = required_arg(a, "folder_path");
    return _list_dir(path, optional_arg(a, "recursive", false));
  }
  if (name == "read_document") return _read_document(required_arg(a, "document_path"));
  if (name == "get_file_metadata") return _get_file_metadata(required_arg(a, "file_list"));
  throw InvalidArgument("不支持的工具: " + name);
}

}  // namespace qelo
