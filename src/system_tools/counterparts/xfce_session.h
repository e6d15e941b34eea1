// open_shutdown_front's counterpart on Xfce: the session manager's logout
// dialog (org.xfce.SessionManager on the session bus), where the user picks
// log out, restart, shut down, suspend... It has no count-down: nothing
// happens until the user chooses.
// Used from the tool worker only, as the bus is (desktop/desktop_bus.h).
#pragma once

#include <string>

namespace qelo {

/// Whether this is Xfce ($XDG_CURRENT_DESKTOP) with its session manager
/// on the bus. Never fails.
bool xfce_offers_logout_dialog();

/// Logout(show_dialog true, allow_save true): the dialog is shown and the
/// call returns ("关机界面已打开"); raises ServiceCallFailed from the bus.
std::string xfce_show_logout_dialog();

}  // namespace qelo
