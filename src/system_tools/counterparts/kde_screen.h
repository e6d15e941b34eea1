// display_mode's and switch_screen's counterpart on KDE Plasma: KScreen's
// command-line program kscreen-doctor, which reads the screens as JSON
// (-j) and applies a new layout in one step through KScreen's helper
// (kscreen_backend_launcher, started by the session with its Wayland or X
// environment) and KWin.
//
// Copy puts every connected screen at (0,0), each in its current mode
// (kscreen-doctor of Plasma 5 cannot name a replication source); extend
// places them side by side in list order, the primary first, each as wide
// as its mode divided by its scale; one screen enables only that one and
// makes it the primary. Screens are named to kscreen-doctor by their
// numeric id, after "--", never by a text. Failures: KdeProgramFailed
// (kde_config.h) from the program or for an answer that is not its JSON,
// which the tools wrap; OperationFailed with K's texts for one screen.
// Used from the tool worker only.
#pragma once

#include <string>
#include <vector>

#include "core/json_fwd.h"

namespace qelo {

/// One screen as kscreen-doctor -j lists it.
struct KdeScreen {
  long long id = 0;
  std::string name;
  bool enabled = false;
  bool primary = false;  ///< priority 1 (Plasma 5.24+), else "primary"
  long long x = 0, y = 0;
  long long width = 0;  ///< logical width: the mode's width over the scale
};

/// True on KDE with kscreen-doctor on PATH and KScreen's helper running or
/// activatable on the session bus.
bool kscreen_present();

/// The connected screens of kscreen-doctor's JSON, in its order;
/// KdeProgramFailed when `json` is not its answer.
std::vector<KdeScreen> kscreen_screens(const Json& json);

/// The arguments after "kscreen-doctor --" that make `screens` copy
/// (`copy`) or extend; empty when they already do.
std::vector<std::string> kscreen_mode_args(const std::vector<KdeScreen>& screens, bool copy);

/// The tool texts of display_mode for "Copy" or "Extend" (`shown`).
std::string kscreen_display_mode(bool copy, const std::string& shown);
/// The tool texts of switch_screen.
std::string kscreen_switch_screen();

}  // namespace qelo
