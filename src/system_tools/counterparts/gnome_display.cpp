/*
 * Reads GNOME's display layout over the session bus and writes back a copy, extended or
 * single-screen layout. current_state parses the GetCurrentState reply into a DisplayState holding
 * the serial, each monitor with one chosen mode, the logical monitors and the layout mode; any
 * unexpected shape throws TypeMismatch through bad_reply. gnome_display_mode and
 * gnome_switch_screen each read that state and build rows with logical_monitor and monitor_choice.
 * They hand the rows to apply, which sends ApplyMonitorsConfig with the serial of that same read,
 * so every change is built from a fresh read.
 */
#include "system_tools/counterparts/gnome_display.h"

#include <algorithm>
#include <optional>

#include "core/args.h"
#include "core/json_text.h"
#include "desktop/desktop_bus.h"
#include "system_tools/control_log.h"

namespace qelo {
namespace {

// The same name serves as the bus name and as the interface of every call below.
constexpr const char* kMutter = "org.gnome.Mutter.DisplayConfig";
constexpr const char* kMutterPath = "/org/gnome/Mutter/DisplayConfig";
/// ApplyMonitorsConfig's method that GNOME's shell asks the user to keep.
constexpr unsigned kPersistent = 2;
/// The layout mode in which positions are in logical (scaled) pixels.
constexpr long long kLogicalLayout = 1;

// One physical monitor from the reply: its connector, the id of the mode chosen in current_state,
// and that mode's width in physical pixels, which extend uses to place the next monitor.
struct Monitor {
  std::string connector;
  std::string mode;  ///< the current mode's id (else the preferred, else the first)
  long long width = 0;
};

// One logical monitor from the reply: its scale, whether it is primary, and the connectors of the
// monitors it shows. Copy mode reads as a single one with several connectors.
struct LogicalMonitor {
  double scale = 1;
  bool primary = false;
  std::vector<std::string> connectors;
};

// serial is the value GetCurrentState returned, and apply sends it back with the new layout.
struct DisplayState {
  unsigned long long serial = 0;
  std::vector<Monitor> monitors;
  std::vector<LogicalMonitor> logical;
  // Stays logical when the reply's properties carry no numeric layout-mode.
  long long layout_mode = kLogicalLayout;

