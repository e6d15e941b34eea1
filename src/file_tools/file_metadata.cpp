#include "file_tools/file_metadata.h"

#include <sys/stat.h>

#include <stdexcept>

#include "core/args.h"
#include "core/ascii.h"
#include "core/json_text.h"
#include "core/message_limit.h"
#include "core/operation.h"
#include "core/tool_error.h"
#include "core/unicode_space.h"
#include "core/utf8.h"
#include "file_tools/operations.h"
#include "file_tools/path_text.h"
#include "platform/path_fence.h"

namespace qelo {
namespace {

/// Paths get_file_metadata handles between two looks at cancellation.
constexpr size_t kMetadataCancelEvery = 4096;

void put_digits(char* out, unsigned value, int width) {
  for (int i = width - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
}

/// Appends `"key": "value"` with the value as an escaped JSON string.
void append_member(std::string& out, std::string_view key, std::string_view value) {
  out += '"';
  out += key;
  out += "\": ";
  append_json_string(out, value, JsonChars::Escaped);
}

}  // namespace

bool next_path(std::string_view text, size_t& pos, std::string_view& path) {
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view piece = trim_unicode_space(text.substr(pos, end - pos));
    pos = end + 1;
    if (!piece.empty()) {
      path = piece;
      return true;
    }
  }
  return false;
}

std::string local_time_text(const struct timespec& t) {
  time_t seconds = t.tv_sec;
  long micros = t.tv_nsec / 1000;
  long rest = t.tv_nsec % 1000;
  if (rest > 500 || (rest == 500 && micros % 2 == 1)) ++micros;
  if (micros == 1000000) {
    micros = 0;
    ++seconds;
  }
  struct tm local;
  if (::localtime_r(&seconds, &local) == nullptr) {
    throw std::out_of_range("timestamp out of range for platform time_t");
  }
  long long year = 1900LL + local.tm_year;
  if (year < 1 || year > 9999) {
    throw std::out_of_range("year " + std::to_string(year) + " is out of range");
  }
  char buf[] = "0000-00-00T00:00:00.000000";
  put_digits(buf, static_cast<unsigned>(year), 4);
  put_digits(buf + 5, static_cast<unsigned>(local.tm_mon + 1), 2);
  put_digits(buf + 8, static_cast<unsigned>(local.tm_mday), 2);
  put_digits(buf + 11, static_cast<unsigned>(local.tm_hour), 2);
  put_digits(buf + 14, static_cast<unsigned>(local.tm_min), 2);
  put_digits(buf + 17, static_cast<unsigned>(local.tm_sec), 2);
  if (micros == 0) return std::string(buf, 19);
  put_digits(buf + 20, static_cast<unsigned>(micros), 6);
  return std::string(buf, 26);
}

const char* determine_file_type(std::string_view filepath) {
  const std::string ext = path_extension(filepath);
  if (in_list(ext, {"bmp", "gif", "jpg", "png", "svg", "jpeg", "webp"})) return "image";
  if (in_list(ext, {"aac", "m4a", "mp3", "ogg", "wav", "flac"})) return "audio";
  if (in_list(ext, {"avi", "mkv", "mov", "mp4", "webm"})) return "video";
  if (ext == "desktop") return "app";
  if (in_list(ext, {"doc", "odt", "pdf", "rtf", "txt", "docx"})) return "document";
  if (in_list(ext, {"c", "h", "js", "py", "cpp", "css", "html", "java"})) return "code";
  return "other";
}

std::string _get_file_metadata(const Json& file_list, const CallContext& context) {
  const FailureRules rules{{ErrorKind::InvalidArgument},
                           std::nullopt,
                           {"处理文件元数据请求失败", "处理文件元数据请求失败"}};
  return guarded(file_log(), rules, [&] {
    const Logger& log = file_log();
    log.info("尝试获取文件元数据");
    // The paths are taken from the request's text one at a time: a list of
    // millions of lines costs no copy of itself.
    const std::string_view list = expect_text(file_list, "file_list");
    size_t pos = 0;
    std::string_view path_view;
    if (!next_path(list, pos, path_view)) {
      log.error("输入中没有提供文件路径");
      throw InvalidArgument("输入中没有提供文件路径");
    }

    // The answer is written as text directly, in the indented layout with
    // \u escapes: no value tree, each name escaped once. Its size as a JSON
    // string is counted record by record, and the walk stops as soon as it
    // passes the bound of one answer.
    const size_t limit = max_tool_text_bytes();
    std::string out = "[";
    size_t encoded = json_string_size(out);
    size_t count = 0;
    do {
      if (count % kMetadataCancelEvery == 0) context.throw_if_cancelled();
      const std::string path(path_view);
      const size_t record_begin = out.size();
      out += count++ == 0 ? "\n  {\n    " : ",\n  {\n    ";
      // The failure record, after the ERROR line: "Failed to get metadata: {e}".
      auto failure_record = [&](size_t record_start, const std::string& e) {
        log.error("获取文件元数据失败: " + path + ": " + e);
        out.resize(record_start);
        append_member(out, "name", last_component(path));
        out += ",\n    ";
        append_member(out, "error", "Failed to get metadata: " + e);
        out += "\n  }";
      };
      struct stat st;
      bool found = false;
      std::string refused;  // by the fence (path_fence.h)
      // A NUL would cut the path short in the system call: no such file.
      if (path.find('\0') == std::string::npos) {
        try {
          found = ::stat(fence_object(path).path().c_str(), &st) == 0;
        } catch (const ToolError& e) {
          refused = e.what();
        }
      }
      if (!refused.empty()) {
        failure_record(out.size(), refused);
      } else if (!found) {
        log.warning("文件不存在: " + path);
        append_member(out, "path", path);
        out += ",\n    \"error\": \"File not found\"\n  }";
      } else {
        const size_t record_start = out.size();
        try {
          append_member(out, "name", last_component(path));
          out += ",\n    \"size\": ";
          out += std::to_string(static_cast<long long>(st.st_size));
          out += ",\n    ";
          append_member(out, "created", local_time_text(st.st_ctim));
          out += ",\n    ";
          append_member(out, "modified", local_time_text(st.st_mtim));
          out += ",\n    ";
          append_member(out, "type", determine_file_type(path));
          out += "\n  }";
        } catch (const std::exception& e) {
          failure_record(record_start, e.what());
        }
      }
      encoded += json_string_size(std::string_view(out).substr(record_begin));
      if (encoded + json_string_size("\n]") > limit) {
        throw OperationFailed(
            too_large_text("文件元数据", limit, max_message_bytes(), SizeIs::AtLeast));
      }
    } while (next_path(list, pos, path_view));
    out += "\n]";
    log.info("成功处理 " + std::to_string(count) + " 个文件的元数据");
    return out;
  });
}

}  // namespace qelo
