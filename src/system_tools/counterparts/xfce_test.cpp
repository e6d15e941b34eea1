// What Xfce's counterparts decide from files and listings: which installed
// theme a switch writes, which backdrop properties carry xfdesktop's image.
// (The real programs under a virtual X server show the effect end to end:
// tests/test_real_desktop_tools.py.)
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/test_folder.h"
#include "system_tools/counterparts/gtk_themes.h"
#include "system_tools/counterparts/xfce_backdrop.h"

namespace qelo {
namespace {

// Creates theme folders "0" and "1" under the test folder; folders() lists "0" first, so that
// folder is searched before the other.
class ThemeFolders : public TestFolder {
 protected:
  /// Installs the file `file` ("gtk-3.0/gtk.css") of theme `name` in folder `n`.
  void install(int n, const std::string& name, const std::string& file) {
    std::string path = at(std::to_string(n));
    // Creates the numbered folder, then the theme folder, then the file's top subfolder; mkdir's
    // failure on a folder that already exists is ignored, so several themes can share a folder.
    for (const std::string& part :
         {std::string(), "/" + name, "/" + name + "/" + folder_of(file)}) {
      ::mkdir((path + part).c_str(), 0755);
    }
    write(std::to_string(n) + "/" + name + "/" + file, "");
  }
  // "gtk-3.0/gtk.css" gives "gtk-3.0"; a name with no '/' is returned whole.
  static std::string folder_of(const std::string& file) { return file.substr(0, file.find('/')); }
  std::vector<std::string> folders() { return {at("0"), at("1")}; }
};

TEST_F(ThemeFolders, TheVariantWrittenIsAnInstalledOneInTheUsualSpellings) {
  install(0, "Arc", "gtk-3.0/gtk.css");
  install(1, "Arc-Dark", "gtk-3.0/gtk.css");  // found in a later folder too
  install(0, "Greybird", "gtk-3.0/gtk.css");
  install(0, "Greybird-dark", "gtk-3.0/gtk.css");
  install(0, "Default", "gtk-3.0/gtk-keys.css");  // key bindings only: no theme
  install(0, "Xfce", "gtk-2.0/gtkrc");            // GTK 2 only
  install(0, "Qelo-Dark", "xfwm4/themerc");

  struct Case {
    const char* current;
    bool dark;
    std::optional<std::string> wanted;
  };
  // These cases run while no Adwaita-dark is installed. A dark request for a theme without a dark
  // variant expects nullopt. Light requests for GTK 2 themes, Adwaita themes or an empty name
  // expect "Adwaita". A name with "../" expects nullopt.
  const Case without_adwaita_dark[] = {
      {"Arc", true, "Arc-Dark"},
      {"Arc-Dark", true, "Arc-Dark"},
      {"Arc-Dark", false, "Arc"},
      {"Greybird", true, "Greybird-dark"},
      {"Greybird-dark", false, "Greybird"},
      {"Xfce", false, "Adwaita"},
      {"Xfce", true, std::nullopt},
      {"Default", true, std::nullopt},
      {"Adwaita", false, "Adwaita"},
      {"Adwaita-dark", false, "Adwaita"},
      {"", false, "Adwaita"},
      {"../Arc", true, std::nullopt},
  };
  for (const Case& c : without_adwaita_dark) {
    EXPECT_EQ(gtk_theme_variant(c.current, c.dark, folders()), c.wanted)
        << c.current << (c.dark ? " dark" : " light");
  }
  // Adwaita-dark is installed in the later folder. After that, dark requests that had no variant
  // expect it, while a theme with its own dark variant still expects that variant.
  install(1, "Adwaita-dark", "gtk-3.0/gtk.css");
  const Case with_adwaita_dark[] = {
      {"Xfce", true, "Adwaita-dark"},
      {"Default", true, "Adwaita-dark"},
      {"Adwaita", true, "Adwaita-dark"},
      {"Arc", true, "Arc-Dark"},
  };
  for (const Case& c : with_adwaita_dark) {
    EXPECT_EQ(gtk_theme_variant(c.current, c.dark, folders()), c.wanted) << c.current;
  }
  // The xfwm4 checks are expected to pass only for a theme with xfwm4/themerc; Arc-Dark has only a
  // GTK 3 file.
  EXPECT_TRUE(xfwm4_theme_installed("Qelo-Dark", folders()));
  EXPECT_FALSE(xfwm4_theme_installed("Arc-Dark", folders()));
}

TEST(XfceBackdrop, EachOutputOnEachWorkspaceBesidesThePropertiesThere) {
  // The listing covers a header line, a monitor with two outputs whose second one is dropped, and
  // a monitor "Wall" that lists no output and keeps its own name.
  EXPECT_EQ(active_monitor_outputs("Monitors: 2\n"
                                   " 0: +*eDP-1 1920/344x1080/194+0+0  eDP-1\n"
                                   " 1: +HDMI-1 1920/510x1080/287+1920+0  HDMI-1 DP-2\n"
                                   " 2: Wall 3840/1000x1080/300+0+0\n"),
            (std::vector<std::string>{"eDP-1", "HDMI-1", "Wall"}));
  EXPECT_EQ(active_monitor_outputs("Monitors: 1\n 0: +*screen 640/163x480/122+0+0  screen\n"),
            (std::vector<std::string>{"screen"}));
  EXPECT_TRUE(active_monitor_outputs("Can't open display :9\n").empty());

  const std::string screen = "/backdrop/screen0/monitorscreen/workspace";
  // The expected list leaves out the image-style property and the bare "/last-image". It keeps the
  // existing workspace1 property once, and appends the new workspace0 property after the existing
  // ones.
  EXPECT_EQ(backdrop_image_properties({"/backdrop/screen0/monitorVGA-1/workspace0/last-image",
                                       "/backdrop/screen0/monitorVGA-1/workspace0/image-style",
                                       screen + "1/last-image", "/last-image"},
                                      {"screen"}, 2),
            (std::vector<std::string>{"/backdrop/screen0/monitorVGA-1/workspace0/last-image",
                                      screen + "1/last-image", screen + "0/last-image"}));
  EXPECT_TRUE(backdrop_image_properties({}, {}, 4).empty());
  // A workspace count of 1000 is clamped, giving kXfceMaxWorkspaces properties for the one output.
  EXPECT_EQ(backdrop_image_properties({}, {"screen"}, 1000).size(), size_t(kXfceMaxWorkspaces));
}

}  // namespace
}  // namespace qelo
