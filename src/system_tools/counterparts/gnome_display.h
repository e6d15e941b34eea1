// display_mode's and switch_screen's counterpart on GNOME, where the K
// desktop's display service is absent: GNOME's display service, Mutter's
// org.gnome.Mutter.DisplayConfig on the session bus.
//
// The layout is read with GetCurrentState and a new one applied with
// ApplyMonitorsConfig and the serial just read, as a persistent change:
// GNOME's shell then asks the user to keep it and reverts it otherwise
// (the desktop's safety net, kept on purpose). Copy puts every monitor in
// one logical monitor, each in its current mode; extend places them side by
// side in connector order, the primary first; one screen lists only that
// monitor. Bus failures raise ServiceCallFailed, a reply of the wrong
// shape TypeMismatch; the tools wrap both. Used from the tool worker only,
// as the bus is (desktop/desktop_bus.h).
#pragma once

#include <string>
#include <vector>

namespace qelo {

/// True when GNOME's display service has an owner on the session bus.
bool gnome_display_present();

/// The tool texts of display_mode for "Copy" or "Extend" (`shown`).
std::string gnome_display_mode(bool copy, const std::string& shown);
/// The tool texts of switch_screen.
std::string gnome_switch_screen();

}  // namespace qelo
