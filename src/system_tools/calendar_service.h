// create_schedule on a standard desktop, where the K desktop's calendar is
// absent: the calendar data service (evolution-data-server), which GNOME's
// calendar and clocks read. The personal calendar is opened and the event
// created on the one shared session connection (the service closes a
// calendar when the connection that opened it goes away).
#pragma once

#include <string>
#include <string_view>

namespace qelo {

/// The calendar data service's factory bus name.
inline constexpr const char* kCalendarFactory = "org.gnome.evolution.dataserver.Calendar8";
/// The uid of the personal calendar.
inline constexpr const char* kPersonalCalendar = "system-calendar";
/// Minutes before the start at which the event reminds the user.
inline constexpr int kReminderMinutes = 15;

/// True when the calendar data service is running or can be activated.
bool calendar_service_present();

/// `text`, a time text that passed time_text_error(), in iCalendar's local
/// form "YYYYMMDDTHHMMSS" ("2025-6-1T9:0:0" -> "20250601T090000").
std::string ical_local_time(std::string_view text);

/// `text` escaped as an iCalendar TEXT value (backslash, ";", "," and line
/// breaks).
std::string ical_text(std::string_view text);

/// One VEVENT: UID `uid`, DTSTAMP `stamp` (UTC, "YYYYMMDDTHHMMSSZ"), the
/// two local times, SUMMARY the title, DESCRIPTION "Qelo Ai " + title and a
/// display alarm kReminderMinutes before the start; lines end in CRLF.
std::string ical_event(const std::string& uid, const std::string& stamp,
                       const std::string& title, std::string_view start, std::string_view end);

/// Creates `vevent` in the personal calendar, its three calls within one
/// kObjectCallTimeoutMs together. ServiceCallFailed on a bus failure (a
/// time-out included), TypeMismatch for a reply of the wrong shape.
void create_calendar_event(const std::string& vevent);

/// A new event uid and the current UTC time stamp, for ical_event().
std::string new_event_uid();
std::string utc_stamp();

}  // namespace qelo
