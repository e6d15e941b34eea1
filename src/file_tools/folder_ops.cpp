// The folder-wide operations: batch rename and folder listing.
#include <unistd.h>

#include "core/args.h"
#include "core/json_text.h"
#include "core/message_limit.h"
#include "core/operation.h"
#include "core/tool_error.h"
#include "file_tools/folder_walk.h"
#include "file_tools/operations.h"
#include "file_tools/path_text.h"
#include "platform/dir_entries.h"
#include "platform/fs.h"
#include "platform/path_fence.h"
#include "platform/sys_error.h"
#include "platform/unique_fd.h"

namespace qelo {
namespace {

FailureRules folder_rules(const std::string& shown, const std::string& failed_text) {
  // Both folder operations share these rules. The two error kinds are those raised by
  // require_folder. The permission message and the general message both name `shown`, the argument
  // as the caller sent it.
  return FailureRules{
      {ErrorKind::NotFound, ErrorKind::NotADirectory},
      WrapText{"权限不足，无法访问文件夹 " + shown, "权限不足，无法访问文件夹: " + shown, false},
      WrapText{failed_text + " " + shown, failed_text}};
}

/// The existence and folder checks that both operations start with: on
/// `path` pinned by the fence (path_fence.h), which is returned; messages
/// name `path`.
FencedPath require_folder(const std::string& path) {
  // The path is pinned first. The existence and folder checks then test the pinned path, while the
  // messages still name the caller's path.
  FencedPath pinned = fence_object(path);
  if (!path_exists(pinned.path())) {
    file_log().error("文件夹不存在: " + path);
    throw NotFound("文件夹不存在: " + path);
  }
  if (!is_folder(pinned.path())) {
    file_log().error("路径不是文件夹: " + path);
    throw NotADirectory("路径不是文件夹: " + path);
  }
  return pinned;
}

/// Names of the regular files (links to them included) of `folder`, hidden
/// ones too, in entry order.
std::vector<std::string> regular_files(const std::string& folder) {
  UniqueFd fd(open_folder(folder));
  // errno is read at once, before any other call can change it.
  if (!fd.valid()) raise_errno(errno, folder);
  std::vector<std::string> names;
  int err = for_each_entry(fd.get(), [&](std::string_view name, unsigned char type) {
    if (entry_is_regular(fd.get(), name.data(), type)) names.emplace_back(name);
  });
  fd.reset();
  // The descriptor is closed first, then an error from reading the entries is raised.
  if (err != 0) raise_errno(err, folder);
  return names;
}

}  // namespace

std::string _batch_rename(const Json& folder_path, const Json& new_name) {
  // shown is taken before the arguments are checked, so failure messages can name the argument
  // even when it is not a valid path.
  const std::string shown = value_text(folder_path);
  return guarded(file_log(), folder_rules(shown, "批量重命名失败"), [&] {
    const Logger& log = file_log();
    log.info("尝试批量重命名文件夹中的文件: " + shown);
    const std::string& folder = expect_path(folder_path, "folder_path");
    const std::string& stem = expect_path(new_name, "new_name");
    const FencedPath pinned = require_folder(folder);
    const std::vector<std::string> files = regular_files(pinned.path());
    // An empty folder is answered with a message, not a failure.
    if (files.empty()) {
      log.warning("文件夹为空: " + folder);
      return "文件夹为空: " + folder;
    }
    log.info("开始批量重命名 " + std::to_string(files.size()) + " 个文件");

    size_t renamed = 0;
    std::vector<std::string> errors;
    for (size_t i = 0; i < files.size(); ++i) {
      const std::string& old_file = files[i];
      // The index passed is 1-based and comes with the total. For 3 files the calls get 1/3, 2/3
      // and 3/3.
      const std::string new_file = batch_name(stem, old_file, i + 1, files.size());
      try {
        const std::string old_path = path_join(pinned.path(), old_file);
        // A plain name stays in the pinned folder; one holding "/" ("sub/x",
        // "/x") may reach into other folders and is checked on its own.
        FencedPath target;
        // The name with "/" is joined to the caller's folder text, not the pinned path, and fenced
        // on its own.
        if (new_file.find('/') != std::string::npos)
          target = fence_entry(path_join(folder, new_file));
        // A plain name leaves target empty, so it is joined to the pinned folder.
        const std::string new_path =
            target.path().empty() ? path_join(pinned.path(), new_file) : target.path();
        // A taken name is recorded as an error and skipped, so one clash does not stop the other
        // renames.
        if (path_exists(new_path)) {
          errors.push_back("新文件名已存在: " + new_file);
          log.warning(errors.back());
          continue;
        }
        // Never replaces: a name taken meanwhile fails like any rename.
        if (int err = rename_no_replace(old_path, new_path)) raise_errno(err, old_path, new_path);
        ++renamed;
        log.debug("成功重命名: " + old_file + " -> " + new_file);
      } catch (...) {
        errors.push_back("重命名文件 " + old_file + " 失败: " + current_exception_message());
        log.error(errors.back());
      }
    }

    std::string summary = "批量重命名完成，成功重命名 " + std::to_string(renamed) + " 个文件";
    if (errors.empty()) {
      log.info(summary);
      return summary;
    }
    // For example, 3 files with 1 clash read "成功重命名 2 个文件，失败 1 个文件。", then one detail line per
    // error.
    summary += "，失败 " + std::to_string(errors.size()) + " 个文件。\n错误详情：";
    for (const std::string& text : errors) summary += "\n" + text;
    log.warning(summary);
    return summary;
  });
}

std::string _list_dir(const Json& folder_path, const Json& recursive) {
  // This overload has no caller context, so it uses a fresh local one.
  CallContext context;
  return _list_dir(folder_path, recursive, context);
}

std::string _list_dir(const Json& folder_path, const Json& recursive, CallContext& context) {
  const std::string shown = value_text(folder_path);
  return guarded(file_log(), folder_rules(shown, "列出文件夹内容失败"), [&] {
    const Logger& log = file_log();
    log.info("尝试列出文件夹内容: " + shown + ", 递归: " + value_text(recursive));
    const std::string& folder = expect_path(folder_path, "folder_path");
    // recursive is checked before the folder is touched, so a bad flag fails without any file
    // system access.
    const bool whole_tree = expect_bool(recursive, "recursive");
    const FencedPath pinned = require_folder(folder);

    FolderListing listing;
    if (whole_tree) {
      // Folders refused for lack of permission are only logged, and the walk goes on without them.
      // Each interrupt call can end the walk through cancellation and reports the number of
      // entries met as progress.
      listing = list_folder_tree(
          pinned.path(),
          [&](const std::string& path) { log.warning("无权限访问目录: " + shown_path(path)); },
          [&](size_t entries) {
            context.throw_if_cancelled();
            context.report_progress(static_cast<double>(entries));
          },
          max_tool_text_bytes());
      // The walk stopped at the bound, so the real size is unknown. It is reported as at least
      // max_tool_text_bytes().
      if (listing.over_limit) {
        throw OperationFailed(too_large_text("文件列表", max_tool_text_bytes(), max_message_bytes(),
                                             SizeIs::AtLeast));
      }
    } else {
      listing = list_folder(pinned.path());
      // Only the one-level listing returns early when empty. An empty tree is caught by the empty
      // text check further down.
      if (listing.folders.count + listing.files.count == 0) {
        log.info("文件夹为空: " + folder);
        return "文件夹为空: " + folder;
      }
    }
    // The counts are read before listing_text moves the lists out and leaves them empty.
    const size_t folders = listing.folders.count, files = listing.files.count;
    std::string text = listing_text(std::move(listing));
    // The text is measured by json_string_size, not by length(), so the bound also covers the
    // characters escaping adds.
    if (size_t size = json_string_size(text); size > max_tool_text_bytes()) {
      throw OperationFailed(too_large_text("文件列表", size, max_message_bytes()));
    }
    log.info("成功列出文件夹内容: " + folder + ", 目录数: " + std::to_string(folders) +
             ", 文件数: " + std::to_string(files));
    // A tree with no visible entries gives empty text and gets the same answer as an empty single
    // level.
    if (text.empty()) return "文件夹为空: " + folder;
    return text;
  });
}

}  // namespace qelo
