// Which of Xfce's desktop settings (channel xfce4-desktop) carry the image
// that xfdesktop shows: one property per monitor and workspace,
//   /backdrop/screen0/monitor{output}/workspace{n}/last-image
// where {output} is the X server's name of the monitor's first output
// ("eDP-1", "HDMI-1"; "screen" on a virtual X server) and {n} counts from 0.
// xfdesktop reads no other name (not "monitor0"), and writes none of these
// before the user first picks an image, so they are made up from the
// screen's outputs as well as taken from what the channel already has.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qelo {

/// The workspaces given an image when the window manager's count is not
/// set (xfwm4's own default).
inline constexpr int kXfceDefaultWorkspaces = 4;
/// The most workspaces given an image.
inline constexpr int kXfceMaxWorkspaces = 32;

/// The first output of each monitor in the listing of
/// `xrandr --listactivemonitors`:
///   Monitors: 2
///    0: +*eDP-1 1920/344x1080/194+0+0  eDP-1
///    1: +HDMI-1 1920/510x1080/287+1920+0  HDMI-1
/// (the monitor's own name where it lists no output), in listing order.
std::vector<std::string> active_monitor_outputs(std::string_view listing);

/// Every image property to write: those of `existing` (property names of
/// the channel) that end in "/last-image", then the one of each output of
/// `outputs` on workspaces 0 to `workspaces` - 1 not among them.
std::vector<std::string> backdrop_image_properties(const std::vector<std::string>& existing,
                                                   const std::vector<std::string>& outputs,
                                                   int workspaces);

}  // namespace qelo
