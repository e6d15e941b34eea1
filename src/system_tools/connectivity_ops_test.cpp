/*
 * Tests the Bluetooth, Wi-Fi, device-list and language-page operations against a recording desktop
 * bus, checking both each outcome and the exact sequence of bus calls. A test scripts service
 * answers with bus.reply or bus.fail, clears bus.calls so that only the operation under test is
 * recorded, and compares calls() with the expected lines. Where a generation matters, use_version
 * picks it first. kPages gives, for each version text, the control-centre request each page sends,
 * or empty text where no page is opened, so one loop covers every generation. The failure tests
 * feed malformed adapter and device lists and check the wrapped message and how far the operation
 * got before stopping.
 */
#include <gtest/gtest.h>

#include "system_tools/desktop_op_test.h"
#include "system_tools/operations.h"

namespace qelo {
namespace {

using Lines = std::vector<std::string>;
// Error name given to bus.fail in PageFailuresAreWrapped; the expected cause is this name followed
// by ": gone".
const char kUnknown[] = "org.freedesktop.DBus.Error.ServiceUnknown";
// Two adapters, so the expected calls show one SetAdapterPowered per adapter, in list order.
const char kTwoAdapters[] = R"([{"Path": "/org/bluez/hci0"}, {"Path": "/org/bluez/hci1"}])";
// One wired and two wireless devices: only /3 and /4 are expected to get EnableDevice, which shows
// wired entries are left alone.
const char kTwoWireless[] =
    R"({"wired": [{"Path": "/d/Devices/1"}], "wireless": [{"Path": "/d/Devices/3"}, {"Path": "/d/Devices/4"}]})";

// Each helper runs one operation through DesktopOpTest::run with the CallContext it supplies;
// taking Json lets a test pass a non-boolean such as "on" to reach the type check.
class ConnectivityTest : public DesktopOpTest {
 protected:
  Outcome bluetooth(const Json& on) {
    return run([&](CallContext& c) { return _bluetooth_status(on, c); });
  }
  Outcome wifi(const Json& on) {
    return run([&](CallContext& c) { return _wifi_status(on, c); });
  }
  Outcome devices_page() {
    return run([](CallContext& c) { return _get_bluetooth_devices(c); });
  }
  Outcome language_page() {
    return run([](CallContext& c) { return _do_system_language_setting(c); });
  }
};

// The control-centre page of each generation; "" when none is opened.
struct PageCase {
  // The version text given to use_version; rows whose pages are all empty expect the
  // unsupported-version failure.
  const char* version;
  const char* bluetooth;
  const char* wireless;
  const char* language;
};

// "31.34" expects the same requests as "31", and "34.36" the same as "34.1", so the version text
// picks the generation. The K36 wireless page ends in "3" because the first wireless device is
// /d/Devices/3.
const PageCase kPages[] = {
    {"31", R"(send CTR_CENTER.ShowModule ["bluetooth"])",
     R"(send CTR_CENTER.ShowPage ["network", "WirelessPage"])",
     R"(send CTR_CENTER.ShowPage ["keyboard", "System Language"])"},
    {"31.34", R"(send CTR_CENTER.ShowModule ["bluetooth"])",
     R"(send CTR_CENTER.ShowPage ["network", "WirelessPage"])",
     R"(send CTR_CENTER.ShowPage ["keyboard", "System Language"])"},
    {"34.1", R"(send CTR_CENTER.ShowPage ["bluetooth"])",
     R"(send CTR_CENTER.ShowPage ["network/WirelessPage"])",
     R"(send CTR_CENTER.ShowPage ["keyboard/keyboardLanguage"])"},
    {"34.36", R"(send CTR_CENTER.ShowPage ["bluetooth"])",
     R"(send CTR_CENTER.ShowPage ["network/WirelessPage"])",
     R"(send CTR_CENTER.ShowPage ["keyboard/keyboardLanguage"])"},
    {"36", R"(send_with_signature(s) CTR_CENTER.ShowPage ["device/bluetooth"])",
     R"(send_with_signature(s) CTR_CENTER.ShowPage ["network/wireless3"])",
     R"(send_with_signature(s) CTR_CENTER.ShowPage ["system/langAndFormat"])"},
    {"", "", "", ""},
    {"20.1", "", "", ""},
};

// Appends the page line only when it is non-empty, so rows without a generation expect the
// switching calls alone.
Lines with(Lines lines, const char* page) {
  if (*page) lines.push_back(page);
  return lines;
}

// Switching on powers every adapter or enables every wireless device, and only then opens the
// generation's page.
TEST_F(ConnectivityTest, SwitchingOnOpensThePageOfTheGeneration) {
  for (const PageCase& p : kPages) {
    use_version(p.version);
    bus.reply("BLUETOOTH", "GetAdapters", kTwoAdapters);
    bus.reply("NETWORK", "Devices", kTwoWireless);

    // Cleared after the replies are scripted, so the comparison starts at this operation's first
    // call.
    bus.calls.clear();
    EXPECT_EQ(bluetooth(true), Outcome::success("蓝牙已开启")) << p.version;
    EXPECT_EQ(calls(), with({"send BLUETOOTH.GetAdapters",
                             R"(send BLUETOOTH.SetAdapterPowered ["/org/bluez/hci0", true])",
                             R"(send BLUETOOTH.SetAdapterPowered ["/org/bluez/hci1", true])"},
                            p.bluetooth))
        << p.version;

    // A second clear keeps Bluetooth's calls out of the Wi-Fi comparison.
    bus.calls.clear();
    EXPECT_EQ(wifi(true), Outcome::success("WiFi已开启")) << p.version;
    EXPECT_EQ(calls(),
              with({"get NETWORK.Devices", R"(send NETWORK.EnableDevice ["/d/Devices/3", true])",
                    R"(send NETWORK.EnableDevice ["/d/Devices/4", true])"},
                   p.wireless))
        << p.version;
  }
}

// On a known generation, each page sends exactly one request, and the device list opens the
// Bluetooth page; otherwise both operations fail before any bus call.
TEST_F(ConnectivityTest, PagesOfTheGeneration) {
  for (const PageCase& p : kPages) {
    use_version(p.version);
    bus.calls.clear();
    // The language entry is empty in exactly the rows without a generation.
    if (*p.language) {
      EXPECT_EQ(language_page(), Outcome::success("语言设置界面已打开，请在此界面中进行设置"));
      EXPECT_EQ(devices_page(), Outcome::success("蓝牙设备列表打开成功"));
      EXPECT_EQ(calls(), (Lines{p.language, p.bluetooth})) << p.version;
    } else {
      EXPECT_EQ(language_page(), Outcome::failure(ErrorKind::OperationFailed, "不支持的系统版本"));
      EXPECT_EQ(devices_page(),
                Outcome::failure(ErrorKind::OperationFailed, "打开设备列表失败: 不支持的系统版本"));
      EXPECT_TRUE(calls().empty()) << p.version;
    }
  }
}

// Switching off opens no page on any generation; Bluetooth off also sends ClearUnpairedDevice
// after both adapters are powered down.
TEST_F(ConnectivityTest, SwitchingOffOpensNoPage) {
  for (const PageCase& p : kPages) {
    use_version(p.version);
    bus.reply("BLUETOOTH", "GetAdapters", kTwoAdapters);
    bus.reply("NETWORK", "Devices", kTwoWireless);
    bus.calls.clear();
    EXPECT_EQ(bluetooth(false), Outcome::success("蓝牙已关闭"));
    EXPECT_EQ(wifi(false), Outcome::success("WiFi已关闭"));
    EXPECT_EQ(calls(), (Lines{"send BLUETOOTH.GetAdapters",
                              R"(send BLUETOOTH.SetAdapterPowered ["/org/bluez/hci0", false])",
                              R"(send BLUETOOTH.SetAdapterPowered ["/org/bluez/hci1", false])",
                              "send BLUETOOTH.ClearUnpairedDevice", "get NETWORK.Devices",
                              R"(send NETWORK.EnableDevice ["/d/Devices/3", false])",
                              R"(send NETWORK.EnableDevice ["/d/Devices/4", false])"}))
        << p.version;
  }
}

// The calls column counts bus calls. A count of 1 means only GetAdapters was sent; the fourth case
// has 2 because /a was powered before the entry without a Path was reached.
TEST_F(ConnectivityTest, BluetoothFailures) {
  const struct {
    Json adapters;
    Outcome outcome;
    size_t calls;
  } cases[] = {
      {"", Outcome::failure(ErrorKind::OperationFailed, "蓝牙适配器不存在"), 1},
      {nullptr, Outcome::failure(ErrorKind::OperationFailed, "蓝牙适配器不存在"), 1},
      {"[]", Outcome::failure(ErrorKind::OperationFailed, "蓝牙适配器不存在"), 1},
      {"[{\"Path\": \"/a\"}, {\"Name\": \"b\"}]",  // the first is switched before the fault
       Outcome::failure(ErrorKind::OperationFailed,
                        "设置蓝牙状态失败: adapter without a \"Path\" text: {\"Name\": \"b\"}"),
       2},
      {"nope",
       Outcome::failure(ErrorKind::OperationFailed,
                        "设置蓝牙状态失败: adapter list is not JSON: syntax error at byte 2"),
       1},
      {R"({"Path": "/a"})",
       Outcome::failure(ErrorKind::OperationFailed,
                        "设置蓝牙状态失败: adapter list is not a JSON array: {\"Path\": \"/a\"}"),
       1},
  };
  for (const auto& c : cases) {
    bus.calls.clear();
    bus.reply("BLUETOOTH", "GetAdapters", c.adapters);
    EXPECT_EQ(bluetooth(true), c.outcome) << c.adapters;
    EXPECT_EQ(bus.calls.size(), c.calls) << c.adapters;
  }
  bus.calls.clear();
  // A string for the on argument is refused before any service is called.
  EXPECT_EQ(bluetooth("on"),
            Outcome::failure(ErrorKind::OperationFailed,
                             "设置蓝牙状态失败: on must be a boolean, not string"));
  EXPECT_TRUE(bus.calls.empty()) << "no service is called";

  // The empty reply and "[]" give the same outcome but log different stderr lines, checked here in
  // order.
  testing::internal::CaptureStderr();
  bus.reply("BLUETOOTH", "GetAdapters", "");
  bluetooth(true);
  bus.reply("BLUETOOTH", "GetAdapters", "[]");
  bluetooth(true);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "无法获取蓝牙适配器信息\n蓝牙适配器列表为空\n");
}

// Every case stops right after reading Devices. Unlike Bluetooth, the whole list is checked before
// any device is switched, so even the missing Path makes no EnableDevice call.
TEST_F(ConnectivityTest, WifiFailures) {
  const struct {
    Json devices;
    Outcome outcome;
  } cases[] = {
      {R"({"wired": []})", Outcome::failure(ErrorKind::OperationFailed, "无线网卡不存在")},
      {"[]", Outcome::failure(ErrorKind::OperationFailed, "无线网卡不存在")},
      {R"({"wireless": []})", Outcome::failure(ErrorKind::OperationFailed, "无可用的无线设备")},
      {R"({"wireless": [{"Path": "/a"}, {}]})",  // checked before any device is switched
       Outcome::failure(ErrorKind::OperationFailed,
                        "设置WiFi状态失败: wireless device without a \"Path\" text: {}")},
      {R"({"wireless": null})",
       Outcome::failure(ErrorKind::OperationFailed,
                        "设置WiFi状态失败: \"wireless\" is not a JSON array: null")},
      {"{", Outcome::failure(ErrorKind::OperationFailed,
                             "设置WiFi状态失败: Devices is not JSON: syntax error at byte 2")},
  };
  for (const auto& c : cases) {
    bus.calls.clear();
    bus.reply("NETWORK", "Devices", c.devices);
    EXPECT_EQ(wifi(true), c.outcome) << c.devices;
    EXPECT_EQ(calls(), Lines{"get NETWORK.Devices"}) << c.devices;
  }
}

// With ShowPage failing, all four operations report the bus error name and text after their own
// prefix; Bluetooth and Wi-Fi fail through the page even though their switching calls got answers.
TEST_F(ConnectivityTest, PageFailuresAreWrapped) {
  use_version("36");
  bus.fail("CTR_CENTER", "ShowPage", kUnknown, "gone");
  const std::string cause = std::string(kUnknown) + ": gone";
  EXPECT_EQ(language_page(),
            Outcome::failure(ErrorKind::OperationFailed, "打开语言设置界面失败: " + cause));
  EXPECT_EQ(devices_page(),
            Outcome::failure(ErrorKind::OperationFailed, "打开设备列表失败: " + cause));
  bus.reply("BLUETOOTH", "GetAdapters", kTwoAdapters);
  EXPECT_EQ(bluetooth(true),
            Outcome::failure(ErrorKind::OperationFailed, "设置蓝牙状态失败: " + cause));
  bus.reply("NETWORK", "Devices", kTwoWireless);
  EXPECT_EQ(wifi(true), Outcome::failure(ErrorKind::OperationFailed, "设置WiFi状态失败: " + cause));
}

}  // namespace
}  // namespace qelo
