#include "system_tools/system_tools_module.h"

#include <gtest/gtest.h>

#include "core/tool_registry.h"
#include "system_tools/desktop_op_test.h"

namespace qelo {
namespace {

using Lines = std::vector<std::string>;

class SystemModuleTest : public DesktopOpTest {
 protected:
  Outcome call(const std::string& name, const char* arguments) {
    return run(
        [&](CallContext& c) { return tools.call_tool(name, Json::parse(arguments), c).text; });
  }
  ToolRegistry tools = [] {
    ToolRegistry registry;
    registry.register_module(system_tools());
    return registry;
  }();
};

TEST_F(SystemModuleTest, CatalogueOrderAndRequiredKeys) {
  const Lines names = {
      "launch_app",
      "send_mail",
      "create_schedule",
      "switch_wallpaper",
      "dock_mode_switch",
      "no_disturb",
      "system_theme_switch",
      "get_system_memory",
      "system_font_size",
      "get_installed_apps",
      "bluetooth_status",
      "get_bluetooth_devices",
      "wifi_status",
      "display_mode",
      "switch_screen",
      "do_system_language_setting",
      "performance_mode_switch",
      "open_shutdown_front",
      "desktop_organize",
      "display_eyes_protection",
      "adjust_display_brightness",
      "music_control",
  };
  const std::vector<ToolEntry> entries = system_tools();
  Lines listed;
  for (const ToolEntry& entry : entries) listed.push_back(entry.tool.name);
  EXPECT_EQ(listed, names);

  auto schema = [&](const char* name) {
    for (const ToolEntry& entry : entries) {
      if (entry.tool.name == name) return entry.tool.input_schema;
    }
    return Json();
  };
  EXPECT_EQ(schema("send_mail")["required"], Json::array({"to"}));
  EXPECT_EQ(schema("create_schedule")["required"],
            Json::array({"start_time", "end_time", "title"}));
  EXPECT_EQ(schema("adjust_display_brightness")["required"],
            Json::array({"brightness", "adjustment"}));
  EXPECT_EQ(schema("performance_mode_switch")["required"], Json::array({"mode", "is_open"}));
  for (const char* optional_only : {"switch_wallpaper", "system_font_size"}) {
    EXPECT_FALSE(schema(optional_only).contains("required")) << optional_only;
    EXPECT_EQ(schema(optional_only)["properties"].size(), 1u);
  }
  for (const char* no_args : {"get_system_memory", "switch_screen", "get_bluetooth_devices"}) {
    EXPECT_EQ(schema(no_args), Json::parse(R"({"type": "object", "properties": {}})")) << no_args;
  }
  EXPECT_EQ(
      to_json_text(schema("send_mail")["properties"]["to"]),
      R"({"type": "string", "description": "收件人 邮件地址，多个地址用逗号分隔。示例：user1@example.com,user2@example.com"})");
}

TEST_F(SystemModuleTest, DefaultsOfOptionalArguments) {
  bus.reply("DISPLAY", "Primary", "eDP-1");
  bus.reply("DISPLAY", "Brightness", Json{{"eDP-1", 0.5}});
  // adjustment 1 without brightness: relative, the value ignored.
  EXPECT_EQ(call("adjust_display_brightness", R"({"adjustment": 1})"),
            Outcome::success("成功设置亮度为: 60%"));
  // Neither: brightness -1, adjustment 0, which fails the range after Primary.
  bus.calls.clear();
  EXPECT_EQ(call("adjust_display_brightness", "{}"),
            Outcome::failure(ErrorKind::InvalidArgument, "亮度值必须在0-100之间"));
  EXPECT_EQ(calls(), Lines{"get DISPLAY.Primary"});

  bus.reply("APPEARANCE", "FontSize", 9.0);
  EXPECT_EQ(call("system_font_size", "{}"), Outcome::success("当前系统字体大小为: 12"));

  bus.reply("APPEARANCE", "List", R"([{"Id": "a"}, {"Id": "b"}])");
  bus.reply("WM", "GetCurrentWorkspaceBackgroundForMonitor", "a");
  EXPECT_EQ(call("switch_wallpaper", R"({"unused": 1})"), Outcome::success("成功切换壁纸"));
}

TEST_F(SystemModuleTest, MissingRequiredArgumentCallsNothing) {
  const std::pair<const char*, const char*> cases[] = {
      {"dock_mode_switch", "'mode'"}, {"system_theme_switch", "'theme'"},
      {"display_mode", "'mode'"},     {"display_eyes_protection", "'on'"},
      {"bluetooth_status", "'on'"},   {"wifi_status", "'on'"},
  };
  for (auto [tool, message] : cases) {
    EXPECT_EQ(call(tool, R"({"on_": true, "Mode": 1})"),
              Outcome::failure(ErrorKind::Unexpected, message));
  }
  EXPECT_TRUE(bus.calls.empty());
  EXPECT_EQ(call("nope", "{}"), Outcome::failure(ErrorKind::InvalidArgument, "未知工具: nope"));
}

// Every desktop call fails as an absent service does.
class AbsentDesktop : public desktop::DesktopBus {
 public:
  AbsentDesktop() { desktop::install_desktop_bus(this); }
  ~AbsentDesktop() override { desktop::install_desktop_bus(nullptr); }
  [[noreturn]] static void absent() {
    throw ServiceCallFailed("org.freedesktop.DBus.Error.ServiceUnknown: not provided");
  }
  Json send(const std::string&, const std::string&, const std::vector<Json>&,
            dbus::BusType) override {
    absent();
  }
  Json send_with_signature(const std::string&, const std::string&, const std::string&,
                           const std::vector<Json>&, dbus::BusType) override {
    absent();
  }
  Json get_property(const std::string&, const std::string&, dbus::BusType) override { absent(); }
  void set_property(const std::string&, const std::string&, const Json&, dbus::BusType) override {
    absent();
  }
  bool launch_app(const std::string&) override { return false; }
};

TEST_F(SystemModuleTest, ServiceFailuresNeverReachTheAssistantAsSuch) {
  const std::string cause = "org.freedesktop.DBus.Error.ServiceUnknown: not provided";
  const std::tuple<const char*, const char*, std::string> cases[] = {
      {"switch_wallpaper", "{}", "切换壁纸失败: " + cause},
      {"system_theme_switch", R"({"theme": 1})", "切换系统主题失败: " + cause},
      {"system_font_size", R"({"size": 0})", "获取字体大小失败"},
      {"system_font_size", R"({"size": 12})", "设置字体大小失败"},
      {"dock_mode_switch", R"({"mode": 1})", "切换dock模式失败: " + cause},
      {"display_mode", R"({"mode": "Copy"})", "设置显示模式失败: " + cause},
      {"switch_screen", "{}", "切换屏幕失败: " + cause},
      {"display_eyes_protection", R"({"on": true})", "配置护眼模式失败: " + cause},
      {"adjust_display_brightness", R"({"brightness": 50, "adjustment": 0})",
       "调整显示器亮度失败: " + cause},
      {"bluetooth_status", R"({"on": true})", "设置蓝牙状态失败: " + cause},
      {"get_bluetooth_devices", "{}", "打开设备列表失败: " + cause},
      {"wifi_status", R"({"on": false})", "设置WiFi状态失败: " + cause},
      {"do_system_language_setting", "{}", "打开语言设置界面失败: " + cause},
  };
  AbsentDesktop absent;
  for (const char* version : {"31", "34", "36"}) {
    use_version(version);
    for (const auto& [tool, arguments, message] : cases) {
      EXPECT_EQ(call(tool, arguments), Outcome::failure(ErrorKind::OperationFailed, message))
          << version << " " << tool;
    }
  }
}

}  // namespace
}  // namespace qelo
