#include "service_behaviour.h"

#include <gtest/gtest.h>

#include "controls.h"

namespace qelo::standin {
namespace {

std::string refusal(DesktopState& s, const char* role, const char* member, Json args) {
  try {
    call_method(s, role, member, args);
  } catch (const dbus::MethodError& e) {
    return e.name();
  }
  return "";
}

TEST(StandinBehaviour, RefusesWhatARealServiceWould) {
  DesktopState s = initial_state("34");
  const DesktopState before = s;
  struct Case {
    const char* role;
    const char* member;
    Json args;
  } cases[] = {
      {"DISPLAY", "SwitchMode", {4, "eDP-1"}},
      {"DISPLAY", "SwitchMode", {3, "VGA-9"}},
      {"DISPLAY", "SetAndSaveBrightness", {"VGA-9", 0.5}},
      {"DISPLAY", "SetAndSaveBrightness", {"eDP-1", -0.1}},
      {"DISPLAY", "SetMethodAdjustCCT", {3}},
      {"APPEARANCE", "Set", {"bogus", "x"}},
      {"APPEARANCE", "SetMonitorBackground", {"eDP-1", ""}},
      {"POWER", "SetMode", {"turbo"}},
      {"BLUETOOTH", "SetAdapterPowered", {"/org/bluez/hci9", true}},
      {"NETWORK", "EnableDevice", {"/nowhere", true}},
      {"CALENDAR", "invoke", {"CREATE", "{\"Title\": \"x\"}"}},
      {"CALENDAR", "invoke", {"DELETE", "{}"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(refusal(s, c.role, c.member, c.args), dbus::kInvalidArgs)
        << c.role << "." << c.member;
  EXPECT_EQ(refusal(s, "DISPLAY", "Nope", Json::array()),
            "org.freedesktop.DBus.Error.UnknownMethod");
  EXPECT_EQ(state_to_json(s), state_to_json(before));
  EXPECT_THROW(put_property(s, "DOCK", "DisplayMode", 5), dbus::MethodError);
  EXPECT_THROW(put_property(s, "APPEARANCE", "FontSize", 0.0), dbus::MethodError);
}

TEST(StandinBehaviour, WallpapersThemesAndDisplay) {
  DesktopState s = initial_state("34");
  Json list =
      Json::parse(call_method(s, "APPEARANCE", "List", {"background"})[0].get<std::string>());
  ASSERT_EQ(list.size(), 4u);
  call_method(s, "APPEARANCE", "SetMonitorBackground", {"eDP-1", list[2]["Id"]});
  EXPECT_EQ(call_method(s, "WM", "GetCurrentWorkspaceBackgroundForMonitor", {"eDP-1"}),
            Json::array({list[2]["Id"]}));
  EXPECT_EQ(call_method(s, "WM", "GetCurrentWorkspaceBackgroundForMonitor", {""}),
            Json::array({""}));
  call_method(s, "APPEARANCE", "Set", {"GlobalTheme", "tarvik.dark"});
  EXPECT_EQ(get_property(s, "APPEARANCE", "GlobalTheme"), "tarvik.dark");
  call_method(s, "DISPLAY", "SwitchMode", {3, "HDMI-1"});
  EXPECT_EQ(get_property(s, "DISPLAY", "Primary"), "HDMI-1");
  EXPECT_EQ(get_property(s, "DISPLAY", "Brightness"), (Json{{"eDP-1", 0.8}, {"HDMI-1", 0.65}}));
}

TEST(StandinBehaviour, PlayerCalendarAndRadios) {
  DesktopState s = initial_state("36");
  call_method(s, "MUSIC", "Previous", Json::array());
  EXPECT_EQ(s.track, 2);  // wraps to the last track
  call_method(s, "MUSIC", "Seek", {5000000});
  EXPECT_EQ(s.position_us, 5000000);
  call_method(s, "MUSIC", "Seek", {-9000000});
  EXPECT_EQ(s.position_us, 0);
  call_method(s, "MUSIC", "Seek", {400000000});  // past the end: the next track
  EXPECT_EQ(s.track, 0);

  std::string event =
      R"({"Title": "\u5468\u4f1a", "Description": "Qelo Ai \u5468\u4f1a", "AllDay": false, )"
      R"("Type": 1, "Start": "2025-06-01T09:00:00", "End": "2025-06-01T10:00:00", "Remind": "15"})";
  EXPECT_EQ(call_method(s, "CALENDAR", "invoke", {"CREATE", event}), Json::array({"1"}));
  EXPECT_EQ(s.events.at(0).data["Title"], "周会");
  std::string all = call_method(s, "CALENDAR", "invoke", {"QUERY", ""})[0];
  EXPECT_NE(all.find(R"("Title": "\u5468\u4f1a")"), std::string::npos);

  call_method(s, "BLUETOOTH", "ClearUnpairedDevice", Json::array());
  ASSERT_EQ(s.bluetooth_devices.size(), 1u);
  EXPECT_TRUE(s.bluetooth_devices[0].paired);
  call_method(s, "NETWORK", "EnableDevice", {"/org/freedesktop/NetworkManager/Devices/3", false});
  Json devices = Json::parse(get_property(s, "NETWORK", "Devices").get<std::string>());
  EXPECT_EQ(devices["wireless"][0]["Enabled"], false);
  put_property(s, "NETWORK", "Devices", R"({"wired": []})");
  EXPECT_TRUE(s.wireless.empty());
}

TEST(StandinState, PatchThatDoesNotFitLeavesTheStateAlone) {
  DesktopState s = initial_state("34");
  patch_state(s, {{"power_mode", "performance"}, {"monitors", {{{"name", "DP-1"}}}}});
  EXPECT_EQ(s.power_mode, "performance");
  ASSERT_EQ(s.monitors.size(), 1u);
  EXPECT_EQ(s.monitors[0].brightness, 1.0);  // a member left out takes its default
  Json before = state_to_json(s);
  EXPECT_THROW(patch_state(s, {{"monitors", 5}}), std::invalid_argument);
  EXPECT_EQ(state_to_json(s), before);
}

TEST(StandinControls, MostSpecificOverrideWins) {
  Controls c;
  c.set("APPEARANCE", "*", {Override::Kind::Hang, {}, "", ""});
  c.set("APPEARANCE", "FontSize", {Override::Kind::Fail, {}, "a.B", "both"});
  c.set("APPEARANCE", "Get:FontSize", {Override::Kind::Reply, {{"s", "x"}}, "", ""});
  EXPECT_EQ(c.find("APPEARANCE", {"Get:FontSize", "FontSize"})->kind, Override::Kind::Reply);
  EXPECT_EQ(c.find("APPEARANCE", {"Set:FontSize", "FontSize"})->kind, Override::Kind::Fail);
  EXPECT_EQ(c.find("APPEARANCE", {"List"})->kind, Override::Kind::Hang);
  EXPECT_EQ(c.find("APPEARANCE", {"Introspect"}), nullptr);
  EXPECT_EQ(c.find("DISPLAY", {"List"}), nullptr);
  c.clear("*", "FontSize");
  EXPECT_EQ(c.find("APPEARANCE", {"Set:FontSize", "FontSize"})->kind, Override::Kind::Hang);
  c.clear("APPEARANCE", "*");
  EXPECT_EQ(c.find("APPEARANCE", {"List"}), nullptr);
}

}  // namespace
}  // namespace qelo::standin
