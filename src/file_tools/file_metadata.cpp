#include "file_tools/file_metadata.h"

#include <sys/stat.h>

#include <algorithm>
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

/// The answer in its two forms, written side by side from the same
/// record values: the text (indented, \u escapes) and the structured
/// content (on one line, without blanks: only clients read it). A value is
/// escaped once, into the text, and copied from there.
class MetadataWriter {
 public:
  /// `expected` is the size the text is likely to reach, reserved up
  /// front for both forms (the structured one is shorter), so neither is
  /// copied as it grows.
  explicit MetadataWriter(size_t expected) {
    text_.reserve(expected);
    structured_.reserve(expected);
    text_ = "[";
    structured_ = "[";
  }

  /// Starts a record (the first, or one after others).
  void begin_record() {
    text_ += records_++ == 0 ? "\n  {\n    " : ",\n  {\n    ";
    if (records_ > 1) structured_ += ',';
    structured_ += '{';
    members_ = 0;
  }
  /// Adds `"key": "value"`, the value escaped.
  void add_text(std::string_view key, std::string_view value) {
    add_key(key);
    const size_t at = text_.size();
    append_json_string(text_, value, JsonChars::Escaped);
    structured_.append(text_, at);
  }
  /// Adds `"key": value`, the value's JSON text given.
  void add_raw(std::string_view key, std::string_view json) {
    add_key(key);
    text_ += json;
    structured_ += json;
  }
  void end_record() {
    text_ += "\n  }";
    structured_ += '}';
  }

  /// Where the record being written stands, to drop what it has (drop_to)
  /// when it fails part-way.
  struct Mark {
    size_t text, structured, members;
  };
  Mark mark() const { return {text_.size(), structured_.size(), members_}; }
  void drop_to(const Mark& mark) {
    text_.resize(mark.text);
    structured_.resize(mark.structured);
    members_ = mark.members;
  }

  /// Bytes both forms take in the answer line so far: the text as a JSON
  /// string (counted on from where the last call stopped; it is ASCII, so
  /// only quotes, backslashes and line breaks take two bytes) and the
  /// structured content as it stands.
  size_t answer_bytes() {
    for (size_t i = text_counted_; i < text_.size(); ++i) {
      const char c = text_[i];
      text_encoded_ += c == '"' || c == '\\' || c == '\n' ? 2 : 1;
    }
    text_counted_ = text_.size();
    return text_encoded_ + structured_.size();
  }

  ToolText finish() {
    text_ += "\n]";
    structured_ += ']';
    return ToolText(std::move(text_), std::move(structured_));
  }

 private:
  void add_key(std::string_view key) {
    if (members_++ > 0) {
      text_ += ",\n    ";
      structured_ += ',';
    }
    text_ += '"';
    text_ += key;
    text_ += "\": ";
    structured_ += '"';
    structured_ += key;
    structured_ += "\":";
  }

  std::string text_;
  std::string structured_;
  size_t records_ = 0;
  size_t members_ = 0;
  size_t text_counted_ = 0;  ///< bytes of text_ counted in text_encoded_
  size_t text_encoded_ = 0;
};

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

ToolText _get_file_metadata(const Json& file_list, const CallContext& context) {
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

    // The answer is written directly in both its forms: no value tree,
    // each name escaped once. The size the two take in the answer line is
    // counted record by record, and the walk stops as soon as it passes
    // the bound of one answer.
    const size_t limit = max_tool_text_bytes();
    // A record takes about three times the bytes of its path in the list.
    MetadataWriter out(std::min(3 * list.size() + 64, limit));
    size_t count = 0;
    do {
      if (count++ % kMetadataCancelEvery == 0) context.throw_if_cancelled();
      const std::string path(path_view);
      out.begin_record();
      // The failure record, after the ERROR line: "Failed to get metadata: {e}".
      auto failure_record = [&](const MetadataWriter::Mark& record_start, const std::string& e) {
        log.error("获取文件元数据失败: " + path + ": " + e);
        out.drop_to(record_start);
        out.add_text("name", last_component(path));
        out.add_text("error", "Failed to get metadata: " + e);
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
        failure_record(out.mark(), refused);
      } else if (!found) {
        log.warning("文件不存在: " + path);
        out.add_text("path", path);
        out.add_raw("error", "\"File not found\"");
      } else {
        const MetadataWriter::Mark record_start = out.mark();
        try {
          out.add_text("name", last_component(path));
          out.add_raw("size", std::to_string(static_cast<long long>(st.st_size)));
          out.add_text("created", local_time_text(st.st_ctim));
          out.add_text("modified", local_time_text(st.st_mtim));
          out.add_text("type", determine_file_type(path));
        } catch (const std::exception& e) {
          failure_record(record_start, e.what());
        }
      }
      out.end_record();
      // With the closing "\n]" of the text and "]" of the structured form.
      if (out.answer_bytes() + json_string_size("\n]") + 1 > limit) {
        throw OperationFailed(
            too_large_text("文件元数据", limit, max_message_bytes(), SizeIs::AtLeast));
      }
    } while (next_path(list, pos, path_view));
    log.info("成功处理 " + std::to_string(count) + " 个文件的元数据");
    return out.finish();
  });
}

}  // namespace qelo
