// The operations behind the 22 desktop tools. Each takes the argument values
// exactly as they came in the tool call (unconverted JSON; an absent
// optional argument as the default the dispatch gives), returns its result
// text and fails with a ToolError. The context lets an operation that waits
// (a child process, a pause) stop when its call is cancelled.
#pragma once

#include <optional>
#include <string>

#include "core/call_context.h"
#include "core/json_text.h"
#include "core/tool_entry.h"

namespace qelo {

/// The mail record of send_mail: each field the argument or "" when missing.
struct MailRecord {
  Json to, subject, content, cc, bcc;
};

/// The schedule record of create_schedule: each field the argument or "".
struct ScheduleRecord {
  Json start_time, end_time, title;
};

// Applications
std::string _launch_app(const Json& app_name, CallContext& context);
ToolText _get_installed_apps(CallContext& context);
// Appearance
std::string _switch_wallpaper(const std::optional<Json>& file_url, CallContext& context);
std::string _switch_dock_mode(const Json& mode, CallContext& context);
std::string _switch_system_theme(const Json& theme, CallContext& context);
std::string _get_system_font_size(const Json& size, CallContext& context);
// Display
std::string _display_mode(const Json& mode, CallContext& context);
std::string _switch_screen(CallContext& context);
std::string _display_eyes_protection(const Json& on, CallContext& context);
std::string _adjust_display_brightness(const Json& brightness, const Json& adjustment,
                                       CallContext& context);
// Connectivity and settings pages
std::string _bluetooth_status(const Json& on, CallContext& context);
std::string _get_bluetooth_devices(CallContext& context);
std::string _wifi_status(const Json& on, CallContext& context);
std::string _do_system_language_setting(CallContext& context);
// Session and power
std::string _set_do_not_disturb(const Json& state, CallContext& context);
std::string _performance_mode_switch(const Json& mode, const Json& is_open, CallContext& context);
std::string _open_shutdown_front(CallContext& context);
std::string _desktop_organize(const Json& state, CallContext& context);
// Mail, schedule and music
std::string _send_mail(const MailRecord& mail, CallContext& context);
std::string _create_schedule(const ScheduleRecord& schedule, CallContext& context);
std::string _music_control(const Json& action, const Json& offset, CallContext& context);
// System report
ToolText _get_system_memory(CallContext& context);

}  // namespace qelo
