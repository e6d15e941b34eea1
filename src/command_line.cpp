#include "command_line.h"

#include <unistd.h>

#include <string_view>

#include "core/program.h"
#include "core/write_all.h"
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
};

}  // namespace

Command parse_command_line(int argc, const char* const* argv) {
  if (argc <= 1) return {};
  std::string_view first = argv[1];
  if (argc == 2 && (first == "--help" || first == "-h")) return {CommandAction::kHelp, {}};
  if (argc == 2 && first == "--version") return {CommandAction::kVersion, {}};
  if (first == "--help" || first == "-h" || first == "--version") {
    return {CommandAction::kUsageError, "unexpected argument '" + std::string(argv[2]) + "'"};
  }
  const char* kind = first.size() > 1 && first[0] == '-' ? "unknown option" : "unexpected argument";
  return {CommandAction::kUsageError, std::string(kind) + " '" + std::string(first) + "'"};
}

std::string usage_text() {
  return std::string("Usage: ") + kProgramName + " [--help | --version]\n";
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
      "line; it serves until stdin ends. Run it without arguments; it reads no\n"
      "configuration file.\n"
      "\nEnvironment:\n";
  for (const auto& setting : kEnvironment) {
    std::string name = setting.name;
    name.resize(26, ' ');
    text += "  " + name + setting.use + "\n";
  }
  text += "\nLog: $HOME/.cache/tarvik/qelo-ai-agent/" QELO_PROGRAM_NAME
          ".log, and stderr.\n"
          "\nOptions:\n"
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
  if (::isatty(STDIN_FILENO)) write_all(STDERR_FILENO, terminal_notice());
  return run_server();
}

}  // namespace qelo
