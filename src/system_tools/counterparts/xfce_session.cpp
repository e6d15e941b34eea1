/*
 * Checks whether Xfce's session manager can be reached on the session bus and asks it to show its
 * logout dialog.
 */
#include "system_tools/counterparts/xfce_session.h"

#include "desktop/desktop_bus.h"
#include "desktop/desktop_route.h"
#include "system_tools/control_log.h"

namespace qelo {
namespace {

constexpr const char* kSessionManager = "org.xfce.SessionManager";
constexpr const char* kSessionManagerPath = "/org/xfce/SessionManager";
constexpr const char* kSessionManagerInterface = "org.xfce.Session.Manager";

}  // namespace

bool xfce_offers_logout_dialog() {
  // Outside Xfce the bus is not asked; an availability answer that is not known counts as not
  // offered.
  if (desktop::current_desktop() != "XFCE") return false;
  return desktop::desktop_bus()
      .name_available(kSessionManager, dbus::BusType::Session)
      .value_or(false);
}

std::string xfce_show_logout_dialog() {
  // The two booleans are show_dialog and allow_save; a bus failure propagates, so nothing is
  // logged or returned then.
  desktop::desktop_bus().call_object({kSessionManager,
                                      kSessionManagerPath,
                                      kSessionManagerInterface,
                                      "Logout",
                                      {{"b", true}, {"b", true}}},
                                     dbus::BusType::Session);
  control_log().info("成功打开关机界面");
  return "关机界面已打开";
}

}  // namespace qelo
