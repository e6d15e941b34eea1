// The operations on one file or folder: open, copy, move, rename, create.
//
// Each checks its preconditions with a fixed message (own ERROR line), does
// the work through platform/ (fs.h, file_copy.h, tree_transfer.h) on paths
// pinned by the fence where one is set (path_fence.h; a refusal is an
// OperationFailed and takes the operation's prefix), whose
// actions never replace an entry that appears meanwhile, and leaves the
// rest of its failure handling to guarded(): the kinds it names pass
// unchanged, PermissionDenied gets the operation's own text, everything
// else becomes OperationFailed.
#include "core/args.h"
#include "core/operation.h"
#include "core/tool_error.h"
#include "file_tools/operations.h"
#include "file_tools/path_text.h"
#include "platform/file_copy.h"
#include "platform/fs.h"
#include "platform/path_fence.h"
#include "platform/path_operand.h"
#include "platform/spawn.h"
#include "platform/sys_error.h"
#include "platform/tree_transfer.h"

namespace qelo {
namespace {

enum class DeniedMessage { NamesPath, CarriesCause };

/// Failure rules of an operation on one or two paths. `subject` is what the
/// ERROR lines name ("a.txt" or "a.txt -> b.txt"); the permission message
/// either names the subject or carries the cause's message.
FailureRules rules_for(std::vector<ErrorKind> pass, const std::string& denied_text,
                       const std::string& failed_text, const std::string& subject,
                       DeniedMessage denied_message) {
  WrapText denied{denied_text + " " + subject, denied_text, true};
  if (denied_message == DeniedMessage::NamesPath) {
    denied.message += ": " + subject;
    denied.append_cause = false;
  }
  return FailureRules{std::move(pass), denied, WrapText{failed_text + " " + subject, failed_text}};
}

[[noreturn]] void fail_not_found(const std::string& text) {
  file_log().error(text);
  throw NotFound(text);
}

[[noreturn]] void fail_exists(const std::string& text) {
  file_log().error(text);
  throw AlreadyExists(text);
}

}  // namespace

std::string _open_file(const Json& file_path) {
  const std::string shown = value_text(file_path);
  const auto rules = rules_for({ErrorKind::NotFound}, "权限不足，无法打开文件", "打开文件失败",
                               shown, DeniedMessage::NamesPath);
  return guarded(file_log(), rules, [&] {
    file_log().info("尝试打开文件: " + shown);
    const std::string& path = expect_path(file_path, "file_path");
    if (!path_exists(fence_object(path).path())) fail_not_found("文件不存在: " + path);

    // The opener gets a copy of our environment; ours is never changed.
    std::vector<std::string> env = current_environment();
    if (!has_variable(env, "DISPLAY")) {
      env.push_back("DISPLAY=:0");
      file_log().debug("设置 DISPLAY 环境变量为 :0");
    }
    file_log().debug("使用 xdg-open 打开文件: " + path);
    // The opener takes no "--": a path that begins with "-" goes as "./-...".
    spawn_detached({"xdg-open", path_operand(path)}, env);
    file_log().info("成功请求打开文件: " + path);
    return "已请求打开文件: " + path;
  });
}

namespace {

/// The texts that tell a copy from a move.
struct TransferTexts {
  const char* attempt;  ///< INFO before: "尝试复制文件"
  const char* denied;   ///< permission message: "权限不足，无法复制文件"
  const char* failed;   ///< other failures: "复制文件失败"
  const char* done;     ///< INFO after: "成功复制文件"
  const char* result;   ///< result text: "文件已成功复制到"
};

/// copy_file and move_file: the same checks around a different action.
/// `pin_source` pins the source against the fence: what it names for a
/// copy, the entry itself for a move.
std::string transfer(const Json& source_path, const Json& destination_path,
                     const TransferTexts& texts, const CallContext& context,
                     FencedPath (*pin_source)(const std::string& path),
                     void (*act)(const std::string& from, const std::string& to,
                                 const CallContext& context)) {
  const std::string pair = value_text(source_path) + " -> " + value_text(destination_path);
  const auto rules = rules_for({ErrorKind::NotFound, ErrorKind::AlreadyExists}, texts.denied,
                               texts.failed, pair, DeniedMessage::CarriesCause);
  return guarded(file_log(), rules, [&] {
    file_log().info(std::string(texts.attempt) + ": " + pair);
    const std::string& source = expect_path(source_path, "source_path");
    const std::string& destination = expect_path(destination_path, "destination_path");
    const FencedPath from = pin_source(source);
    const FencedPath to = fence_entry(destination);
    if (!path_exists(from.path())) fail_not_found("源文件不存在: " + source);
    if (path_exists(to.path())) fail_exists("目标文件已存在: " + destination);
    act(from.path(), to.path(), context);
    file_log().info(std::string(texts.done) + ": " + pair);
    return std::string(texts.result) + ": " + destination;
  });
}

}  // namespace

std::string _copy_file(const Json& source_path, const Json& destination_path,
                       const CallContext& context) {
  static const TransferTexts texts{"尝试复制文件", "权限不足，无法复制文件", "复制文件失败",
                                   "成功复制文件", "文件已成功复制到"};
  return transfer(source_path, destination_path, texts, context, fence_object,
                  copy_file_with_metadata);
}

std::string _move_file(const Json& source_path, const Json& destination_path,
                       const CallContext& context) {
  static const TransferTexts texts{"尝试移动文件", "权限不足，无法移动文件", "移动文件失败",
                                   "成功移动文件", "文件已成功移动到"};
  return transfer(source_path, destination_path, texts, context, fence_entry, move_path);
}

std::string _rename_file(const Json& old_path, const Json& new_name) {
  const std::string pair = value_text(old_path) + " -> " + value_text(new_name);
  const auto rules =
      rules_for({ErrorKind::NotFound, ErrorKind::AlreadyExists}, "权限不足，无法重命名文件",
                "重命名文件失败", pair, DeniedMessage::CarriesCause);
  return guarded(file_log(), rules, [&] {
    file_log().info("尝试重命名文件: " + pair);
    const std::string& old_text = expect_path(old_path, "old_path");
    const std::string& name = expect_path(new_name, "new_name");
    const FencedPath from = fence_entry(old_text);
    if (!path_exists(from.path())) fail_not_found("原文件不存在: " + old_text);
    const std::string new_path = renamed_path(old_text, name);
    const FencedPath to = fence_entry(new_path);
    if (path_exists(to.path())) fail_exists("新文件名已存在: " + new_path);
    if (int err = rename_no_replace(from.path(), to.path()))
      raise_errno(err, from.path(), to.path());
    file_log().info("成功重命名文件: " + pair);
    return "文件已成功重命名为: " + name;
  });
}

std::string _create_file(const Json& file_path, const Json& content) {
  const std::string shown = value_text(file_path);
  const auto rules = rules_for({ErrorKind::AlreadyExists}, "权限不足，无法创建文件", "创建文件失败",
                               shown, DeniedMessage::NamesPath);
  return guarded(file_log(), rules, [&] {
    file_log().info("尝试创建文件: " + shown);
    const std::string& path = expect_path(file_path, "file_path");
    const std::string& text = expect_text(content, "content");
    const FencedPath entry = fence_entry(path);
    if (path_exists(entry.path())) fail_exists("文件已存在: " + path);
    if (int err = create_file_exclusive(entry.path(), text)) raise_errno(err, entry.path());
    file_log().info("成功创建文件: " + path);
    return "文件已成功创建: " + path;
  });
}

std::string _create_folder(const Json& folder_path) {
  const std::string shown = value_text(folder_path);
  const auto rules = rules_for({ErrorKind::AlreadyExists}, "权限不足，无法创建文件夹",
                               "创建文件夹失败", shown, DeniedMessage::NamesPath);
  return guarded(file_log(), rules, [&] {
    file_log().info("尝试创建文件夹: " + shown);
    const std::string& path = expect_path(folder_path, "folder_path");
    if (path_exists(fence_object(path).path())) fail_exists("文件夹已存在: " + path);
    std::string failed;
    if (int err = fence_make_folders(path, false, failed)) raise_errno(err, failed);
    file_log().info("成功创建文件夹: " + path);
    return "文件夹已成功创建: " + path;
  });
}

}  // namespace qelo
