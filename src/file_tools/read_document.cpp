// The document reader: picks a reader by the file name's extension, refuses
// files over 10 MiB, and returns the text between <document_content> tags.
//
// Every reader runs inside its own handler, which logs its failure and
// turns it into "读取XXX文件失败: {e}"; the outer handler then wraps that
// once more, so a reader failure writes two ERROR lines and carries two
// prefixes. Text files have no handler of their own (one prefix).
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "core/operation.h"
#include "core/tool_error.h"
#include "file_tools/file_operation.h"
#include "file_tools/path_arg.h"
#include "file_tools/path_text.h"
#include "file_tools/readers/docx_text.h"
#include "file_tools/readers/document_file.h"
#include "file_tools/readers/pdf_text.h"
#include "file_tools/readers/pptx_text.h"
#include "file_tools/readers/text_decode.h"
#include "file_tools/readers/text_table.h"
#include "file_tools/readers/xls_sheet.h"
#include "file_tools/readers/xlsx_sheet.h"

namespace qelo {
namespace {

constexpr uint64_t kMaxDocumentBytes = 10485760;

bool is_text_format(const std::string& ext) {
  return ext == "txt" || ext == "md" || ext == "json" || ext == "csv" || ext == "log" ||
         ext == "ini" || ext == "conf";
}

constexpr std::string_view kOpen = "<document_content>";
constexpr std::string_view kClose = "</document_content>";

std::string wrapped(std::string_view text) {
  std::string out;
  out.reserve(kOpen.size() + text.size() + kClose.size());
  out += kOpen;
  out += text;
  out += kClose;
  return out;
}

/// Runs one reader: any failure inside it is logged as
/// "<failure>: {path}: {e}" and raised as OperationFailed "<failure>: {e}".
template <class Read>
std::string read_with(const std::string& path, const std::string& failure, Read&& read) {
  return guarded(file_log(), FailureRules{{}, std::nullopt, WrapText{failure + ": " + path, failure}},
                 std::forward<Read>(read));
}

std::string read_text_file(const std::string& path) {
  Bytes bytes = read_document_file(path, kMaxDocumentBytes);
  std::string out(kOpen);
  out.reserve(kOpen.size() + bytes.size() + kClose.size());
  if (append_utf8_text(bytes.view(), out)) {
    out += kClose;
    file_log().info("成功读取文本文件: " + path);
    return out;
  }
  try {
    append_gbk_text(bytes.view(), out);
  } catch (const std::exception& e) {
    file_log().error("文件解码失败: " + path + ": " + e.what());
    throw InvalidArgument("文件解码失败，可能不是文本文件或者使用了不支持的编码");
  }
  out += kClose;
  file_log().info("成功读取文本文件（GBK编码）: " + path);
  return out;
}

std::string read_table(const std::string& path, const std::string& ext) {
  SheetTable table;
  Bytes data = read_document_file(path, kMaxDocumentBytes);
  if (ext == "xlsx") {
    read_xlsx_sheet(data.view(), table);
  } else {
    read_xls_sheet(data.view(), path, table);
  }
  std::string out(kOpen);
  size_t rows = table.render(out);
  out += kClose;
  file_log().info("成功读取Excel文件: " + path + ", 行数: " + std::to_string(rows));
  return out;
}

}  // namespace

std::string _read_document(const Json& document_path) {
  const std::string shown = value_text(document_path);
  const FailureRules rules{{ErrorKind::NotFound, ErrorKind::InvalidArgument},
                           std::nullopt,
                           WrapText{"读取文档时发生未知错误: " + shown, "读取文档失败"}};
  return guarded(file_log(), rules, [&]() -> std::string {
    file_log().info("尝试读取文档: " + shown);
    const std::string& path = expect_path(document_path, "document_path");
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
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

    if (is_text_format(ext)) return read_text_file(path);
    if (ext == "pdf") {
      return read_with(path, "读取PDF文件失败", [&] {
        PdfText pdf = pdf_text(read_document_file(path, kMaxDocumentBytes).view());
        file_log().info("成功读取PDF文件: " + path + ", 页数: " + std::to_string(pdf.page_count));
        return wrapped(pdf.text);
      });
    }
    if (ext == "docx" || ext == "doc") {
      return read_with(path, "读取DOCX文件失败", [&] {
        DocxText docx = docx_text(read_document_file(path, kMaxDocumentBytes).view());
        file_log().info("成功读取DOCX文件: " + path + ", 段落数: " +
                        std::to_string(docx.paragraph_count));
        return wrapped(docx.text);
      });
    }
    if (ext == "xls" || ext == "xlsx") {
      return read_with(path, "读取Excel文件失败", [&] { return read_table(path, ext); });
    }
    if (ext == "pptx") {
      return read_with(path, "读取PPTX文件失败", [&] {
        PptxText pptx = pptx_text(read_document_file(path, kMaxDocumentBytes).view());
        file_log().info("成功读取PPTX文件: " + path + ", 幻灯片数: " +
                        std::to_string(pptx.slide_count));
        return wrapped(pptx.text);
      });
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
