/*
 * Reads the screen layout from kscreen-doctor -j, works out the settings for copy, extend or a
 * single screen, and applies them in one kscreen-doctor run. current_screens parses the program's
 * output and kscreen_screens turns it into KdeScreen records; any malformed answer ends in
 * KdeProgramFailed through bad_answer. kscreen_mode_args is pure and returns nothing when the
 * layout already matches. Both tool entry points refuse to act with fewer than two connected
 * screens.
 */
#include "system_tools/counterparts/kde_screen.h"

#include <algorithm>
#include <cmath>

#include "core/json_text.h"
#include "core/tool_error.h"
#include "desktop/desktop_bus.h"
#include "system_tools/control_log.h"
#include "system_tools/counterparts/kde_config.h"
#include "system_tools/plain_values.h"

namespace qelo {
namespace {

constexpr const char* kDoctor = "kscreen-doctor";
/// KScreen's helper, which kscreen-doctor works through (D-Bus activated
/// in a Plasma session).
constexpr const char* kKScreen = "org.kde.KScreen";

[[noreturn]] void bad_answer(const std::string& why) {
  throw KdeProgramFailed("kscreen-doctor answered no screen list: " + why);
}

// A non-object, a missing key or a non-number value all give `fallback`, so a partial output still
// yields a screen.
long long whole(const Json& object, const char* key, long long fallback = 0) {
  if (!object.is_object() || !object.contains(key)) return fallback;
  const Json& v = object[key];
  return v.is_number() ? v.get<long long>() : fallback;
}

std::string output(const KdeScreen& s, const std::string& setting) {
  return "output." + std::to_string(s.id) + "." + setting;
}

void apply(const std::vector<std::string>& settings) {
  // "--" comes before every setting, so none of them can be read as an option.
  std::vector<std::string> argv = {kDoctor, "--"};
  argv.insert(argv.end(), settings.begin(), settings.end());
  run_kde_program(argv);
}

std::vector<KdeScreen> current_screens() {
  Json answer;
  try {
    // NotJson is turned into KdeProgramFailed, so callers handle one error type.
    answer = parse_json_reply(Json(run_kde_program({kDoctor, "-j"})), "kscreen-doctor -j");
  } catch (const NotJson& e) {
    bad_answer(e.what());
  }
  return kscreen_screens(answer);
}

}  // namespace

bool kscreen_present() {
  // A bus query with no answer counts as "not available".
  return on_kde() && kde_program({kDoctor}) &&
         desktop::desktop_bus().name_available(kKScreen, dbus::BusType::Session).value_or(false);
}

std::vector<KdeScreen> kscreen_screens(const Json& json) {
  if (!json.is_object() || !json.contains("outputs") || !json["outputs"].is_array()) {
    bad_answer("no \"outputs\" list");
  }
  std::vector<KdeScreen> screens;
  for (const Json& o : json["outputs"]) {
    // Disconnected outputs are skipped, and "connected" must be the JSON value true.
    if (!o.is_object() || o.value("connected", false) != true) continue;
    // Layouts address screens by id, so a connected output without an integer id fails the whole
    // list.
    if (!o.contains("id") || !o["id"].is_number_integer()) bad_answer("an output without an id");
    KdeScreen s;
    s.id = o["id"].get<long long>();
    s.name = o.value("name", std::string());
    s.enabled = o.value("enabled", false) == true;
    // When "priority" is present, only priority 1 is primary; otherwise the "primary" flag
    // decides.
    s.primary = o.contains("priority") ? whole(o, "priority") == 1 : o.value("primary", false);
    const Json pos = o.value("pos", Json::object());
    s.x = whole(pos, "x");
    s.y = whole(pos, "y");
    const double scale =
        o.contains("scale") && o["scale"].is_number() ? o["scale"].get<double>() : 1;
    const Json size = o.value("size", Json::object());
    // The logical width is the mode width over the scale, rounded: 2880 at scale 2 gives 1440. A
    // scale of 0 or less counts as 1.
    s.width = static_cast<long long>(std::lround(whole(size, "width") / (scale > 0 ? scale : 1)));
    screens.push_back(s);
  }
  return screens;
}

std::vector<std::string> kscreen_mode_args(const std::vector<KdeScreen>& screens, bool copy) {
  const bool all_on =
      std::all_of(screens.begin(), screens.end(), [](auto& s) { return s.enabled; });
  auto same_place = [](const KdeScreen& a, const KdeScreen& b) { return a.x == b.x && a.y == b.y; };
  // Checks every pair: two screens at the same place clear all_apart, two at different places
  // clear all_together. With zero or one screen both stay true.
  bool all_together = true, all_apart = true;
  for (size_t i = 0; i < screens.size(); ++i) {
    for (size_t j = i + 1; j < screens.size(); ++j) {
      (same_place(screens[i], screens[j]) ? all_apart : all_together) = false;
    }
  }
  // Nothing to do when every screen is on and already copied (or already apart, for extend).
  if (all_on && (copy ? all_together : all_apart)) return {};

  std::vector<KdeScreen> ordered = screens;
  // Puts the primary first and keeps the others in list order.
  std::stable_partition(ordered.begin(), ordered.end(), [](auto& s) { return s.primary; });
  std::vector<std::string> args;
  long long x = 0;
  for (const KdeScreen& s : ordered) {
    args.push_back(output(s, "enable"));
    // Copy puts every screen at 0,0; extend adds up the widths. A primary of width 1200 goes at 0
    // and the next screen at 1200.
    args.push_back(output(s, "position." + std::to_string(copy ? 0 : x) + ",0"));
    x += s.width;
  }
  return args;
}

std::string kscreen_display_mode(bool copy, const std::string& shown) {
  const std::vector<KdeScreen> screens = current_screens();
  // With one screen neither mode means anything, so this fails with OperationFailed.
  if (screens.size() <= 1) {
    fail_logged(ErrorKind::OperationFailed, "只有一个屏幕，无法设置显示模式");
  }
  const std::vector<std::string> args = kscreen_mode_args(screens, copy);
  if (args.empty()) {
    control_log().info("当前显示模式已为: " + shown);
    return "当前显示模式已为: " + shown;
  }
  apply(args);
  control_log().info("成功设置显示模式为: " + shown);
  return "成功设置显示模式为: " + shown;
}

std::string kscreen_switch_screen() {
  const std::vector<KdeScreen> screens = current_screens();
  if (screens.size() <= 1) fail_logged(ErrorKind::OperationFailed, "只有一个屏幕，无法切换");
  // With exactly one screen on, the switch moves to the next screen in list order, wrapping to the
  // first. Otherwise it keeps only the primary, or the first enabled screen when there is no
  // primary.
  const long long on =
      std::count_if(screens.begin(), screens.end(), [](auto& s) { return s.enabled; });
  auto primary = std::find_if(screens.begin(), screens.end(), [](auto& s) { return s.primary; });
  if (on != 1 && primary == screens.end()) {
    primary = std::find_if(screens.begin(), screens.end(), [](auto& s) { return s.enabled; });
  }
  const bool single = on == 1;
  auto current =
      single ? std::find_if(screens.begin(), screens.end(), [](auto& s) { return s.enabled; })
             : primary;
  // Reached when no screen is on and none is primary.
  if (current == screens.end()) fail_logged(ErrorKind::OperationFailed, "当前屏幕不在屏幕列表中");
  const KdeScreen& target =
      !single ? *current
              : (std::next(current) == screens.end() ? screens.front() : *std::next(current));
  // In one run the target is enabled at 0,0 and made primary, and every other screen is disabled.
  std::vector<std::string> args = {output(target, "enable"), output(target, "position.0,0"),
                                   output(target, "primary")};
  for (const KdeScreen& s : screens) {
    if (s.id != target.id) args.push_back(output(s, "disable"));
  }
  apply(args);
  const std::string text =
      single ? "成功切换主屏幕到: " + target.name : "成功切换到单屏模式，主屏幕: " + target.name;
  control_log().info(text);
  return text;
}

}  // namespace qelo
