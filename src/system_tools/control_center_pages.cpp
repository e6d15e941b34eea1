/*
 * Opens a control-centre settings page by sending a request to the CTR_CENTER service, with the
 * request's form chosen by desktop generation. The flags is_k31, is_k34 and is_k36 are tested in
 * that order and the first one set wins. When none is set, nothing is sent and false is returned.
 * K31 and K34 pass plain text arguments through send(), while K36 passes one page name through
 * send_with_signature() with signature "s".
 */
#include "system_tools/control_center_pages.h"

#include "desktop/desktop_bus.h"
#include "desktop/generation.h"

namespace qelo {
namespace {

using desktop::desktop_bus;

const char kControlCenter[] = "CTR_CENTER";

void show_page(std::vector<Json> args) { desktop_bus().send(kControlCenter, "ShowPage", args); }

// K36 takes a single argument typed explicitly as "s".
void show_k36_page(const std::string& page) {
  desktop_bus().send_with_signature(kControlCenter, "ShowPage", "s", {page});
}

// Returns the text after the last '/', or the whole text when there is none: "/d/Devices/3" gives
// "3", and "" gives "".
std::string last_component(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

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
        // "/d/Devices/3" gives "network/wireless3"; with the default empty device the page is just
        // "network/wireless".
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
