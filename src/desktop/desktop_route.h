// Which way a desktop tool goes on the desktop at hand.
//
// On a K desktop (generation.h: k_desktop) every call goes the K way.
// Elsewhere the K desktop's own services come first: a call whose K
// service is there (its bus name from the service table has an owner or
// can be activated; for the tools that run the desktop's programs, that
// program is on PATH) goes the K way. Only when it is absent does the call
// look for the standard counterparts that common Linux desktops offer
// (MPRIS players, power-profiles-daemon, NetworkManager, ...; their code is
// in system_tools/counterparts/), in the tool's order. With none: on a
// desktop named by $XDG_CURRENT_DESKTOP that we know, the tool fails
// clearly, saying this desktop does not offer it; where no known desktop
// is named, the call goes the K way and fails as the K way fails there.
//
// The decision is made anew on every call (a service that appears or goes
// away is followed). Whether a name has an owner costs no round trip once
// the bus connection follows it (libdbus_desktop_bus.h); a K service that
// is not running is looked for among the activatable names, one round trip.
// A bus that cannot be asked counts as "K service absent" on a desktop we
// know; elsewhere it decides nothing: the K way, whose own failure then
// reports it. Used from the server's tool worker only, as the bus is.
#pragma once

#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>

#include "dbus/bus_type.h"

namespace qelo::desktop {

/// The way one call of a desktop tool goes: the K desktop's own, one of
/// the standard counterparts (named for its provider), or none.
enum class Route {
  Native,           ///< the K desktop's own service or program
  Gnome,            ///< GNOME's settings (GSettings)
  GnomeDisplay,     ///< GNOME's display service (Mutter)
  Xfce,             ///< Xfce's settings (xfconf)
  Kde,              ///< KDE Plasma's own programs (its shell, KWin, KScreen, kwriteconfig)
  Mpris,            ///< an MPRIS media player
  PowerProfiles,    ///< power-profiles-daemon
  NetworkManager,   ///< NetworkManager
  Bluez,            ///< BlueZ
  Backlight,        ///< the kernel's backlight, set through logind
  CalendarService,  ///< the calendar data service (evolution-data-server)
  EventFile,        ///< an iCalendar file handed to the user's calendar program
  GioLaunch,        ///< `gio launch` (else `gtk-launch`)
  SettingsProgram,  ///< the named desktop's own settings program
  XdgApplications,  ///< the applications the named desktop shows, from the XDG folders
  NotOffered,       ///< neither, on a desktop we know: fail clearly
};

/// One standard counterpart of a tool: its route, and the probe that says
/// whether this desktop offers it. A probe may ask the bus, says false
/// rather than fail, and may keep what it found (the player, the daemon)
/// for the work its route then does.
struct Counterpart {
  Route route;
  std::function<bool()> offered;
};

/// What marks the K desktop's own way of a tool: a service of the table, or
/// a program on PATH.
struct NativeMark {
  /// The service of `key` on the chosen bus.
  static NativeMark service(std::string key, dbus::BusType bus = dbus::BusType::Session) {
    return {std::move(key), bus, ""};
  }
  /// The program `name` on PATH.
  static NativeMark program_on_path(std::string name) {
    return {"", dbus::BusType::Session, std::move(name)};
  }

  std::string service_key;  ///< key of the service table ("MUSIC"), or ""
  dbus::BusType bus = dbus::BusType::Session;
  std::string program;  ///< the desktop's program ("wex-dconfig") when no key
};

/// The desktop $XDG_CURRENT_DESKTOP names, when it is one we know: the
/// first known entry of its colon-separated list, in its registered
/// spelling ("GNOME", "KDE", "XFCE", "LXQt", ...),
/// compared without case. "" when unset or unknown.
std::string current_desktop();

/// The rule above. The probes of `counterparts` run only when the K way is
/// absent, in order, until one is offered: its route is the answer.
Route choose_route(const NativeMark& native, std::initializer_list<Counterpart> counterparts = {});

/// The text of a tool this desktop does not offer:
/// "当前桌面（{desktop}）不提供{what}" (the operations fail with it through
/// system_tools/control_log.h's fail_not_offered).
std::string not_offered_text(const std::string& what);

}  // namespace qelo::desktop
