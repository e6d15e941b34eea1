// create_schedule's last way on a standard desktop that has no calendar
// service: the event as an iCalendar file, handed through the opener
// (desktop_opener.h) to the user's calendar program, which offers to add
// it (GNOME Calendar, Thunderbird, KOrganizer...). The files stay where
// they are written, since the program may read one after the opener has
// returned.
#pragma once

#include <string>

namespace qelo {

/// The folder of the event files: "events" in app_cache_folder().
std::string event_files_folder();

/// A calendar (VCALENDAR 2.0 with our PRODID) holding `vevent`; lines end
/// in CRLF.
std::string ical_calendar(const std::string& vevent);

/// Writes `calendar` as "{name}.ics" in event_files_folder() (made with its
/// parents when missing) and returns the file's path. The file is private
/// (0600), complete or absent, and never replaces another. A failure
/// raises the errno form naming the path.
std::string write_event_file(const std::string& name, const std::string& calendar);

}  // namespace qelo
