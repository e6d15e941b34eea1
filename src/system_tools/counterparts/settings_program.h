// The settings pages' counterpart on a standard desktop, where the K
// desktop's control centre is absent: the named desktop's own settings
// program ($XDG_CURRENT_DESKTOP: GNOME's gnome-control-center, KDE's
// systemsettings), started detached on the page that stands for the
// control centre's (control_center_pages.h). Used from the tool worker.
#pragma once

#include "system_tools/control_center_pages.h"

namespace qelo {

/// True when the named desktop has its settings program on PATH.
bool settings_program_present();

/// Starts the desktop's settings program on `page`, detached ("gnome-
/// control-center bluetooth|wifi|region", "systemsettings kcm_bluetooth|
/// kcm_networkmanagement|kcm_regionandlang", else "kcmshell6" or
/// "kcmshell5" on the same module). False, starting nothing, when there is
/// none; a program that cannot start raises its errno form.
bool open_settings_program_page(ControlCenterPage page);

}  // namespace qelo
