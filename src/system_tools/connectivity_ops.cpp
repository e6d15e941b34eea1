// The connectivity operations: Bluetooth and Wi-Fi on or off, and the
// control centre's Bluetooth and language pages. The radios are switched
// through the Bluetooth and network services; the pages differ per
// generation (control_center_pages.h). Where the K desktop's services are
// absent, BlueZ and NetworkManager switch the radios and the desktop's
// settings program shows the pages (counterparts/), as desktop_route.h
// decides.
#include "core/args.h"
#include "core/operation.h"
#include "desktop/desktop_bus.h"
#include "desktop/desktop_route.h"
#include "desktop/generation.h"
#include "system_tools/control_center_pages.h"
#include "system_tools/control_log.h"
#include "system_tools/counterparts/bluez.h"
#include "system_tools/counterparts/network_manager.h"
#include "system_tools/counterparts/settings_program.h"
#include "system_tools/operations.h"
#include "system_tools/plain_values.h"

namespace qelo {

using desktop::desktop_bus;
using desktop::Route;

namespace {

/// The "Path" member of one adapter or device object of a service's list.
std::string path_of(const Json& element, const char* what) {
  if (element.is_object()) {
    auto path = element.find("Path");
    if (path != element.end() && path->is_string()) return path->get<std::string>();
  }
  throw TypeMismatch(std::string(what) + " without a \"Path\" text: " + to_json_text(element));
}

/// The settings-page tools' counterpart: where the K control centre is
/// absent, opens `page` with the named desktop's settings program and says
/// true; with neither, fails as not offering `what` (fail_not_offered with
/// the tool's `rules`). False where the K control centre is to show it.
bool opened_by_settings_program(ControlCenterPage page, const FailureRules& rules,
                                const std::string& what) {
  const Route route = desktop::choose_route(desktop::NativeMark::service("CTR_CENTER"),
                                            {{Route::SettingsProgram, settings_program_present}});
  if (route == Route::NotOffered) fail_not_offered(rules, what);
  if (route != Route::SettingsProgram) return false;
  open_settings_program_page(page);
  return true;
}

// The desktop's settings page after a radio went on, where the desktop
// has a settings program; the radio is on either way, so a page that does
// not open is only logged.
void open_page_if_offered(ControlCenterPage page) {
  try {
    open_settings_program_page(page);
  } catch (const std::exception& e) {
    control_log().warning(std::string("打开设置页面失败: ") + e.what());
  }
}

// Bluetooth on a standard desktop: every BlueZ adapter's "Powered"; when
// switching off, the devices that are not paired are removed as well.
std::string bluetooth_through_bluez(bool enable) {
  const BluezObjects objects = bluez_objects();
  if (objects.adapters.empty()) {
    fail_logged(ErrorKind::OperationFailed, "蓝牙适配器不存在", "蓝牙适配器列表为空");
  }
  control_log().debug("找到 " + std::to_string(objects.adapters.size()) + " 个蓝牙适配器");
  for (const std::string& adapter : objects.adapters) set_adapter_powered(adapter, enable);
  const std::string text = enable ? "蓝牙已开启" : "蓝牙已关闭";
  if (enable) open_page_if_offered(ControlCenterPage::Bluetooth);
  if (!enable) {
    for (const auto& [adapter, device] : objects.unpaired_devices) {
      remove_bluez_device(adapter, device);
    }
  }
  control_log().info(text);
  return text;
}

// Wi-Fi on a standard desktop: NetworkManager's "WirelessEnabled"; a
// hardware switch that keeps the radio off is said so.
std::string wifi_through_network_manager(bool enable) {
  if (enable && !wireless_hardware_enabled()) {
    fail_logged(ErrorKind::OperationFailed, "无线网卡已被硬件开关关闭");
  }
  set_wireless_enabled(enable);
  if (enable) open_page_if_offered(ControlCenterPage::Wireless);
  const std::string text = enable ? "WiFi已开启" : "WiFi已关闭";
  control_log().info(text);
  return text;
}

}  // namespace

std::string _bluetooth_status(const Json& on, CallContext&) {
  const FailureRules rules{
      {ErrorKind::OperationFailed}, {}, {"设置蓝牙状态时发生错误", "设置蓝牙状态失败"}};
  return guarded(control_log(), rules, [&] {
    control_log().info("尝试设置蓝牙状态: " + value_text(on));
    const bool enable = expect_bool(on, "on");
    const Route route = desktop::choose_route(desktop::NativeMark::service("BLUETOOTH"),
                                              {{Route::Bluez, bluez_present}});
    if (route == Route::NotOffered) fail_not_offered(rules, "蓝牙开关");
    if (route == Route::Bluez) return bluetooth_through_bluez(enable);
    const Json reply = desktop_bus().send("BLUETOOTH", "GetAdapters");
    if (reply_text(reply, "adapter list").empty()) {
      fail_logged(ErrorKind::OperationFailed, "蓝牙适配器不存在", "无法获取蓝牙适配器信息");
    }
    const Json adapters = parse_json_reply(reply, "adapter list");
    if (adapters.empty() && (adapters.is_array() || adapters.is_object())) {
      fail_logged(ErrorKind::OperationFailed, "蓝牙适配器不存在", "蓝牙适配器列表为空");
    }
    if (!adapters.is_array()) {
      throw TypeMismatch("adapter list is not a JSON array: " + to_json_text(adapters));
    }
    control_log().debug("找到 " + std::to_string(adapters.size()) + " 个蓝牙适配器");
    // One at a time: a failure part-way leaves the adapters before it switched.
    for (const Json& adapter : adapters) {
      desktop_bus().send("BLUETOOTH", "SetAdapterPowered", {path_of(adapter, "adapter"), enable});
    }
    if (enable) {
      open_control_center_page(ControlCenterPage::Bluetooth);
      control_log().info("蓝牙已开启");
      return std::string("蓝牙已开启");
    }
    desktop_bus().send("BLUETOOTH", "ClearUnpairedDevice");
    control_log().info("蓝牙已关闭");
    return std::string("蓝牙已关闭");
  });
}

std::string _get_bluetooth_devices(CallContext&) {
  const FailureRules rules{{}, {}, {"打开设备列表时发生未知错误", "打开设备列表失败"}};
  return guarded(control_log(), rules, [&] {
    if (opened_by_settings_program(ControlCenterPage::Bluetooth, rules, "蓝牙设置页面")) {
      control_log().info("设备列表已打开");
      return std::string("蓝牙设备列表打开成功");
    }
    if (!open_control_center_page(ControlCenterPage::Bluetooth)) {
      throw OperationFailed("不支持的系统版本");
    }
    const desktop::Generation& g = desktop::generation();
    if (!g.is_k31 && !g.is_k34) control_log().info("设备列表已打开");
    return std::string("蓝牙设备列表打开成功");
  });
}

std::string _wifi_status(const Json& on, CallContext&) {
  const FailureRules rules{
      {ErrorKind::OperationFailed}, {}, {"设置WiFi状态时发生错误", "设置WiFi状态失败"}};
  return guarded(control_log(), rules, [&] {
    control_log().info("尝试设置WiFi状态: " + value_text(on));
    const bool enable = expect_bool(on, "on");
    const Route route = desktop::choose_route(desktop::NativeMark::service("NETWORK"),
                                              {{Route::NetworkManager, network_manager_present}});
    if (route == Route::NotOffered) fail_not_offered(rules, "WiFi开关");
    if (route == Route::NetworkManager) return wifi_through_network_manager(enable);
    const Json devices =
        parse_json_reply(desktop_bus().get_property("NETWORK", "Devices"), "Devices");
    auto wireless = devices.is_object() ? devices.find("wireless") : devices.end();
    if (!devices.is_object() || wireless == devices.end()) {
      fail_logged(ErrorKind::OperationFailed, "无线网卡不存在");
    }
    if (!wireless->is_array()) {
      throw TypeMismatch("\"wireless\" is not a JSON array: " + to_json_text(*wireless));
    }
    std::vector<std::string> paths;
    for (const Json& device : *wireless) paths.push_back(path_of(device, "wireless device"));
    if (paths.empty()) fail_logged(ErrorKind::OperationFailed, "无可用的无线设备");
    control_log().debug("找到 " + std::to_string(paths.size()) + " 个无线设备");

    for (const std::string& path : paths) {
      desktop_bus().send("NETWORK", "EnableDevice", {path, enable});
    }
    if (enable) {
      open_control_center_page(ControlCenterPage::Wireless, paths.front());
      control_log().info("WiFi已开启");
      return std::string("WiFi已开启");
    }
    control_log().info("WiFi已关闭");
    return std::string("WiFi已关闭");
  });
}

std::string _do_system_language_setting(CallContext&) {
  const FailureRules rules{
      {ErrorKind::OperationFailed}, {}, {"打开语言设置界面时发生未知错误", "打开语言设置界面失败"}};
  return guarded(control_log(), rules, [&] {
    control_log().info("尝试打开系统语言设置界面");
    if (opened_by_settings_program(ControlCenterPage::Language, rules, "语言设置页面")) {
      control_log().info("成功打开语言设置界面");
      return std::string("语言设置界面已打开，请在此界面中进行设置");
    }
    if (!open_control_center_page(ControlCenterPage::Language)) {
      fail_logged(ErrorKind::OperationFailed, "不支持的系统版本");
    }
    control_log().info("成功打开语言设置界面");
    return std::string("语言设置界面已打开，请在此界面中进行设置");
  });
}

}  // namespace qelo
