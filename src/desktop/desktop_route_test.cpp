#include "desktop/desktop_route.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "desktop/generation.h"
#include "desktop/recording_desktop_bus.h"

namespace qelo::desktop {
namespace {

/// Sets (or, with nullptr, removes) $XDG_CURRENT_DESKTOP for one test.
class NamedDesktop {
 public:
  explicit NamedDesktop(const char* value) {
    if (const char* old = std::getenv("XDG_CURRENT_DESKTOP")) saved_ = old;
    if (value) {
      ::setenv("XDG_CURRENT_DESKTOP", value, 1);
    } else {
      ::unsetenv("XDG_CURRENT_DESKTOP");
    }
  }
  ~NamedDesktop() {
    if (saved_) {
      ::setenv("XDG_CURRENT_DESKTOP", saved_->c_str(), 1);
    } else {
      ::unsetenv("XDG_CURRENT_DESKTOP");
    }
  }

 private:
  std::optional<std::string> saved_;
};

/// A bus that cannot be asked at all (the default answers).
class UnreachableBus : public RecordingDesktopBus {
 public:
  std::optional<bool> name_has_owner(const std::string&, dbus::BusType) override {
    return std::nullopt;
  }
};

TEST(DesktopRoute, CurrentDesktopIsTheFirstKnownEntry) {
  const std::pair<const char*, const char*> cases[] = {
      {"GNOME", "GNOME"},     {"ubuntu:GNOME", "GNOME"},
      {"xfce", "XFCE"},       {"KDE", "KDE"},
      {"X-Foo:LXQt", "LXQt"}, {"", ""},
      {"tarvik-wex", ""},     {"ubuntu", ""},
  };
  for (const auto& [value, desktop] : cases) {
    NamedDesktop named(value);
    EXPECT_EQ(current_desktop(), desktop) << value;
  }
  NamedDesktop unset(nullptr);
  EXPECT_EQ(current_desktop(), "");
}

TEST(DesktopRoute, TheKServiceFirstThenTheCounterpartThenAClearFailure) {
  struct Case {
    bool k_present;
    bool standard;
    const char* desktop;  // nullptr: unset
    Route route;
    bool probed;
  } cases[] = {
      {true, true, "GNOME", Route::Native, false},
      {true, false, nullptr, Route::Native, false},
      {false, true, "GNOME", Route::Mpris, true},
      {false, true, nullptr, Route::Mpris, true},
      {false, false, "GNOME", Route::NotOffered, true},
      {false, false, "XFCE", Route::NotOffered, true},
      {false, false, nullptr, Route::Native, true},
      {false, false, "tarvik-wex", Route::Native, true},
  };
  const std::string music = make_generation("34").find("MUSIC")->service;
  for (const Case& c : cases) {
    RecordingDesktopBus bus;
    if (!c.k_present) bus.absent_names = {music};
    NamedDesktop named(c.desktop);
    bool probed = false;
    const auto probe = [&] {
      probed = true;
      return c.standard;
    };
    Route route = choose_route(NativeMark::service("MUSIC"), {{Route::Mpris, probe}});
    EXPECT_EQ(route, c.route) << c.k_present << c.standard << (c.desktop ? c.desktop : "-");
    EXPECT_EQ(probed, c.probed);
    EXPECT_TRUE(bus.calls.empty());
  }
}

TEST(DesktopRoute, TheFirstCounterpartOfferedIsTheRouteAndTheRestAreNotProbed) {
  RecordingDesktopBus bus;
  bus.absent_names = {generation().find("APPEARANCE")->service};
  NamedDesktop named("XFCE");
  std::vector<std::string> probed;
  const auto offers = [&](const char* name, bool offered) {
    return [&probed, name, offered] {
      probed.push_back(name);
      return offered;
    };
  };
  const NativeMark appearance = NativeMark::service("APPEARANCE");
  EXPECT_EQ(choose_route(appearance, {{Route::Gnome, offers("gnome", false)},
                                      {Route::Xfce, offers("xfce", true)}}),
            Route::Xfce);
  EXPECT_EQ(probed, (std::vector<std::string>{"gnome", "xfce"}));
  probed.clear();
  EXPECT_EQ(choose_route(appearance, {{Route::Gnome, offers("gnome", true)},
                                      {Route::Xfce, offers("xfce", true)}}),
            Route::Gnome);
  EXPECT_EQ(probed, std::vector<std::string>{"gnome"});
}

TEST(DesktopRoute, OnTheKDesktopOneNameQueryAndNoProbe) {
  RecordingDesktopBus bus;
  NamedDesktop named("GNOME");
  bool probed = false;
  EXPECT_EQ(choose_route(NativeMark::service("POWER", dbus::BusType::System),
                         {{Route::PowerProfiles, [&] { return probed = true; }}}),
            Route::Native);
  EXPECT_EQ(bus.name_queries, 1);
  EXPECT_FALSE(probed);
}

TEST(DesktopRoute, AnActivatableKServiceCountsAsThere) {
  RecordingDesktopBus bus;
  const std::string music = generation().find("MUSIC")->service;
  bus.absent_names = {music};
  bus.names = {music};
  NamedDesktop named("GNOME");
  EXPECT_EQ(choose_route(NativeMark::service("MUSIC"), {{Route::Mpris, [] { return true; }}}),
            Route::Native);
}

TEST(DesktopRoute, AnUnreachableBusFailsAsBeforeUnlessADesktopIsNamed) {
  UnreachableBus bus;
  {
    NamedDesktop named(nullptr);
    EXPECT_EQ(choose_route(NativeMark::service("POWER", dbus::BusType::System),
                           {{Route::PowerProfiles, [] { return false; }}}),
              Route::Native);
  }
  NamedDesktop named("GNOME");
  EXPECT_EQ(choose_route(NativeMark::service("POWER", dbus::BusType::System),
                         {{Route::PowerProfiles, [] { return false; }}}),
            Route::NotOffered);
  EXPECT_EQ(not_offered_text("性能模式切换"), "当前桌面（GNOME）不提供性能模式切换");
}

TEST(DesktopRoute, AProgramMarksTheKWayWhenOnPath) {
  RecordingDesktopBus bus;
  NamedDesktop named("GNOME");
  const auto not_gnome = [] { return false; };
  EXPECT_EQ(choose_route(NativeMark::program_on_path("sh"), {{Route::Gnome, not_gnome}}),
            Route::Native);
  EXPECT_EQ(choose_route(NativeMark::program_on_path("qelo-no-such-program"),
                         {{Route::Gnome, not_gnome}}),
            Route::NotOffered);
}

}  // namespace
}  // namespace qelo::desktop
