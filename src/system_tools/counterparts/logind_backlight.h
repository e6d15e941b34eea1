// adjust_display_brightness's counterpart on a standard desktop, where the
// K desktop's display service is absent: the kernel's backlight (read from
// /sys/class/backlight) set through logind's Session.SetBrightness, which
// lets the session's user write it without root.
//
// The device is the first backlight folder by name. The session is the
// one $XDG_SESSION_ID names, else the first of logind's sessions of the
// server's user. Bus failures raise ServiceCallFailed; an unreadable
// backlight file raises its errno form; the tool wraps both. Used from the
// tool worker only, as the bus is (desktop/desktop_bus.h).
#pragma once

#include <optional>
#include <string>

namespace qelo {

/// The backlight folder: $QELO_BACKLIGHT_DIR when set and non-empty, else
/// "/sys/class/backlight".
std::string backlight_folder();

/// Largest backlight file read.
inline constexpr size_t kMaxBacklightFileBytes = 64;

struct Backlight {
  std::string name;  ///< the device ("intel_backlight")
  long long brightness = 0;
  long long max_brightness = 0;
};

/// The first backlight device by name, read now; nullopt when there is
/// none (or it cannot be read).
std::optional<Backlight> find_backlight();

/// True when logind, which sets the backlight, has an owner on the system
/// bus.
bool logind_present();

/// Sets the backlight to `fraction` (0..1) of its maximum, rounded.
void set_backlight(const Backlight& device, double fraction);

}  // namespace qelo
