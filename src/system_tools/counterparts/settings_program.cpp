#include "system_tools/counterparts/settings_program.h"

#include <string>

#include "desktop/desktop_route.h"
#include "platform/program_path.h"
#include "platform/spawn.h"

namespace qelo {
namespace {

/// The settings program of the named desktop and its page names, in the
/// order of ControlCenterPage (Bluetooth, Wireless, Language).
struct SettingsProgram {
  const char* desktop;
  const char* program;
  const char* pages[3];
};

/// In order of preference: KDE's settings program, else its one-page
/// shell (Plasma 6's name first), on the same modules.
constexpr SettingsProgram kSettingsPrograms[] = {
    {"GNOME", "gnome-control-center", {"bluetooth", "wifi", "region"}},
    {"KDE", "systemsettings", {"kcm_bluetooth", "kcm_networkmanagement", "kcm_regionandlang"}},
    {"KDE", "kcmshell6", {"kcm_bluetooth", "kcm_networkmanagement", "kcm_regionandlang"}},
    {"KDE", "kcmshell5", {"kcm_bluetooth", "kcm_networkmanagement", "kcm_regionandlang"}},
};

const SettingsProgram* settings_program() {
  const std::string desktop = desktop::current_desktop();
  for (const SettingsProgram& p : kSettingsPrograms) {
    if (desktop == p.desktop && find_program(p.program)) return &p;
  }
  return nullptr;
}

}  // namespace

bool settings_program_present() { return settings_program() != nullptr; }

bool open_settings_program_page(ControlCenterPage page) {
  const SettingsProgram* p = settings_program();
  if (!p) return false;
  spawn_detached({p->program, p->pages[static_cast<int>(page)]}, current_environment());
  return true;
}

}  // namespace qelo
