#include "system_tools/control_center_pages.h"

#include "desktop/desktop_bus.h"
#include "desktop/desktop_route.h"
#include "desktop/generation.h"
#include "platform/program_path.h"
#include "platform/spawn.h"

namespace qelo {
namespace {

using desktop::desktop_bus;

const char kControlCenter[] = "CTR_CENTER";

void show_page(std::vector<Json> args) { desktop_bus().send(kControlCenter, "ShowPage", args); }

void show_k36_page(const std::string& page) {
  desktop_bus().send_with_signature(kControlCenter, "ShowPage", "s", {page});
}

std::string last_component(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

/// The settings program of the named desktop and its page names, in the
/// order of ControlCenterPage (Bluetooth, Wireless, Language).
struct SettingsProgram {
  const char* desktop;
  const char* program;
  const char* pages[3];
};

constexpr SettingsProgram kSettingsPrograms[] = {
    {"GNOME", "gnome-control-center", {"bluetooth", "wifi", "region"}},
    {"KDE", "systemsettings", {"kcm_bluetooth", "kcm_networkmanagement", "kcm_regionandlang"}},
};

const SettingsProgram* settings_program() {
  const std::string desktop = desktop::current_desktop();
  for (const SettingsProgram& p : kSettingsPrograms) {
    if (desktop == p.desktop && find_program(p.program)) return &p;
  }
  return nullptr;
}

}  // namespace

bool desktop_settings_program_present() { return settings_program() != nullptr; }

bool open_desktop_settings_page(ControlCenterPage page) {
  const SettingsProgram* p = settings_program();
  if (!p) return false;
  spawn_detached({p->program, p->pages[static_cast<int>(page)]}, current_environment());
  return true;
}

bool open_control_center_page(ControlCenterPage page, const std::string& wireless_device) {
  const desktop::Generation& g = desktop::generation();
  if (g.is_k31) {
    switch (page) {
      case ControlCenterPage::Bluetooth:
        desktop_bus().send(kControlCenter, "ShowModule", {"bluetooth"});
        break;
      case ControlCenterPage::Wireless: show_page({"network", "WirelessPage"}); break;
      case ControlCenterPage::Language: show_page({"keyboard", "System Language"}); break;
    }
  } else if (g.is_k34) {
    switch (page) {
      case ControlCenterPage::Bluetooth: show_page({"bluetooth"}); break;
      case ControlCenterPage::Wireless: show_page({"network/WirelessPage"}); break;
      case ControlCenterPage::Language: show_page({"keyboard/keyboardLanguage"}); break;
    }
  } else if (g.is_k36) {
    switch (page) {
      case ControlCenterPage::Bluetooth: show_k36_page("device/bluetooth"); break;
      case ControlCenterPage::Wireless:
        show_k36_page("network/wireless" + last_component(wireless_device));
        break;
      case ControlCenterPage::Language: show_k36_page("system/langAndFormat"); break;
    }
  } else {
    return false;
  }
  return true;
}

}  // namespace qelo
