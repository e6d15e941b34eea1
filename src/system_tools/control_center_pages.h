// The control centre's settings pages, which differ per desktop generation.
//
// The generation is the first of the flags is_k31, is_k34, is_k36 that is
// set. K31 and K34 pages go through send() with text arguments; K36 pages
// through send_with_signature() with the explicit signature "s":
//
//   page       K31                                  K34                                K36
//   Bluetooth  ShowModule "bluetooth"               ShowPage "bluetooth"               ShowPage "device/bluetooth"
//   Wireless   ShowPage "network", "WirelessPage"   ShowPage "network/WirelessPage"    ShowPage "network/wireless" + device
//   Language   ShowPage "keyboard", "System Language"  ShowPage "keyboard/keyboardLanguage"  ShowPage "system/langAndFormat"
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

/// True when the named desktop ($XDG_CURRENT_DESKTOP) has its settings
/// program on PATH: GNOME's gnome-control-center, KDE's systemsettings.
bool desktop_settings_program_present();

/// Starts the desktop's settings program on `page`, detached ("gnome-
/// control-center bluetooth|wifi|region", "systemsettings kcm_bluetooth|
/// kcm_networkmanagement|kcm_regionandlang"). False, starting nothing,
/// when there is none; a program that cannot start raises its errno form.
bool open_desktop_settings_page(ControlCenterPage page);

}  // namespace qelo
