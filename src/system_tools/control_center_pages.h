// The K control centre's settings pages, which differ per desktop
// generation. Elsewhere the desktop's own settings program stands in for
// it (counterparts/settings_program.h).
//
// The generation is the first of the flags is_k31, is_k34, is_k36 that is
// set. K31 and K34 pages go through send() with text arguments; K36 pages
// through send_with_signature() with the explicit signature "s":
//
//   page       K31                                  K34                                K36
//   Bluetooth  ShowModule "bluetooth"               ShowPage "bluetooth"               ShowPage
//   "device/bluetooth" Wireless   ShowPage "network", "WirelessPage"   ShowPage
//   "network/WirelessPage"    ShowPage "network/wireless" + device Language   ShowPage "keyboard",
//   "System Language"  ShowPage "keyboard/keyboardLanguage"  ShowPage "system/langAndFormat"
#pragma once

#include <string>

namespace qelo {

enum class ControlCenterPage { Bluetooth, Wireless, Language };

/// Shows `page` on the control centre ("CTR_CENTER", session bus). For the
/// K36 wireless page, the page name ends with the last "/"-separated
/// component of `wireless_device` (".../Devices/3" gives
/// "network/wireless3"). Returns false, calling nothing, when no generation
/// flag is set. Service failures travel on as the call layer raised them.
bool open_control_center_page(ControlCenterPage page, const std::string& wireless_device = {});

}  // namespace qelo
