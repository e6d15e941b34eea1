/*
 * Formats the iCalendar pieces the calendar data service takes (times, escaped text, whole events)
 * and sends an event to it over the session bus. create_calendar_event asks the factory to open
 * the personal calendar, which answers that calendar's object path and bus name; it then opens
 * that calendar and creates the event there. new_event_uid and utc_stamp supply the UID and
 * DTSTAMP for ical_event.
 */
#include "system_tools/calendar_service.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <vector>

#include "core/args.h"
#include "core/json_text.h"
#include "desktop/desktop_bus.h"

namespace qelo {
namespace {

constexpr const char* kFactoryPath = "/org/gnome/evolution/dataserver/CalendarFactory";
constexpr const char* kFactoryInterface = "org.gnome.evolution.dataserver.CalendarFactory";
constexpr const char* kCalendarInterface = "org.gnome.evolution.dataserver.Calendar";

}  // namespace

bool calendar_service_present() {
  return desktop::desktop_bus()
      .name_available(kCalendarFactory, dbus::BusType::Session)
      .value_or(false);
}

// Each run of digits becomes one number, whatever separates the runs; the first six are year,
// month, day, hour, minute and second, and missing ones are 0. For example, "2025-6-1 9:30" gives
// 2025,6,1,9,30,0, which prints as "20250601T093000".
std::string ical_local_time(std::string_view text) {
  std::vector<int> parts;
  bool in_number = false;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      if (!in_number) parts.push_back(0);
      parts.back() = parts.back() * 10 + (c - '0');
      in_number = true;
    } else {
      in_number = false;
    }
  }
  parts.resize(6, 0);
  char out[32];
  std::snprintf(out, sizeof out, "%04d%02d%02dT%02d%02d%02d", parts[0], parts[1], parts[2],
                parts[3], parts[4], parts[5]);
  return out;
}

// A CR is dropped and an LF becomes "\n", so a CRLF pair ends up as one "\n".
std::string ical_text(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\\' || c == ';' || c == ',') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c != '\r') {
      out += c;
    }
  }
  return out;
}

std::string ical_event(const std::string& uid, const std::string& stamp,
                       const std::string& title, std::string_view start, std::string_view end) {
  const std::string summary = ical_text(title);
  return "BEGIN:VEVENT\r\nUID:" + uid + "\r\nDTSTAMP:" + stamp +
         "\r\nDTSTART:" + ical_local_time(start) + "\r\nDTEND:" + ical_local_time(end) +
         "\r\nSUMMARY:" + summary + "\r\nDESCRIPTION:Qelo Ai " + summary +
         "\r\nBEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:" + summary + "\r\nTRIGGER:-PT" +
         std::to_string(kReminderMinutes) + "M\r\nEND:VALARM\r\nEND:VEVENT\r\n";
}

void create_calendar_event(const std::string& vevent) {
  desktop::DesktopBus& bus = desktop::desktop_bus();
  // The three calls together wait no longer than the one call to the K
  // desktop's calendar would.
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(desktop::kObjectCallTimeoutMs);
  auto within = [&](desktop::ObjectCall call) {
    call.timeout_ms = desktop::timeout_until(deadline);
    return bus.call_object(call, dbus::BusType::Session);
  };
  const Json opened = within(
      {kCalendarFactory, kFactoryPath, kFactoryInterface, "OpenCalendar", {{"s", kPersonalCalendar}}});
  // OpenCalendar must answer exactly [object path, bus name], both as strings; any other shape is
  // a TypeMismatch.
  if (!opened.is_array() || opened.size() != 2 || !opened[0].is_string() || !opened[1].is_string()) {
    throw TypeMismatch("OpenCalendar answered an unexpected shape: " + to_json_text(opened));
  }
  const std::string path = opened[0].get<std::string>(), name = opened[1].get<std::string>();
  within({name, path, kCalendarInterface, "Open"});
  // The event goes inside a one-element string array, with 0 as the unsigned flags argument.
  within({name, path, kCalendarInterface, "CreateObjects", {{"as", Json::array({vevent})}, {"u", 0}}});
}

// The time and process id, plus a counter that increases on every call in this process, separate
// uids made within the same second.
std::string new_event_uid() {
  static unsigned counter = 0;
  return "qelo-" + std::to_string(std::time(nullptr)) + "-" + std::to_string(::getpid()) + "-" +
         std::to_string(++counter) + "@qelo-mcp-servers";
}

std::string utc_stamp() {
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  ::gmtime_r(&now, &utc);
  char out[32];
  std::strftime(out, sizeof out, "%Y%m%dT%H%M%SZ", &utc);
  return out;
}

}  // namespace qelo
