#include "system_tools/system_tools_module.h"

#include "core/args.h"
#include "system_tools/operations.h"

namespace qelo {
namespace {

#define QELO_MAIL_EXAMPLE "user1@example.com,user2@example.com"

// A handler for an operation that takes no argument.
template <class Op>
ToolHandler without_args(Op op) {
  return [op](const Json&, CallContext& context) { return op(context); };
}

// The JSON of get_installed_apps's text: display name and desktop file.
Json installed_apps_schema() {
  return Json::parse(R"json({
    "type": "array",
    "items": {
      "type": "object",
      "properties": {
        "name": {"type": "string", "description": "应用名称"},
        "app": {"type": "string", "description": "desktop文件名，供launch_app使用"}
      },
      "required": ["name", "app"]
    }
  })json");
}

// The JSON of get_system_memory's text: every value a ready-to-read text.
Json system_report_schema() {
  return Json::parse(R"json({
    "type": "object",
    "properties": {
      "CPU": {
        "type": "object",
        "properties": {
          "型号": {"type": "string"}, "核心数": {"type": "string"},
          "使用率": {"type": "string"}, "频率": {"type": "string"}
        },
        "required": ["型号", "核心数", "使用率", "频率"]
      },
      "内存": {
        "type": "object",
        "properties": {
          "总内存": {"type": "string"}, "已使用": {"type": "string"}, "可用内存": {"type": "string"}
        },
        "required": ["总内存", "已使用", "可用内存"]
      },
      "硬盘": {
        "type": "object",
        "description": "系统盘和数据盘，各有总容量、已使用和剩余空间",
        "propertyNames": {"enum": ["系统盘", "数据盘"]},
        "additionalProperties": {
          "type": "object",
          "properties": {
            "总容量": {"type": "string"}, "已使用": {"type": "string"}, "剩余空间": {"type": "string"}
          },
          "required": ["总容量", "已使用", "剩余空间"]
        }
      },
      "网络": {
        "type": "array",
        "items": {
          "type": "object",
          "properties": {
            "接口类型": {"type": "string"}, "IP地址": {"type": "string"}, "状态": {"type": "string"}
          },
          "required": ["接口类型", "IP地址", "状态"]
        }
      }
    },
    "required": ["CPU", "内存", "硬盘", "网络"]
  })json");
}

}  // namespace

