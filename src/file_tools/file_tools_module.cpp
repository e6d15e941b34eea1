/*
 * Builds the table of file tools that the catalogue serves. Each entry pairs a schema from
 * make_tool with a handler lambda, a display label with its effect kind, and in two cases one more
 * field. Every handler pulls its arguments with required_arg and optional_arg and hands them to an
 * operation from operations.h. list_dir and read_document are the only handlers that pass the
 * CallContext on. get_file_metadata is the only entry that also carries the schema of its output
 * text.
 */
#include "file_tools/file_tools_module.h"

#include "core/args.h"
#include "file_tools/operations.h"

namespace qelo {
namespace {

// The required argument is pulled first, so that a fault of it is reported
// before one of the optional argument (the documented order).
template <class Op>
ToolHandler with_default(const char* key, const char* optional, Json fallback, Op op) {
  // key and optional are kept as raw pointers, so they must outlive the handler; every caller
  // below passes string literals. The fallback is copied into the lambda, so each call gets its
  // own default.
  return [key, optional, fallback, op](const Json& a, CallContext&) {
    const Json& x = required_arg(a, key);
    return op(x, optional_arg(a, optional, fallback));
  };
}

// The JSON of get_file_metadata's text: one record per path, in one of
// three shapes (metadata, missing path, failure).
Json file_metadata_schema() {
  // The string is parsed again on each call of file_tools(). A record matches one anyOf branch. A
  // readable file gives name, size, created, modified and type. A path that does not exist gives
  // path and error, as the metadata test expects for ".../missing".
  return Json::parse(R"json({
    "type": "array",
    "items": {
      "type": "object",
      "properties": {
        "name": {"type": "string", "description": "文件名"},
        "size": {"type": "integer", "description": "大小（字节）"},
        "created": {"type": "string", "description": "状态更改时间（本地时间）"},
        "modified": {"type": "string", "description": "修改时间（本地时间）"},
        "type": {"enum": ["image", "audio", "video", "app", "document", "code", "other"]},
        "path": {"type": "string", "description": "找不到的路径"},
        "error": {"type": "string", "description": "错误信息"}
      },
      "anyOf": [
        {"required": ["name", "size", "created", "modified", "type"]},
        {"required": ["path", "error"]},
        {"required": ["name", "error"]}
      ]
    }
  })json");
}

}  // namespace

std::vector<ToolEntry> file_tools() {
  const bool always = true;  // every file tool schema carries "required"
  // The entries stay in catalogue order. The fourth field of open_file, kInUserSession, is the
  // only one of its kind here.
  return {
      {make_tool("open_file", "使用系统默认程序打开文件",
                 {{"file_path", "string", "文件路径", true}}, always),
       with_required_arg("file_path", _open_file),
       {"打开文件", kActsAnew},
       kInUserSession},
      {make_tool("copy_file", "复制原文件到目标位置",
                 {{"source_path", "string", "源文件路径", true},
                  {"destination_path", "string", "目标文件路径", true}},
                 always),
       with_required_args("source_path", "destination_path", _copy_file),
       {"复制文件", kSetsValue}},
      {make_tool("move_file", "移动原文件到目标位置",
                 {{"source_path", "string", "源文件路径", true},
                  {"destination_path", "string", "目标文件路径", true}},
                 always),
       with_required_args("source_path", "destination_path", _move_file),
       {"移动文件", kChangesLasting}},
      {make_tool(
           "rename_file", "重命名文件",
           {{"old_path", "string", "原文件路径", true}, {"new_name", "string", "新文件名", true}},
           always),
       with_required_args("old_path", "new_name", _rename_file),
       {"重命名文件", kChangesLasting}},
      {make_tool("create_file", "根据文件路径创建新文件，并写入初始内容",
                 {{"file_path", "string", "新文件路径", true},
                  {"content", "string", "文件初始内容", false}},
                 always),
       with_default("file_path", "content", "", _create_file),
       {"新建文件", kSetsValue}},
      {make_tool("create_folder", "根据文件夹路径创建新文件夹",
                 {{"folder_path", "string", "新文件夹路径", true}}, always),
       with_required_arg("folder_path", _create_folder),
       {"新建文件夹", kSetsValue}},
      {make_tool("batch_rename", "批量重命名文件夹下的所有文件",
                 {{"folder_path", "string", "文件夹路径", true},
                  {"new_name", "string", "新文件名", true}},
                 always),
       with_required_args("folder_path", "new_name", _batch_rename),
       {"批量重命名", kChangesLastingAgain}},
      {make_tool("list_dir", "查询指定文件夹下的文件列表",
                 {{"folder_path", "string", "文件夹路径", true},
                  {"recursive", "boolean", "递归查询子文件夹", false}},
                 always),
       [](const Json& a, CallContext& context) {
         // folder_path is pulled before recursive, the same order with_default keeps. recursive
         // defaults to false, so a missing flag lists one level.
         const Json& folder = required_arg(a, "folder_path");
         // The context reaches the tree walk, which checks it for cancellation and reports
         // progress.
         return _list_dir(folder, optional_arg(a, "recursive", false), context);
       },
       {"列出文件夹内容", kReadsOnly}},
      {make_tool("read_document",
                 "读取文档内容，支持txt、md、doc、docx、pdf、xls、xlsx、ppt、pptx等格式",
                 {{"document_path", "string", "文档路径", true}}, always),
       [](const Json& a, CallContext& context) {
         // read_document has no optional argument, so it passes the required one and the context
         // straight through.
         return _read_document(required_arg(a, "document_path"), context);
       },
       {"读取文档", kReadsOnly}},
      {make_tool("get_file_metadata",
                 "获取多个文件的元数据信息，包括大小、创建时间、修改时间和文件类型",
                 {{"file_list", "string", "文件绝对路径，用换行符分隔", true}}, always),
       with_required_arg("file_list", _get_file_metadata),
       {"查看文件信息", kReadsOnly, file_metadata_schema()}},
  };
}

}  // namespace qelo
