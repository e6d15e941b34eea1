// The document reader: picks a reader by the file name's extension, refuses
// files over 10 MiB, and returns the text between <document_content> tags.
//
// Every reader runs inside its own handler, which logs its failure and
// turns it into "读取XXX文件失败: {e}"; the outer handler then wraps that
// once more, so a reader failure writes two ERROR lines and carries two
// prefixes. Text files have no handler of their own (one prefix).
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/args.h"
#include "core/json_text.h"
#include "core/message_limit.h"
#include "core/operation.h"
#include "core/tool_error.h"
#include "file_tools/operations.h"
#include "file_tools/path_text.h"
#include "file_tools/readers/document_file.h"
#include "file_tools/readers/document_readers.h"
#include "file_tools/readers/text_decode.h"
#include "file_tools/readers/text_table.h"
#include "platform/path_fence.h"

namespace qelo {
namespace {

constexpr uint64_t kMaxDocumentBytes = 10485760;

bool is_text_format(const std::string& ext) {
  return ext == "txt" || ext == "md" || ext == "json" || ext == "csv" || ext == "log" ||
         ext == "ini" || ext == "conf";
}

constexpr std::string_view kOpen = "<document_content>";
constexpr std::string_view kClose = "</document_content>";

/// Runs one reader on the file's bytes. `read(data, out)` appends the text
/// to `out` and returns the count for the success line ("页数: 3"). Any
/// failure inside is logged as "<failure>: {path}: {e}" and raised as
/// OperationFailed "<failure>: {e}".
// Hands the reader module the call's cancel flag and the output bound for
// one reader run.
class ReaderRunScope {
 public:
  explicit ReaderRunScope(const CallContext& context) : readers_(document_readers()) {
    readers_.set_cancel_flag(context.cancel_flag());
    readers_.set_output_limit(max_tool_text_bytes());
  }
  ~ReaderRunScope() {
    readers_.set_cancel_flag(nullptr);
    readers_.set_output_limit(SIZE_MAX);
  }
  ReaderRunScope(const ReaderRunScope&) = delete;
  ReaderRunScope& operator=(const ReaderRunScope&) = delete;

