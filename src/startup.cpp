#include "startup.h"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "core/log.h"
#include "core/program.h"
#include "core/write_all.h"
#include "desktop/generation.h"
#include "desktop/user_session.h"
#include "file_tools/file_tools_module.h"
#include "http/local_address.h"
#include "mcp/message_handler.h"
#include "mcp/session.h"
#include "platform/fs.h"
#include "platform/home_folder.h"
#include "platform/path_fence.h"
#include "system_tools/system_tools_module.h"
#include "web_tools/web_tools_module.h"

namespace qelo {
namespace {

// The log folder `path` and its missing parents; an existing one is fine.
void make_log_folder(const std::string& path) {
  std::string failed;
  if (int err = make_folder_path(path, true, failed)) {
    throw std::runtime_error("cannot create log folder '" + failed + "': " + std::strerror(err));
  }
  if (!is_folder(path)) {
    throw std::runtime_error("cannot create log folder '" + path + "': not a folder");
  }
}

// The session bus default, when the client's environment has none.
void default_session_bus() {
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (bus && *bus) return;
  std::string value = "unix:path=" + user_runtime_folder() + "/bus";
  ::setenv("DBUS_SESSION_BUS_ADDRESS", value.c_str(), 1);
}

}  // namespace

void setup_logging() {
  std::string folder = app_cache_folder();
  make_log_folder(folder);
  setup_log_sinks(folder + "/" + kProgramName + ".log");
}

const char* const kServerInstructions =
    "本服务器在用户的Linux桌面上提供三类工具：桌面控制（启动应用、外观与显示、蓝牙与WiFi、"
    "勿扰与性能模式、邮件、日程、音乐、硬件信息）、文件（打开、复制、移动、重命名、新建、"
    "列出文件夹、读取文档、查看文件信息）和网络（搜索、获取网页、下载文件）。"
    "路径按原样使用：不展开“~”，相对路径以服务器的工作目录为准，使用绝对路径最稳妥。"
    "结果和错误信息都是中文文本；get_installed_apps、get_system_memory和get_file_"
    "metadata的文本是JSON。"
    "除get_installed_apps和get_system_memory外，桌面控制工具都会改变桌面（设置、窗口、音乐播放），"
    "open_file会打开应用窗口；move_file、rename_file和batch_rename会改变已有文件的路径，"
    "send_mail只打开邮件客户端，不直接发出邮件。";

std::string server_instructions() {
  std::string text = kServerInstructions;
  if (path_fence_active()) {
    text +=
        "文件工具、read_document、open_"
        "file、下载目录、壁纸文件和以完整路径启动的应用只能使用以下文件夹"
        "之内的路径：";
    for (size_t i = 0; i < fence_folders().size(); ++i) {
      text += (i == 0 ? "" : "、") + fence_folders()[i];
    }
    text += "；其他路径（包括经符号链接或“..”离开这些文件夹的路径）都会被拒绝。";
  }
  if (http::local_network_refused()) {
    text += "网络工具不访问本机、链路本地和局域网地址（重定向亦然）。";
  }
  return text;
}

std::unique_ptr<ToolRegistry> setup_tool_registry() {
  auto registry = std::make_unique<ToolRegistry>();
  registry->register_module(system_tools());
  registry->register_module(file_tools());
  registry->register_module(web_tools());
  registry->set_session_finder(desktop::find_user_session);
  return registry;
}

int serve() {
  int protocol_fd = mcp::claim_stdout();
  setup_logging();
  std::unique_ptr<ToolRegistry> registry = setup_tool_registry();
  Logger log("server");
  log.info("正在启动 QELO MCP 服务器...");
  log.info("已注册 " + std::to_string(registry->get_module_count()) + " 个工具模块，共 " +
           std::to_string(registry->get_tool_count()) + " 个工具");
  mcp::MessageHandler handler(kProgramName, kProgramVersion, *registry, server_instructions());
  const int stopped_by = mcp::serve(handler, STDIN_FILENO, protocol_fd);
  if (protocol_fd != STDOUT_FILENO) ::close(protocol_fd);
  return stopped_by;
}

int run_server() {
  // The desktop generation is fixed first, before the bus default and the
  // log: a version file that cannot be read is reported bare on stderr.
  desktop::generation();
  // A client that goes away must not kill us mid-write: writes then fail
  // with EPIPE, and the protocol layer stops serving as on SIGTERM.
  ::signal(SIGPIPE, SIG_IGN);
  default_session_bus();
  try {
    // Stopped by a signal: the conventional status, 128 + the signal.
    if (int signal = serve()) return 128 + signal;
  } catch (const std::exception& e) {
    write_all(STDERR_FILENO, std::string(kProgramName) + ": " + e.what() + "\n");
    return 1;
  }
  return 0;
}

}  // namespace qelo
