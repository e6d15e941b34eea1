// Property reads through the D-Bus call layer against a test service on a
// private bus, next to busctl and gdbus started as a process per read.
// Prints a Markdown table; asserts nothing. Usage:
//   bench_dbus_properties [reads=1000] [process_reads=100]
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "dbus/private_bus.h"
#include "desktop/libdbus_desktop_bus.h"

extern char** environ;

namespace {

using namespace qelo;
using Clock = std::chrono::steady_clock;

long rss_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Runs argv (no shell) with output to /dev/null; true on exit status 0.
bool run(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  int reads = argc > 1 ? std::atoi(argv[1]) : 1000;
  int process_reads = argc > 2 ? std::atoi(argv[2]) : 100;
  const char* name = "org.tarvik.wex.Display1";
  const char* path = "/org/tarvik/wex/Display1";
  const char* iface = "org.tarvik.wex.Display1";

  dbus::PrivateBus bus;
  ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
  desktop::set_generation_for_test(desktop::make_generation("34"));
  // The service runs in its own process, so the client's memory is its own.
  dbus::ServiceProcess service(bus.address(), [&](dbus::Connection& c) {
    c.request_name(name);
    c.register_object(path, [&c](const dbus::Message& m) {
      dbus::Message reply = dbus::Message::method_return(m);
      reply.append_variant("a{sd}", Json::parse(R"({"eDP-1": 0.75, "HDMI-1": 1.0})"));
      c.send(reply);
    });
  });

  desktop::LibdbusDesktopBus layer;
  const dbus::BusType session = dbus::BusType::Session;
  layer.get_property("DISPLAY", "Brightness", session);  // connect once
  long rss_start = rss_kib();
  auto start = Clock::now();
  for (int i = 0; i < reads; ++i) layer.get_property("DISPLAY", "Brightness", session);
  double layer_ms = ms_since(start);
  long rss_after = rss_kib();
  for (int i = 0; i < reads * 10; ++i) layer.get_property("DISPLAY", "Brightness", session);
  long rss_after_more = rss_kib();

  struct Peer {
    const char* label;
    std::vector<std::string> argv;
    double ms = -1;
  } peers[] = {
      {"busctl get-property (a process each)",
       {"busctl", "--user", "get-property", name, path, iface, "Brightness"}},
      {"gdbus call Properties.Get (a process each)",
       {"gdbus", "call", "--address", bus.address(), "--dest", name, "--object-path", path,
        "--method", "org.freedesktop.DBus.Properties.Get", iface, "Brightness"}},
  };
  // busctl finds the bus through DBUS_SESSION_BUS_ADDRESS with --user.
  for (Peer& peer : peers) {
    if (!run(peer.argv)) continue;
    auto t = Clock::now();
    bool ok = true;
    for (int i = 0; i < process_reads && ok; ++i) ok = run(peer.argv);
    if (ok) peer.ms = ms_since(t) / process_reads;
  }

  double per_read = layer_ms / reads;
  std::printf(
      "| reader | reads | ms per read | reads per s | x ours |\n|---|---:|---:|---:|---:|\n");
  std::printf("| dbus_get_property (libdbus layer) | %d | %.3f | %.0f | 1.0 |\n", reads, per_read,
              1000.0 / per_read);
  for (const Peer& peer : peers) {
    if (peer.ms < 0) {
      std::printf("| %s | - | failed | - | - |\n", peer.label);
    } else {
      std::printf("| %s | %d | %.3f | %.0f | %.1f |\n", peer.label, process_reads, peer.ms,
                  1000.0 / peer.ms, peer.ms / per_read);
    }
  }
  std::printf(
      "\nClient RSS: %ld KiB after connecting, %ld KiB after %d reads, %ld KiB after %d "
      "more.\n",
      rss_start, rss_after, reads, rss_after_more, reads * 10);
  return 0;
}
