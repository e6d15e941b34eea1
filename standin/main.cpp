// qelo-desktop-standin: the stand-in desktop (serve), and its small client
// for people and tests (status, call, quit). See standin_server.h.
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/tool_error.h"
#include "dbus/connection.h"
#include "desktop/generation.h"
#include "service_contract.h"
#include "standin_server.h"
#include "status_table.h"

namespace {

using namespace qelo;

/// How long the client waits for the stand-in's answer.
constexpr int kClientTimeoutMs = 10000;

const char* kUsage =
    "usage: qelo-desktop-standin [serve] [--generation VERSION] [--ready-fd FD]\n"
    "       qelo-desktop-standin status\n"
    "       qelo-desktop-standin call METHOD [ARGUMENT...]\n"
    "       qelo-desktop-standin quit\n"
    "       qelo-desktop-standin probe\n"
    "\n"
    "serve   owns the desktop's service names on the session bus (the power\n"
    "        service on the system bus) and answers them until quit; the\n"
    "        generation is VERSION (\"31\", \"34\", \"36\", any version text), else\n"
    "        the version file ($QELO_VERSION_FILE or /etc/tarvik-version);\n"
    "        --ready-fd writes \"ready\" to FD once every name is owned\n"
    "status  prints the running stand-in's state as a table\n"
    "call    calls a member of the control interface org.qelo.Standin with\n"
    "        text arguments and prints the text it answers\n"
    "probe   exits with 0 when a desktop answers on the session bus (the K\n"
    "        desktop's window manager or appearance service, or GNOME's, Xfce's\n"
    "        or KDE's own services; with a session bus, NetworkManager on the\n"
    "        system bus also counts), else with 1\n";

/// Session-bus names whose owner shows that a desktop (or a stand-in) is
/// there: the K desktops' window manager or appearance service, or a
/// desktop whose standard services the tools use instead (GNOME's shell,
/// display or settings daemons, Xfce's settings, KDE's window manager).
const char* const kDesktopNames[] = {
    "com.tarvik.wm",
    "org.tarvik.wex.Appearance1",
    "com.tarvik.daemon.Appearance",
    "org.gnome.Shell",
    "org.gnome.Mutter.DisplayConfig",
    "org.gnome.SettingsDaemon.Color",
    "org.xfce.Xfconf",
    "org.kde.KWin",
    "org.kde.plasmashell",
};
/// System-bus names that, with a session bus, show a desktop machine.
const char* const kSystemDesktopNames[] = {"org.freedesktop.NetworkManager"};

int serve(const std::string& version, int ready_fd) {
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGHUP);
  sigprocmask(SIG_BLOCK, &stop, nullptr);
  signal(SIGPIPE, SIG_IGN);
  int stop_fd = signalfd(-1, &stop, SFD_CLOEXEC);
  try {
    standin::StandinServer server(version);
    if (ready_fd >= 0) {
      std::string line = "ready " + version + "\n";
      (void)!write(ready_fd, line.data(), line.size());
      close(ready_fd);
    }
    server.run(stop_fd);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qelo-desktop-standin: %s\n", e.what());
    return 1;
  }
  return 0;
}

// Calls the control interface; the text reply, if any, in `answer`.
int call(const std::string& method, const std::vector<std::string>& args, std::string* answer) {
  try {
    dbus::Connection bus = dbus::Connection::open_bus(dbus::BusType::Session);
    dbus::Message m = dbus::Message::method_call(standin::kControlName, standin::kControlPath,
                                                 standin::kControlInterface, method);
    std::vector<dbus::TypedValue> values;
    for (const auto& a : args) values.push_back({"s", a});
    m.append(values);
    Json reply = bus.call(m, kClientTimeoutMs).reply_value();
    if (reply.is_string()) *answer = reply.get<std::string>();
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qelo-desktop-standin: %s\n", e.what());
    return 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string command = "serve";
  if (!args.empty() && args[0].rfind("--", 0) != 0) {
    command = args[0];
    args.erase(args.begin());
  }
  if (command == "serve") {
    std::string version;
    bool have_version = false;
    int ready_fd = -1;
    for (size_t i = 0; i < args.size(); ++i) {
      if (args[i] == "--generation" && i + 1 < args.size()) {
        version = args[++i];
        have_version = true;
      } else if (args[i] == "--ready-fd" && i + 1 < args.size()) {
        ready_fd = std::atoi(args[++i].c_str());
      } else {
        std::fputs(kUsage, stderr);
        return 2;
      }
    }
    if (!have_version) version = desktop::_get_system_version();
    return serve(version, ready_fd);
  }
  if (command == "status" || command == "quit") {
    if (!args.empty()) {
      std::fputs(kUsage, stderr);
      return 2;
    }
    std::string answer;
    int rc = call(command == "status" ? "State" : "Quit", {}, &answer);
    if (rc == 0 && command == "status") {
      Json report = Json::parse(answer, nullptr, false);
      std::fputs(standin::status_table(report.is_object() ? report : Json::object()).c_str(),
                 stdout);
    }
    return rc;
  }
  if (command == "probe" && args.empty()) {
    try {
      dbus::Connection bus = dbus::Connection::open_bus(dbus::BusType::Session);
      for (const char* name : kDesktopNames) {
        if (bus.name_has_owner(name, kClientTimeoutMs)) return 0;
      }
    } catch (const std::exception&) {
      return 1;  // no session bus: no desktop
    }
    try {
      dbus::Connection system = dbus::Connection::open_bus(dbus::BusType::System);
      for (const char* name : kSystemDesktopNames) {
        if (system.name_has_owner(name, kClientTimeoutMs)) return 0;
      }
    } catch (const std::exception&) {
      // No system bus either: the session alone decided.
    }
    return 1;
  }
  if (command == "call" && !args.empty()) {
    std::string method = args[0], answer;
    int rc = call(method, std::vector<std::string>(args.begin() + 1, args.end()), &answer);
    if (rc == 0 && !answer.empty()) std::printf("%s\n", answer.c_str());
    return rc;
  }
  std::fputs(kUsage, stderr);
  return command == "help" || command == "--help" ? 0 : 2;
}