 private:
  const DocumentReaders& readers_;
};

/// Runs one reader on the bytes of the file `source` (the document `path`
/// as pinned by the fence). `read(data, out)` appends the text
/// to `out` and returns the count for the success line ("页数: 3"). Any
/// failure inside is logged as "<failure>: {path}: {e}" and raised as
/// OperationFailed "<failure>: {e}"; a reader stopped because the call was
/// cancelled ends it with CallCancelled. A reader that stopped because its
/// text passed the answer bound returns what it made, longer than the
/// bound, for the caller to refuse (see fitted).
template <class Read>
std::string read_with(const CallContext& context, const std::string& path,
                      const std::string& source, const std::string& failure,
                      const std::string& success, Read&& read) {
  const FailureRules rules{{}, std::nullopt, WrapText{failure + ": " + path, failure}};
  return guarded(file_log(), rules, [&] {
    const std::string data = read_document_file(source, kMaxDocumentBytes);
    context.throw_if_cancelled();
    std::string out(kOpen);
    std::string count;
    {
      ReaderRunScope scope(context);
      try {
        count = read(data, out);
      } catch (...) {
        context.throw_if_cancelled();
        if (out.size() > max_tool_text_bytes()) return out;
        throw;
      }
    }
    context.throw_if_cancelled();
    out += kClose;
    file_log().info(success + ": " + path + ", " + count);
    return out;
  });
}

/// `text` when its answer fits the message bound; else the failure that
/// names its size (or, for a reader that stopped early, the size it had
/// passed) and the bound.
std::string fitted(std::string text) {
  const size_t budget = max_tool_text_bytes();
  // A reader that stopped early returned its text without the closing tag.
  const bool complete = std::string_view(text).ends_with(kClose);
  if (!complete) {
    throw OperationFailed(too_large_text("文档内容", budget, max_message_bytes(), SizeIs::AtLeast));
  }
  if (text.size() > budget || json_string_size(text) > budget) {
    throw OperationFailed(too_large_text("文档内容", json_string_size(text), max_message_bytes()));
  }
  return text;
}

/// The text document `path`, read from `source` (as pinned by the fence).
std::string read_text_file(const std::string& path, const std::string& source) {
  // The text is decoded where it was read, after the opening tag.
  std::string out = read_document_file(source, kMaxDocumentBytes, kOpen);
  if (decode_utf8_in_place(out, kOpen.size())) {
    out += kClose;
    file_log().info("成功读取文本文件: " + path);
    return out;
  }
  const std::string bytes = out.substr(kOpen.size());
  out.resize(kOpen.size());
  try {
    append_gbk_text(bytes, out);
  } catch (const std::exception& e) {
    file_log().error("文件解码失败: " + path + ": " + e.what());
    throw InvalidArgument("文件解码失败，可能不是文本文件或者使用了不支持的编码");
  }
  out += kClose;
  file_log().info("成功读取文本文件（GBK编码）: " + path);
  return out;
}

}  // namespace

std::string _read_document(const Json& document_path, const CallContext& context) {
  const std::string shown = value_text(document_path);
  const FailureRules rules{{ErrorKind::NotFound, ErrorKind::InvalidArgument},
                           std::nullopt,
                           WrapText{"读取文档时发生未知错误: " + shown, "读取文档失败"}};
  return guarded(file_log(), rules, [&]() -> std::string {
    file_log().info("尝试读取文档: " + shown);
    const std::string& path = expect_path(document_path, "document_path");
    const FencedPath pinned = fence_object(path);
    const std::string& source = pinned.path();
    struct stat st;
    if (::stat(source.c_str(), &st) != 0) {
      file_log().error("文件不存在: " + path);
      throw NotFound("文件不存在: " + path);
    }
    const std::string ext = path_extension(path);
    const auto size = static_cast<uint64_t>(st.st_size);
    if (size > kMaxDocumentBytes) {
      file_log().error("文件过大: " + path + ", 大小: " + std::to_string(size) + " bytes");
      throw InvalidArgument("文件太大，不支持读取超过10MB的文件: " + path);
    }
    file_log().debug("文件大小: " + std::to_string(size) + " bytes, 扩展名: " + ext);

    if (is_text_format(ext)) return fitted(read_text_file(path, source));
    if (ext == "pdf") {
      return fitted(read_with(context, path, source, "读取PDF文件失败", "成功读取PDF文件",
                              [](std::string_view data, std::string& out) {
                                return "页数: " +
                                       std::to_string(document_readers().pdf_text(data, out));
                              }));
    }
    if (ext == "docx" || ext == "doc") {
      return fitted(read_with(context, path, source, "读取DOCX文件失败", "成功读取DOCX文件",
                              [](std::string_view data, std::string& out) {
                                return "段落数: " +
                                       std::to_string(document_readers().docx_text(data, out));
                              }));
    }
    if (ext == "xls" || ext == "xlsx") {
      return fitted(read_with(context, path, source, "读取Excel文件失败", "成功读取Excel文件",
                              [&](std::string_view data, std::string& out) {
                                SheetTable table;
                                if (ext == "xlsx") {
                                  document_readers().read_xlsx_sheet(data, table);
                                } else {
                                  document_readers().read_xls_sheet(data, source, table);
                                }
                                // The table is refused before it is built when it
                                // would not fit one answer.
                                const size_t room =
                                    max_tool_text_bytes() -
                                    std::min(max_tool_text_bytes(), out.size() + kClose.size());
                                return "行数: " + std::to_string(table.render(out, room));
                              }));
    }
    if (ext == "pptx") {
      return fitted(read_with(context, path, source, "读取PPTX文件失败", "成功读取PPTX文件",
                              [](std::string_view data, std::string& out) {
                                return "幻灯片数: " +
                                       std::to_string(document_readers().pptx_text(data, out));
                              }));
    }
    if (ext == "ppt") {
      file_log().warning("不支持的文件格式: " + ext);
      throw InvalidArgument(
          "暂不支持直接读取 PPT 文件，建议将其转换为 PPTX 格式，或使用 LibreOffice 转换为 PDF");
    }
    file_log().error("不支持的文件格式: " + ext);
    throw InvalidArgument("不支持的文件格式: " + ext);
  });
}

}  // namespace qelo
