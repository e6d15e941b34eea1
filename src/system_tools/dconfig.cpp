/*
 * Builds argument lists for kDconfigProgram, covering the shell's dndMode and the desktop
 * organizer keys of the file manager. It runs that program as a child process under
 * kDconfigTimeLimit. Start errors and time-outs come back as exit code -1 with a message, and
 * output is trimmed.
 */
#include "system_tools/dconfig.h"

#include "core/unicode_space.h"
#include "platform/child_process.h"

namespace qelo {
namespace {

const char* const kTool = kDconfigProgram;

// Puts the given verb before the app id, the resource and "-k", so callers add only the key name
// and, for a set, its value.
std::vector<std::string> file_manager_organizer(std::initializer_list<const char*> head) {
  std::vector<std::string> args(head.begin(), head.end());
  for (const char* a : {"-a", "org.tarvik.wex.file-manager", "-r",
                        "org.tarvik.wex.file-manager.desktop.organizer", "-k"}) {
    args.emplace_back(a);
  }
  return args;
}

}  // namespace

std::vector<std::string> dnd_mode_args(bool on) {
  // This key is set with "set" and "true"/"false", while the organizer keys use "--set" and
  // "1"/"0".
  return {"set", "org.tarvik.wex.shell", "-r", "org.tarvik.wex.shell.notification", "dndMode",
          "-v",  on ? "true" : "false"};
}

std::vector<std::string> organizer_args(bool on) {
  auto args = file_manager_organizer({"--set"});
  args.insert(args.end(), {"enableOrganizer", "-v", on ? "1" : "0"});
  return args;
}

std::vector<std::string> organize_action_query_args() {
  auto args = file_manager_organizer({"--get"});
  args.emplace_back("organizeAction");
  return args;
}

std::vector<std::string> organize_action_set_args(bool on) {
  auto args = file_manager_organizer({"--set"});
  args.insert(args.end(), {"organizeAction", "-v", on ? "1" : "0"});
  return args;
}

DconfigResult run_dconfig(const std::vector<std::string>& args, CallContext& context,
                          const Logger* log) {
  // The program's name becomes argv[0], with the caller's arguments after it.
  std::vector<std::string> argv{kTool};
  argv.insert(argv.end(), args.begin(), args.end());
  if (log) {
    std::string line;
    for (const std::string& a : argv) line += (line.empty() ? "" : " ") + a;
    log->debug("执行wex-dconfig命令: " + line);
  }
  ChildResult run;
  try {
    run = run_child(argv, {.time_limit = kDconfigTimeLimit, .context = &context});
  } catch (const CallCancelled&) {
    throw;
  } catch (const std::exception& e) {
    if (log) log->error(std::string("执行wex-dconfig命令失败: ") + e.what());
    return {-1, "", e.what()};
  }
  // A time-out is also exit code -1, and it does not look at what the child wrote.
  if (run.timed_out) {
    if (log) log->error("wex-dconfig命令超时");
    return {-1, "", "命令超时"};
  }
  // Unicode space is trimmed from both streams, so a reply of "1\n" compares equal to "1".
  return {run.exit_code, std::string(trim_unicode_space(run.out)),
          std::string(trim_unicode_space(run.err))};
}

}  // namespace qelo
