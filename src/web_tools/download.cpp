#include "web_tools/download.h"

#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <memory>

#include "core/args.h"
#include "core/ascii.h"
#include "core/failure_trace.h"
#include "core/json_text.h"
#include "core/log.h"
#include "core/operation.h"
#include "core/write_all.h"
#include "http/http_client.h"
#include "platform/fs.h"
#include "platform/home_folder.h"
#include "platform/path_fence.h"
#include "platform/staged_file.h"
#include "platform/sys_error.h"
#include "web_tools/download_name.h"
#include "web_tools/web_settings.h"

namespace qelo {
namespace {

const Logger& log() {
  static const Logger logger("web_service.utils");
  return logger;
}

/// True when any entry has the name `path`; a link counts, even dangling.
bool entry_exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

std::string last_component(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

/// The announced length: the whole number in `value` (blanks around it
/// and a sign allowed), 0 without a header.
long long announced_length(const std::optional<std::string>& value) {
  if (!value) return 0;
  std::string_view digits = trim_ascii(*value);
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  long long length = 0;
  auto [end, err] = std::from_chars(digits.data(), digits.data() + digits.size(), length);
  if (digits.empty() || err != std::errc() || end != digits.data() + digits.size() ||
      digits.front() == '-' || digits.front() == '+') {
    throw InvalidArgument("invalid literal for int() with base 10: '" + *value + "'");
  }
  return negative ? -length : length;
}

std::string two_decimals(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

/// Receives the body: checks the announced length, creates the file at
/// the first free name from `candidate` on, and writes the body in pieces
/// of kDownloadPiece bytes.
class FileSink : public http::BodySink {
 public:
  FileSink(std::string first, std::string candidate, unsigned long counter, CallContext& context)
      : first_(std::move(first)),
        candidate_(std::move(candidate)),
        counter_(counter),
        context_(context) {
    buffer_.reserve(kDownloadPiece);
  }

  void on_head(const http::Response& head) override {
    length_ = announced_length(head.header("content-length"));
    answered_ = true;
    if (length_ > 0) log().info("文件大小: " + two_decimals(length_ / 1048576.0) + " MB");
    // The body goes to a file without a name in the folder; it gets its
    // name once complete (finish), so a stop at any point leaves no
    // partial file under it.
    file_ = std::make_unique<StagedFile>(candidate_, 0666);
  }

  void on_body(std::string_view piece) override {
    while (!piece.empty()) {
      size_t take = std::min(piece.size(), kDownloadPiece - buffer_.size());
      if (buffer_.empty() && take == kDownloadPiece) {
        write_piece(piece.substr(0, take));
      } else {
        buffer_.append(piece.substr(0, take));
        if (buffer_.size() == kDownloadPiece) {
          write_piece(buffer_);
          buffer_.clear();
        }
      }
      piece.remove_prefix(take);
    }
  }

  /// Writes what is left, flushes the file and names it: the free name
  /// chosen before, or, when an entry took it meanwhile, the next number.
  void finish() {
    if (!buffer_.empty()) write_piece(buffer_);
    buffer_.clear();
    for (;;) {
      int err = file_->commit(candidate_);
      if (err == 0) break;
      if (err != EEXIST) raise_errno(err, candidate_);
      candidate_ = numbered_name(first_, counter_++);
      log().info("文件已存在，使用新文件名: " + last_component(candidate_));
    }
    file_.reset();
    if (context_.wants_progress()) report();
  }

  /// Drops the unfinished file after a failure (it never had the name).
  void discard() { file_.reset(); }

  /// True once a response was accepted: later failures are failures of
  /// receiving or writing the body.
  bool answered() const { return answered_; }
  const std::string& path() const { return candidate_; }

 private:
  void write_piece(std::string_view piece) {
    if (!write_all(file_->fd(), piece)) raise_errno(errno, candidate_);
    written_ += piece.size();
    if (length_ > 0 && written_ % kDownloadLogStep == 0) {
      char text[64];
      std::snprintf(text, sizeof text, "%.1f", static_cast<double>(written_) / length_ * 100);
      log().debug(std::string("下载进度: ") + text + "%");
    }
    if (context_.wants_progress() && written_ - reported_ >= kDownloadProgressStep) report();
  }

  void report() {
    reported_ = written_;
    std::optional<double> total;
    if (length_ > 0) total = static_cast<double>(length_);
    context_.report_progress(static_cast<double>(written_), total);
  }

  std::string first_;
  std::string candidate_;
  unsigned long counter_;
  CallContext& context_;
  std::unique_ptr<StagedFile> file_;
  std::string buffer_;
  long long length_ = 0;
  unsigned long long written_ = 0;
  unsigned long long reported_ = 0;
  bool answered_ = false;
};

/// Refuses `text` (the argument `what`) when it holds a control character,
/// with InvalidArgument "{prefix}: {why}".
void refuse_control_characters(const std::string& text, const char* what, const char* prefix) {
  std::string problem = control_character_problem(text, what);
  if (problem.empty()) return;
  log().error(std::string(prefix) + ": " + problem);
  throw InvalidArgument(std::string(prefix) + ": " + problem);
}

std::string download_folder(const std::optional<Json>& download_dir) {
  if (!download_dir) {
    std::string folder = home_folder() + "/Downloads";
    log().debug("使用默认下载目录: " + folder);
    return folder;
  }
  std::string folder = expect_text(*download_dir, "download_dir");
  log().debug("使用指定下载目录: " + folder);
  refuse_control_characters(folder, "download_dir", "创建下载目录失败");
  return folder;
}

/// Creates `folder` with its parents where missing, beneath the fence
/// (platform/path_fence.h), and returns it pinned.
FencedPath create_folder(const std::string& folder) {
  TraceFrame frame("create_folder");
  try {
    if (!is_folder(fence_object(folder).path())) {
      std::string failed;
      if (int err = fence_make_folders(folder, false, failed)) raise_errno(err, failed);
    }
    log().debug("创建下载目录: " + folder);
    return fence_object(folder);
  } catch (const ToolError& e) {
    log().error("创建下载目录失败: " + e.message());
    throw OperationFailed("创建下载目录失败: " + e.message());
  }
}

std::string file_name_of(const std::string& url) {
  TraceFrame frame("file_name_of");
  std::string name = url_file_name(url);
  if (name.empty()) {
    log().warning(std::string("无法从URL获取文件名，使用默认名称: ") + kDefaultDownloadName);
    return kDefaultDownloadName;
  }
  log().debug("从URL提取文件名: " + name);
  return name;
}

}  // namespace

std::string _download_file(const Json& url_value, const std::optional<Json>& download_dir,
                           CallContext& context) {
  static const FailureRules rules{
      {ErrorKind::InvalidArgument, ErrorKind::OperationFailed},
      std::nullopt,
      {"下载文件时发生未知错误", "下载文件失败", true, true},
  };
  return guarded(log(), rules, [&] {
    TraceFrame frame("_download_file");
    const std::string& url = expect_text(url_value, "url");
    log().info("开始下载文件: " + url);
    if (!url.starts_with("http://") && !url.starts_with("https://")) {
      log().error("无效的URL协议: " + url);
      throw InvalidArgument("只支持HTTP/HTTPS协议的下载链接");
    }
    refuse_control_characters(url, "url", "下载文件失败");
    std::string folder = download_folder(download_dir);
    const FencedPath pinned = create_folder(folder);
    std::string name = file_name_of(url);

    std::string first = join_folder(pinned.path(), name);
    std::string candidate = first;
    unsigned long counter = 1;
    while (entry_exists(candidate)) candidate = numbered_name(first, counter++);
    if (candidate != first) log().info("文件已存在，使用新文件名: " + last_component(candidate));

    log().debug("开始HTTP请求下载文件");
    http::Request request;
    request.url = url;
    request.timeout_seconds = download_timeout_seconds();
    request.fail_on_error_status = true;
    request.min_bytes_per_second = kDownloadMinBytesPerSecond;
    request.slow_seconds = request.timeout_seconds;
    FileSink sink(first, candidate, counter, context);
    try {
      http::stream(request, sink, &context);
      sink.finish();
    } catch (const CallCancelled&) {
      sink.discard();
      throw;
    } catch (const InvalidArgument&) {
      sink.discard();
      throw;
    } catch (const http::BadContentLength& e) {
      throw InvalidArgument(e.what());
    } catch (...) {
      std::string e = current_exception_message();
      sink.discard();
      if (!sink.answered()) {
        log().error("HTTP请求失败: " + e);
        throw OperationFailed("下载文件失败: " + e);
      }
      log().error("文件写入失败: " + e);
      throw OperationFailed("文件写入失败: " + e);
    }
    const std::string path = shown_path(sink.path());
    log().info("文件下载完成: " + path);
    return "文件已成功下载到: " + path;
  });
}

}  // namespace qelo
