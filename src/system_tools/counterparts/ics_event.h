// An event in iCalendar form (RFC 5545), and create_schedule's last way on
// a standard desktop that has no calendar service: the event as an .ics
// file, handed through `xdg-open` (system_tools/xdg_open.h) to the user's
// calendar program, which offers to add it (GNOME Calendar, Thunderbird,
// KOrganizer...). The calendar data service (calendar_service.h) takes the
// same VEVENT.
//
// The files stay where they are written, since the program may read one
// after the opener has returned; one whose hand-over failed is removed.
#pragma once

#include <string>
#include <string_view>

#include "core/call_context.h"

namespace qelo {

/// Minutes before the start at which the event reminds the user.
inline constexpr int kReminderMinutes = 15;

/// `text`, a time text that passed time_text_error(), in iCalendar's local
/// form "YYYYMMDDTHHMMSS" ("2025-6-1T9:0:0" -> "20250601T090000").
std::string ical_local_time(std::string_view text);

/// `text` as an iCalendar TEXT value: backslash, ";" and "," escaped with a
/// backslash, a line feed written "\n"; a carriage return and the other
/// control characters a TEXT value cannot hold (U+0000 to U+001F but tab,
/// and U+007F: VT, FF, ESC, NUL...) dropped. Other bytes pass as they are.
std::string ical_text(std::string_view text);

/// Most octets of one line of iCalendar text, its CRLF not counted.
inline constexpr size_t kIcalLineOctets = 75;

/// One content line (without its CRLF) folded as RFC 5545 asks: past
/// kIcalLineOctets octets it goes on in further lines, each after CRLF and
/// one space (the space counted in the next line's octets), so unfolding
/// (removing every CRLF followed by a space) gives `line` back. A fold
/// never splits a UTF-8 sequence: it falls before the byte that starts the
/// character. A line that fits comes back as it is.
std::string ical_folded(std::string_view line);

/// One VEVENT: UID `uid`, DTSTAMP `stamp` (UTC, "YYYYMMDDTHHMMSSZ"), the
/// two local times, SUMMARY the title, DESCRIPTION "Qelo Ai " + title and a
/// display alarm kReminderMinutes before the start; the title as
/// ical_text() writes it, every line folded (ical_folded) and ended by CRLF.
std::string ical_event(const std::string& uid, const std::string& stamp, const std::string& title,
                       std::string_view start, std::string_view end);

/// A new event uid and the current UTC time stamp, for ical_event().
std::string new_event_uid();
std::string utc_stamp();

/// A calendar (VCALENDAR 2.0 with our PRODID) holding `vevent`; lines end
/// in CRLF.
std::string ical_calendar(const std::string& vevent);

/// The folder of the event files: "events" in app_cache_folder().
std::string event_files_folder();

/// Writes `calendar` as "{name}.ics" in event_files_folder() (made with its
/// parents when missing) and returns the file's path. The file is private
/// (0600), complete or absent, and never replaces another. A failure
/// raises the errno form naming the path.
std::string write_event_file(const std::string& name, const std::string& calendar);

/// Writes the event (title, start, end as ical_event takes them) to a new
/// file and hands it to the calendar program: "已用日历程序打开日程：{title}".
/// The file goes again when the opener fails: OperationFailed
/// "创建日程失败: 打开日历程序超时" past its time limit, "创建日程失败:
/// 打开日历程序失败。退出码: {code} 错误信息: {what it said}" for another
/// exit; a file that cannot be written raises its errno form.
std::string open_in_calendar_program(const std::string& title, const std::string& start,
                                     const std::string& end, CallContext& context);

}  // namespace qelo
