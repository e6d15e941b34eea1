#include "command_line.h"

#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "core/program.h"
#include "core/write_all.h"
#include "http/local_address.h"
#include "platform/path_fence.h"
#include "startup.h"

namespace qelo {
namespace {

/// The environment settings the server reads, for --help.
constexpr struct {
  const char* name;
  const char* use;
} kEnvironment[] = {
    {"HOME", "the log folder lies under it"},
    {"PATH", "where xdg-open and other programs are looked up"},
    {"DBUS_SESSION_BUS_ADDRESS", "session bus; unix:path=/run/user/<uid>/bus if unset"},
    {"DBUS_SYSTEM_BUS_ADDRESS", "system bus (power mode); the usual socket if unset"},
    {"XDG_CURRENT_DESKTOP", "the desktop session: whichever of these six is"},
    {"XDG_DATA_DIRS", "unset is taken from the user's service manager"},
    {"XDG_RUNTIME_DIR", "on the session bus (the desktop's name also from"},
    {"DISPLAY, WAYLAND_DISPLAY", "its shell's bus name, the runtime folder as"},
    {"XDG_SESSION_TYPE", "/run/user/<uid>); xdg-open gets DISPLAY :0 at least"},
    {"XDG_DATA_HOME", "the user's own applications and wallpaper lists"},
    {"XDG_SESSION_ID", "the session whose screen brightness is set"},
    {"http_proxy, https_proxy", "proxies of the web tools (as curl reads them)"},
    {"QELO_MAX_MESSAGE_BYTES", "the largest answer line, in bytes"},
    {"QELO_VERSION_FILE", "desktop version file; /etc/tarvik-version if unset"},
    {"QELO_BACKLIGHT_DIR", "screen backlights; /sys/class/backlight if unset"},
    {"QELO_WEB_TIMEOUT", "seconds per wait of searches and page fetches (10)"},
    {"QELO_PAGE_DEADLINE", "seconds for a whole page fetch (30)"},
    {"QELO_DOWNLOAD_TIMEOUT", "seconds per wait of downloads (30)"},
    {"QELO_<ENGINE>_URL", "a search engine's site root; ENGINE is BAIDU, SOGOU,"},
    {"", "BING, DUCKDUCKGO or GOOGLE"},
    {"QELO_ALLOW_FOLDERS", "DIR:DIR:... as --allow-folder for each"},
    {"QELO_NO_LOCAL_NETWORK", "1: as --no-local-network"},
};

constexpr std::string_view kAllowFolder = "--allow-folder";

}  // namespace

Command parse_command_line(int argc, const char* const* argv) {
  if (argc <= 1) return {};
  std::string_view first = argv[1];
  auto only = [](CommandAction action, std::string error = {}) {
    Command command;
    command.action = action;
    command.error = std::move(error);
    return command;
  };
  if (argc == 2 && (first == "--help" || first == "-h")) return only(CommandAction::kHelp);
  if (argc == 2 && first == "--version") return only(CommandAction::kVersion);
  auto usage_error = [&](std::string error) {
    return only(CommandAction::kUsageError, std::move(error));
  };
  if (first == "--help" || first == "-h" || first == "--version") {
    return usage_error("unexpected argument '" + std::string(argv[2]) + "'");
  }
  Command command;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--no-local-network") {
      command.no_local_network = true;
    } else if (arg == kAllowFolder ||
               (arg.starts_with(kAllowFolder) && arg.size() > kAllowFolder.size() &&
                arg[kAllowFolder.size()] == '=')) {
      std::string_view folder;
      if (arg.size() > kAllowFolder.size()) {
        folder = arg.substr(kAllowFolder.size() + 1);
      } else if (i + 1 < argc) {
        folder = argv[++i];
      }
      if (folder.empty()) return usage_error("option '--allow-folder' needs a folder");
      command.allowed_folders.emplace_back(folder);
    } else {
      const char* kind = arg.size() > 1 && arg[0] == '-' ? "unknown option" : "unexpected argument";
      return usage_error(std::string(kind) + " '" + std::string(arg) + "'");
    }
  }
  return command;
}

std::vector<std::string> allowed_folders(const Command& command) {
  std::vector<std::string> folders;
  if (const char* list = std::getenv("QELO_ALLOW_FOLDERS")) {
    std::string_view rest = list;
    while (!rest.empty()) {
      size_t colon = rest.find(':');
      std::string_view folder = rest.substr(0, colon);
      if (!folder.empty()) folders.emplace_back(folder);
      rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
  }
  folders.insert(folders.end(), command.allowed_folders.begin(), command.allowed_folders.end());
  return folders;
}

bool local_network_refused_by(const Command& command) {
  const char* value = std::getenv("QELO_NO_LOCAL_NETWORK");
  return command.no_local_network || (value && *value && std::string_view(value) != "0");
}

std::string usage_text() {
  return std::string("Usage: ") + kProgramName +
         " [--allow-folder DIR]... [--no-local-network] | --help | --version\n";
}

std::string help_text() {
  std::string text = usage_text();
  text += "\n";
  text += kProgramName;
  text +=
      " is a Model Context Protocol (MCP) tool server for the\n"
      "Linux desktop: tools for desktop control, files, documents and the web,\n"
      "answering in Simplified Chinese. An MCP client starts it as a child\n"
      "process and talks JSON-RPC 2.0 with it on stdin/stdout, one message per\n"
      "line; it serves until stdin ends. Run it without arguments, or with the\n"
      "options below; it reads no configuration file.\n"
      "\nEnvironment:\n";
  for (const auto& setting : kEnvironment) {
    std::string name = setting.name;
    name.resize(26, ' ');
    text += "  " + name + setting.use + "\n";
  }
  text += "\nLog: $HOME/.cache/tarvik/qelo-ai-agent/" QELO_PROGRAM_NAME
          ".log, and stderr.\n"
          "\nOptions:\n"
          "  --allow-folder DIR        tools take only paths beneath DIR (repeatable)\n"
          "  --no-local-network        web tools refuse loopback and private addresses\n"
          "  --help, -h                this text\n"
          "  --version                 the name and version\n"
          "\nMore: man " QELO_PROGRAM_NAME "\n";
  return text;
}

std::string version_text() { return std::string(kProgramName) + " " + kProgramVersion + "\n"; }

std::string terminal_notice() {
  return std::string(kProgramName) +
         ": waiting for MCP messages (JSON-RPC, one per line) on stdin; end with Ctrl-D "
         "(--help says more)\n";
}

int run_command_line(int argc, const char* const* argv) {
  Command command = parse_command_line(argc, argv);
  switch (command.action) {
    case CommandAction::kHelp: write_all(STDOUT_FILENO, help_text()); return 0;
    case CommandAction::kVersion: write_all(STDOUT_FILENO, version_text()); return 0;
    case CommandAction::kUsageError:
      write_all(STDERR_FILENO,
                std::string(kProgramName) + ": " + command.error + "\n" + usage_text());
      return 2;
    case CommandAction::kServe: break;
  }
  try {
    set_path_fence(allowed_folders(command));
  } catch (const std::exception& e) {
    write_all(STDERR_FILENO, std::string(kProgramName) + ": " + e.what() + "\n");
    return 2;
  }
  http::refuse_local_network(local_network_refused_by(command));
  if (::isatty(STDIN_FILENO)) write_all(STDERR_FILENO, terminal_notice());
  return run_server();
}

}  // namespace qelo
