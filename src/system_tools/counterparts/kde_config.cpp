/*
 * Wraps KDE's kreadconfig and kwriteconfig programs and KConfig's change signal. kde_program picks
 * the first listed name found on PATH, and run_kde_program runs it under kKdeProgramTimeLimit,
 * turning a launch error, a timeout or a non-zero exit into KdeProgramFailed. kde_read_config and
 * kde_write_config build their argv with location() and run it through run_kde_program.
 * kde_notify_config only emits the D-Bus signal, so it has to follow a write for running programs
 * to reload it.
 */
#include "system_tools/counterparts/kde_config.h"

#include "core/tool_error.h"
#include "desktop/desktop_bus.h"
#include "desktop/desktop_route.h"
#include "platform/child_process.h"
#include "platform/program_path.h"
#include "system_tools/applications.h"

namespace qelo {
namespace {

constexpr const char* kNotifyInterface = "org.kde.kconfig.notify";

std::optional<std::string> config_writer() {
  return kde_program({"kwriteconfig6", "kwriteconfig5"});
}
std::optional<std::string> config_reader() { return kde_program({"kreadconfig6", "kreadconfig5"}); }

// Turns a missing program into KdeProgramFailed naming `what`, so callers see one error type.
std::string required(std::optional<std::string> program, const char* what) {
  if (!program) throw KdeProgramFailed(std::string(what) + " is not installed");
  return *program;
}

/// The file, group and key options both programs take.
std::vector<std::string> location(const std::string& program, const std::string& file,
                                  const std::string& group, const std::string& key) {
  return {program, "--file=" + file, "--group=" + group, "--key=" + key};
}

}  // namespace

bool on_kde() { return desktop::current_desktop() == "KDE"; }

std::optional<std::string> kde_program(std::initializer_list<const char*> names) {
  for (const char* name : names) {
    if (find_program(name)) return std::string(name);
  }
  return std::nullopt;
}

bool kde_config_tools_present() { return on_kde() && config_writer() && config_reader(); }

std::string run_kde_program(const std::vector<std::string>& argv) {
  ChildResult run;
  try {
    // run_child reports a launch failure as ToolError, which is rethrown as KdeProgramFailed with
    // the same text.
    run = run_child(argv, {.time_limit = kKdeProgramTimeLimit});
  } catch (const ToolError& e) {
    throw KdeProgramFailed(e.what());
  }
  if (run.timed_out || run.exit_code != 0) {
    // Prefers stderr and falls back to stdout when stderr is empty; trailing newlines and spaces
    // are cut so the text appended after ": " ends cleanly.
    std::string said = run.err.empty() ? run.out : run.err;
    while (!said.empty() && (said.back() == '\n' || said.back() == ' ')) said.pop_back();
    throw KdeProgramFailed(
        command_failure(argv, run.exit_code, run.timed_out, kKdeProgramTimeLimit.count()) +
        (said.empty() ? "" : ": " + said));
  }
  std::string out = run.out;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

std::string kde_read_config(const std::string& file, const std::string& group,
                            const std::string& key, const std::string& fallback) {
  std::vector<std::string> argv =
      location(required(config_reader(), "kreadconfig"), file, group, key);
  // Passed even when `fallback` is empty, so an unset key prints the fallback and not something
  // else.
  argv.push_back("--default=" + fallback);
  return run_kde_program(argv);
}

void kde_write_config(const std::string& file, const std::string& group, const std::string& key,
                      const std::optional<std::string>& value) {
  std::vector<std::string> argv =
      location(required(config_writer(), "kwriteconfig"), file, group, key);
  if (value) {
    // "--" keeps a value that starts with "-", such as "-1", from being read as an option.
    argv.insert(argv.end(), {"--", *value});
  } else {
    // The value is mandatory even when the key is deleted.
    argv.insert(argv.end(), {"--delete", "--", ""});
  }
  run_kde_program(argv);
}

void kde_notify_config(const std::string& file,
                       const std::map<std::string, std::vector<std::string>>& keys) {
  Json changes = Json::object();
  for (const auto& [group, names] : keys) {
    Json list = Json::array();
    for (const std::string& name : names) {
      Json bytes = Json::array();
      // Each key name goes as an array of its bytes (0 to 255), matching the "aay" part of the
      // signal's a{saay} signature.
      for (unsigned char c : name) bytes.push_back(c);
      list.push_back(std::move(bytes));
    }
    changes[group] = std::move(list);
  }
  // The object path is "/" plus the file name, for example "/kwinrc".
  desktop::desktop_bus().emit_signal("/" + file, kNotifyInterface, "ConfigChanged",
                                     {{"a{saay}", std::move(changes)}}, dbus::BusType::Session);
}

}  // namespace qelo
