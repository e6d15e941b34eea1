// The appearance and session tools' counterparts on KDE Plasma, where the K
// desktop's services are absent, each served by the program that applies
// it in a Plasma session (kde_config.h writes the settings files):
//
//   tool                     program / setting
//   system_theme_switch      plasma-apply-colorscheme BreezeDark|BreezeLight
//                            (the scheme read back from kdeglobals [General] ColorScheme)
//   system_font_size         kdeglobals [General] font (a Qt font text; its point size, three
//                            quarters of the size as on K), then the font-change signals
//   no_disturb               plasmanotifyrc [DoNotDisturb] Until (a year ahead, as the
//                            notification applet does; deleted for off), then ConfigChanged
//   display_eyes_protection  kwinrc [NightColor] Active, Mode=Constant, NightTemperature,
//                            then ConfigChanged; KWin's night light read back
//
// The kde_offers_* probes say whether this is KDE ($XDG_CURRENT_DESKTOP)
// with what serves the tool (the colour scheme and the night light also
// need the running session: KWin or the shell on the bus); they never
// fail. Each function returns the
// tool's success text or raises (KdeProgramFailed from a program,
// ServiceCallFailed from the bus; the tools wrap both). Used from the tool
// worker only.
#pragma once

#include <chrono>
#include <string>

namespace qelo {

/// The colour schemes of light and dark (Breeze's, which Plasma ships).
inline constexpr const char* kKdeLightScheme = "BreezeLight";
inline constexpr const char* kKdeDarkScheme = "BreezeDark";
/// The general font when kdeglobals sets none (Plasma 5's default).
inline constexpr const char* kKdeDefaultFont = "Noto Sans,10,-1,5,50,0,0,0,0,0";
/// What do-not-disturb "until switched off" means: a year ahead.
inline constexpr std::chrono::hours kKdeDoNotDisturbSpan{24 * 365};
/// The night light's colour temperature for eye protection, in kelvin.
inline constexpr int kKdeNightLightKelvin = 3500;
/// How long KWin may take to show the night light change, and how often
/// it is asked meanwhile.
inline constexpr std::chrono::milliseconds kKdeNightLightWait{3000};
inline constexpr std::chrono::milliseconds kKdeNightLightPoll{50};

/// The Qt font text `font` ("Noto Sans,10,-1,5,50,0,0,0,0,0", Qt 6's with
/// more fields) at `points`: its point size field set (no ".0" for a whole
/// number) and its pixel size cleared (-1), the other fields kept; a text
/// of fewer than two fields is taken as kKdeDefaultFont.
std::string kde_font_with_points(const std::string& font, double points);
/// The point size of a Qt font text; 0 when it has none (a pixel size).
double kde_font_text_points(const std::string& font);

bool kde_offers_color_schemes();
bool kde_offers_config();
bool kde_offers_night_light();

/// "成功切换主题为: 浅色|深色". (Plasma has no automatic scheme.)
std::string kde_switch_theme(bool dark);

/// Sets the general font's point size to `points` ("成功设置系统字体大小为: {shown}").
std::string kde_set_font_points(double points, const std::string& shown);
/// The general font's point size now.
double kde_font_points();

/// "成功开启勿扰模式|成功关闭勿扰模式".
std::string kde_do_not_disturb(bool on);

/// Night light on at kKdeNightLightKelvin, or off ("护眼模式已启用|已禁用");
/// OperationFailed "设备不支持色温调节" where KWin cannot change the colour
/// (as on K); KdeProgramFailed when KWin does not show the change within
/// kKdeNightLightWait.
std::string kde_night_light(bool on);

}  // namespace qelo
