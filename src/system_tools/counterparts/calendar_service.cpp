/*
 * Creates an event in the personal calendar of evolution-data-server through three session-bus
 * calls in a fixed order. OpenCalendar on the factory comes first, then Open, then CreateObjects,
 * and all three share one deadline. Each later call depends on the object path and bus name the
 * first call returns.
 */
#include "system_tools/counterparts/calendar_service.h"

#include <chrono>

#include "core/args.h"
#include "core/json_text.h"
#include "desktop/desktop_bus.h"

namespace qelo {
namespace {

constexpr const char* kFactoryPath = "/org/gnome/evolution/dataserver/CalendarFactory";
constexpr const char* kFactoryInterface = "org.gnome.evolution.dataserver.CalendarFactory";
constexpr const char* kCalendarInterface = "org.gnome.evolution.dataserver.Calendar";

}  // namespace

// An unknown answer from name_available counts as absent.
bool calendar_service_present() {
  return desktop::desktop_bus()
      .name_available(kCalendarFactory, dbus::BusType::Session)
      .value_or(false);
}

void create_calendar_event(const std::string& vevent) {
  desktop::DesktopBus& bus = desktop::desktop_bus();
  // The three calls together wait no longer than the one call to the K
  // desktop's calendar would.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(desktop::kObjectCallTimeoutMs);
  // Each call's time-out is the time left until the shared deadline, so a slow first call leaves
  // less time for the later ones.
  auto within = [&](desktop::ObjectCall call) {
    call.timeout_ms = desktop::timeout_until(deadline);
    return bus.call_object(call, dbus::BusType::Session);
  };
  const Json opened = within({kCalendarFactory,
                              kFactoryPath,
                              kFactoryInterface,
                              "OpenCalendar",
                              {{"s", kPersonalCalendar}}});
  // The reply must be exactly two texts: the calendar's object path, then the bus name that serves
  // it. Both are used as the target of the next two calls.
  if (!opened.is_array() || opened.size() != 2 || !opened[0].is_string() ||
      !opened[1].is_string()) {
    throw TypeMismatch("OpenCalendar answered an unexpected shape: " + to_json_text(opened));
  }
  const std::string path = opened[0].get<std::string>(), name = opened[1].get<std::string>();
  within({name, path, kCalendarInterface, "Open"});
  // "as" carries an array holding the single event text, and "u" carries 0.
  within(
      {name, path, kCalendarInterface, "CreateObjects", {{"as", Json::array({vevent})}, {"u", 0}}});
}

}  // namespace qelo