  /// The primary's first connector, else the first monitor's.
  std::string primary() const {
    for (const LogicalMonitor& l : logical) {
      if (l.primary && !l.connectors.empty()) return l.connectors.front();
    }
    // Gives an empty string when there are no monitors; both callers reject fewer than two
    // monitors first.
    return monitors.empty() ? "" : monitors.front().connector;
  }
  // Gives the scale of the first logical monitor that lists `connector`, or 1 when no logical
  // monitor lists it.
  double scale_of(const std::string& connector) const {
    for (const LogicalMonitor& l : logical) {
      if (std::find(l.connectors.begin(), l.connectors.end(), connector) != l.connectors.end()) {
        return l.scale;
      }
    }
    return 1;
  }
};

// Carries the whole reply as JSON text, so the mismatch shows in the error.
[[noreturn]] void bad_reply(const Json& reply) {
  throw TypeMismatch("GetCurrentState answered an unexpected shape: " + to_json_text(reply));
}

// Every index into the reply goes through here, so a short tuple or a non-array fails with the
// whole reply instead of being read past its end.
const Json& at(const Json& list, size_t i, const Json& whole) {
  if (!list.is_array() || list.size() <= i) bad_reply(whole);
  return list[i];
}

DisplayState current_state() {
  const Json reply = desktop::desktop_bus().call_object(
      {kMutter, kMutterPath, kMutter, "GetCurrentState"}, dbus::BusType::Session);
  DisplayState state;
  const Json& serial = at(reply, 0, reply);
  // A negative serial is rejected before the conversion to unsigned, where it would wrap.
  if (!serial.is_number_integer() || serial.get<long long>() < 0) bad_reply(reply);
  state.serial = serial.get<unsigned long long>();
  for (const Json& monitor : at(reply, 1, reply)) {
    Monitor m;
    const Json& ids = at(monitor, 0, reply);
    if (!at(ids, 0, reply).is_string()) bad_reply(reply);
    m.connector = ids[0].get<std::string>();
    // The current mode wins and stops the search; otherwise the first preferred mode is used;
    // otherwise the first listed. Example: modes A (preferred) and B (current) give B; A
    // (preferred) and B give A.
    const Json* chosen = nullptr;
    for (const Json& mode : at(monitor, 1, reply)) {
      // Each mode tuple must have at least seven entries; index 6 holds its properties.
      const Json& props = at(mode, 6, reply);
      if (!chosen && props.is_object() && props.value("is-preferred", false) == true)
        chosen = &mode;
      if (props.is_object() && props.value("is-current", false) == true) {
        chosen = &mode;
        break;
      }
    }
    // A monitor with no modes leaves chosen null, and the check below rejects it.
    if (!chosen && !monitor[1].empty()) chosen = &monitor[1][0];
    if (!chosen || !at(*chosen, 0, reply).is_string() || !at(*chosen, 1, reply).is_number()) {
      bad_reply(reply);
    }
    m.mode = (*chosen)[0].get<std::string>();
    m.width = (*chosen)[1].get<long long>();
    state.monitors.push_back(m);
  }
  for (const Json& logical : at(reply, 2, reply)) {
    LogicalMonitor l;
    // Index 2 holds the scale and index 4 the primary flag; the position and transform are not
    // kept.
    if (!at(logical, 2, reply).is_number() || !at(logical, 4, reply).is_boolean()) bad_reply(reply);
    l.scale = logical[2].get<double>();
    l.primary = logical[4].get<bool>();
    for (const Json& ids : at(logical, 5, reply)) {
      if (!at(ids, 0, reply).is_string()) bad_reply(reply);
      l.connectors.push_back(ids[0].get<std::string>());
    }
    state.logical.push_back(l);
  }
  const Json& props = at(reply, 3, reply);
  if (props.is_object() && props.contains("layout-mode") && props["layout-mode"].is_number()) {
    state.layout_mode = props["layout-mode"].get<long long>();
  }
  return state;
}

/// One monitor as ApplyMonitorsConfig takes it: connector, mode, no options.
Json monitor_choice(const Monitor& m) { return Json::array({m.connector, m.mode, Json::object()}); }

// Builds one row in the (iiduba(ssa{sv})) shape: x, y of 0, the scale, transform 0, the primary
// flag and the monitor choices. Every layout built here is therefore one horizontal row.
Json logical_monitor(long long x, double scale, bool primary, Json choices) {
  return Json::array({x, 0, scale, 0, primary, std::move(choices)});
}

// kPersistent asks the shell to have the user confirm the change; the serial ties the change to
// the state it was built from.
void apply(const DisplayState& state, Json logical) {
  desktop::ObjectCall call{kMutter,
                           kMutterPath,
                           kMutter,
                           "ApplyMonitorsConfig",
                           {{"u", state.serial},
                            {"u", kPersistent},
                            {"a(iiduba(ssa{sv}))", std::move(logical)},
                            {"a{sv}", Json::object()}}};
  desktop::desktop_bus().call_object(call, dbus::BusType::Session);
}

/// The monitors in connector order with the primary first.
std::vector<Monitor> primary_first(const DisplayState& state) {
  // stable_partition moves the primary to the front and keeps the others in reply order. Example:
  // DP-1, HDMI-1, eDP-1 with eDP-1 primary gives eDP-1, DP-1, HDMI-1.
  std::vector<Monitor> ordered = state.monitors;
  const std::string primary = state.primary();
  std::stable_partition(ordered.begin(), ordered.end(),
                        [&](const Monitor& m) { return m.connector == primary; });
  return ordered;
}

// Copy as read means one logical monitor that shows more than one monitor.
bool is_copy(const DisplayState& s) {
  return s.logical.size() == 1 && s.logical.front().connectors.size() > 1;
}
bool is_single(const DisplayState& s) {
  return s.logical.size() == 1 && s.logical.front().connectors.size() == 1;
}

}  // namespace

bool gnome_display_present() {
  return desktop::desktop_bus().name_owned(kMutter, dbus::BusType::Session);
}

std::string gnome_display_mode(bool copy, const std::string& shown) {
  const DisplayState state = current_state();
  // Both modes need at least two monitors.
  if (state.monitors.size() <= 1) {
    fail_logged(ErrorKind::OperationFailed, "只有一个屏幕，无法设置显示模式");
  }
  // Nothing is applied when the asked mode already holds: for copy when is_copy is true, for
  // extend when every monitor has its own logical monitor.
  if (copy ? is_copy(state) : state.logical.size() == state.monitors.size()) {
    control_log().info("当前显示模式已为: " + shown);
    return "当前显示模式已为: " + shown;
  }
  const std::vector<Monitor> ordered = primary_first(state);
  // In copy the one shared logical monitor takes the primary's scale.
  const double scale = state.scale_of(ordered.front().connector);
  Json logical = Json::array();
  if (copy) {
    Json choices = Json::array();
    for (const Monitor& m : ordered) choices.push_back(monitor_choice(m));
    logical.push_back(logical_monitor(0, scale, true, std::move(choices)));
  } else {
    long long x = 0;
    for (const Monitor& m : ordered) {
      const double s = state.scale_of(m.connector);
      // logical.empty() is true only for the first row, so the primary, which is first in ordered,
      // is the row marked primary.
      logical.push_back(logical_monitor(x, s, logical.empty(), Json::array({monitor_choice(m)})));
      // In a logical layout x advances by the width divided by the scale, otherwise by the
      // physical width. Example: a 2560-wide monitor at scale 2 moves x by 1280, so a following
      // 1920-wide monitor at scale 1 starts at 1280 and the next one at 3200.
      x += state.layout_mode == kLogicalLayout ? static_cast<long long>(m.width / s) : m.width;
    }
  }
  apply(state, std::move(logical));
  control_log().info("成功设置显示模式为: " + shown);
  return "成功设置显示模式为: " + shown;
}

std::string gnome_switch_screen() {
  const DisplayState state = current_state();
  if (state.monitors.size() <= 1) fail_logged(ErrorKind::OperationFailed, "只有一个屏幕，无法切换");
  const std::string primary = state.primary();
  auto it = std::find_if(state.monitors.begin(), state.monitors.end(),
                         [&](const Monitor& m) { return m.connector == primary; });
  if (it == state.monitors.end()) fail_logged(ErrorKind::OperationFailed, "当前屏幕不在屏幕列表中");
  // Outside single mode the primary alone is kept. In single mode the target is the monitor after
  // the primary in reply order, wrapping round. Example: monitors A, B, C with C primary move to
  // A.
  const bool single = is_single(state);
  const Monitor& target =
      !single ? *it : (++it == state.monitors.end() ? state.monitors.front() : *it);
  // The new single logical monitor takes the current primary's scale, whichever monitor it shows.
  apply(state, Json::array({logical_monitor(0, state.scale_of(primary), true,
                                            Json::array({monitor_choice(target)}))}));
  const std::string text = single ? "成功切换主屏幕到: " + target.connector
                                  : "成功切换到单屏模式，主屏幕: " + target.connector;
  control_log().info(text);
  return text;
}

}  // namespace qelo
