// create_schedule's counterpart on a standard desktop, where the K
// desktop's calendar is absent: the calendar data service
// (evolution-data-server), which GNOME's calendar and clocks read. The
// personal calendar is opened and the event (ics_event.h) created on the
// one shared session connection (the service closes a calendar when the
// connection that opened it goes away). Not thread-safe: used from the
// tool worker, as the bus is (desktop/desktop_bus.h).
#pragma once

#include <string>

namespace qelo {

/// The calendar data service's factory bus name.
inline constexpr const char* kCalendarFactory = "org.gnome.evolution.dataserver.Calendar8";
/// The uid of the personal calendar.
inline constexpr const char* kPersonalCalendar = "system-calendar";

/// True when the calendar data service is running or can be activated.
bool calendar_service_present();

/// Creates `vevent` in the personal calendar, its three calls within one
/// kObjectCallTimeoutMs together. ServiceCallFailed on a bus failure (a
/// time-out included), TypeMismatch for a reply of the wrong shape.
void create_calendar_event(const std::string& vevent);

}  // namespace qelo