std::vector<ToolEntry> system_tools() {
  std::vector<ToolEntry> entries{
      {make_tool(
           "launch_app",
           "打开、启动、运行某个应用。需要先使用get_installed_apps获取已安装应用的app启动文件",
           {{"app_name", "string", "应用的desktop文件名(如app.desktop)或完整路径", true}}),
       with_required_arg("app_name", _launch_app),
       {"启动应用", kActsAnew}},
      {make_tool(
           "send_mail", "发送邮件",
           {{"subject", "string", "邮件主题", false},
            {"content", "string", "邮件正文", false},
            {"to", "string", "收件人 邮件地址，多个地址用逗号分隔。示例：" QELO_MAIL_EXAMPLE, true},
            {"cc", "string", "抄送人 邮件地址，多个地址用逗号分隔。示例：" QELO_MAIL_EXAMPLE,
             false},
            {"bcc", "string", "密送人 邮件地址，多个地址用逗号分隔。示例：" QELO_MAIL_EXAMPLE,
             false}}),
       [](const Json& a, CallContext& context) {
         MailRecord mail{optional_arg(a, "to", ""), optional_arg(a, "subject", ""),
                         optional_arg(a, "content", ""), optional_arg(a, "cc", ""),
                         optional_arg(a, "bcc", "")};
         return _send_mail(mail, context);
       },
       {"撰写邮件", kActsAnew}},
      {make_tool("create_schedule", "创建日程",
                 {{"start_time", "string", "开始时间（必填，格式：yyyy-MM-ddThh:mm:ss）", true},
                  {"end_time", "string", "结束时间（必填，格式：yyyy-MM-ddThh:mm:ss）", true},
                  {"title", "string", "日程标题", true}}),
       [](const Json& a, CallContext& context) {
         ScheduleRecord schedule{optional_arg(a, "start_time", ""), optional_arg(a, "end_time", ""),
                                 optional_arg(a, "title", "")};
         return _create_schedule(schedule, context);
       },
       {"创建日程", kActsAnew}},
      {make_tool("switch_wallpaper", "切换到壁纸列表中的下一个壁纸或使用特定壁纸",
                 {{"file_url", "string", "要直接使用的壁纸文件路径（可选）", false}}),
       [](const Json& a, CallContext& context) {
         std::optional<Json> file_url;
         if (auto it = a.find("file_url"); it != a.end()) file_url = *it;
         return _switch_wallpaper(file_url, context);
       },
       {"切换壁纸", kActsAnew}},
      {make_tool(
           "dock_mode_switch", "切换任务栏显示模式",
           {{"mode", "integer", "要切换到的任务栏显示模式（0表示时尚模式，1表示高效模式）", true}}),
       with_required_arg("mode", _switch_dock_mode),
       {"切换任务栏模式", kSetsValue}},
      {make_tool("no_disturb", "启用或禁用勿扰模式",
                 {{"state", "boolean", "True启用勿扰模式，False禁用勿扰模式", true}}),
       with_required_arg("state", _set_do_not_disturb),
       {"开关勿扰模式", kSetsValue}},
      {make_tool("system_theme_switch", "切换系统主题",
                 {{"theme", "integer", "要切换到的主题（0表示浅色，1表示深色，2表示自动）", true}}),
       with_required_arg("theme", _switch_system_theme),
       {"切换系统主题", kSetsValue}},
      {make_tool("get_system_memory", "获取系统的CPU型号、内存大小和硬盘信息", {}),
       without_args(_get_system_memory),
       {"查看硬件信息", kReadsOnly, system_report_schema()}},
      {make_tool("system_font_size", "获取或设置系统字体大小",
                 {{"size", "number",
                   "要设置的字体大小（如果 > 0，必须在11-20之间），或0查询当前大小", false}}),
       [](const Json& a, CallContext& context) {
         return _get_system_font_size(optional_arg(a, "size", 0), context);
       },
       {"查看或设置字体大小", kSetsValue}},
      {make_tool("get_installed_apps",
                 "获取所有已安装应用程序的列表。主要用于K31系统获取desktop文件列表", {}),
       without_args(_get_installed_apps),
       {"列出已安装应用", kReadsOnly, installed_apps_schema()}},
      {make_tool("bluetooth_status", "设置蓝牙状态",
                 {{"on", "boolean", "True启用蓝牙，False禁用蓝牙", true}}),
       with_required_arg("on", _bluetooth_status),
       {"开关蓝牙", kSetsValue}},
      {make_tool("get_bluetooth_devices",
                 "获取无线或蓝牙设备列表，如无线鼠标、键盘、耳机、麦克风、音响等；查看当前连接的是"
                 "哪个蓝牙设备",
                 {}),
       without_args(_get_bluetooth_devices),
       {"打开蓝牙设备页", kSetsValue}},
      {make_tool("wifi_status", "设置WiFi状态",
                 {{"on", "boolean", "True启用WiFi，False禁用WiFi", true}}),
       with_required_arg("on", _wifi_status),
       {"开关WiFi", kSetsValue}},
      {make_tool("display_mode", "设置显示模式",
                 {{"mode", "string", "要设置的显示模式（Copy、Extend）", true}}),
       with_required_arg("mode", _display_mode),
       {"设置多屏显示模式", kSetsValue}},
      {make_tool("switch_screen", "切换主显示屏幕", {}),
       without_args(_switch_screen),
       {"切换主屏幕", kActsAnew}},
      {make_tool("do_system_language_setting", "进行系统语言设置", {}),
       without_args(_do_system_language_setting),
       {"打开语言设置", kSetsValue}},
      {make_tool("performance_mode_switch", "切换性能模式",
                 {{"mode", "string", "要设置的性能模式（performance、balance、powersave）", true},
                  {"is_open", "boolean", "True启用性能模式，False禁用性能模式", true}}),
       [](const Json& a, CallContext& context) {
         const Json& mode = required_arg(a, "mode");
         const Json& is_open = required_arg(a, "is_open");
         return _performance_mode_switch(mode, is_open, context);
       },
       {"切换性能模式", kSetsValue}},
      {make_tool("open_shutdown_front",
                 "打开关机前端。例如：关机、重启、待机、屏幕锁定、注销、睡眠、深度睡眠", {}),
       without_args(_open_shutdown_front),
       {"打开关机界面", kSetsValue}},
      {make_tool("desktop_organize", "启用或禁用桌面自动整理",
                 {{"state", "boolean", "True启用，False禁用", true}}),
       with_required_arg("state", _desktop_organize),
       {"开关桌面自动整理", kChangesLasting}},
      {make_tool("display_eyes_protection", "开启或关闭护眼模式",
                 {{"on", "boolean", "True启用护眼模式，False禁用护眼模式", true}}),
       with_required_arg("on", _display_eyes_protection),
       {"开关护眼模式", kSetsValue}},
      {make_tool(
           "adjust_display_brightness", "绝对或相对调整显示亮度",
           {{"brightness", "integer", "当adjustment=0时的绝对亮度值（0-100）", true},
            {"adjustment", "integer", "0表示绝对值，1表示增加，-1表示减少亮度，默认为0", true}}),
       [](const Json& a, CallContext& context) {
         return _adjust_display_brightness(optional_arg(a, "brightness", -1),
                                           optional_arg(a, "adjustment", 0), context);
       },
       {"调节屏幕亮度", kActsAnew}},
      {make_tool("music_control", "控制音乐播放。播放音乐、暂停、上一曲、下一曲、快进、快退",
                 {{"action", "string", "要执行的操作：play、pause、next、previous、seek", true},
                  {"offset", "integer",
                   "快进快退的偏移量（秒），用于seek操作。快进为正数，快退为负数", false}}),
       [](const Json& a, CallContext& context) {
         const Json& action = required_arg(a, "action");
         return _music_control(action, optional_arg(a, "offset", 0), context);
       },
       {"控制音乐播放", kActsAnew}},
  };
  for (ToolEntry& entry : entries) entry.in_user_session = true;
  return entries;
}

}  // namespace qelo
