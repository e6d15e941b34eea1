/*
 * Table tests that parse whole entry texts and check display_name, listed() and shown_on("GNOME"),
 * and the error text for bytes that are not UTF-8.
 */
#include "system_tools/app_entry.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace qelo {
namespace {

// One parse case: the entry text, the display_name it should give, and whether listed() should
// hold.
struct EntryCase {
  const char* text;
  const char* display_name;
  bool listed;
};

TEST(AppEntry, NamesAndVisibility) {
  // "OnlyShowIn=X;" is unlisted because listed() refuses any OnlyShowIn that is not empty,
  // whatever desktop it names; an empty input gives empty names and is listed.
  const EntryCase cases[] = {
      {"[Desktop Entry]\nName=Files\nName[zh_CN]=文件\n", "Files;文件", true},
      {"[Desktop Entry]\nName=Files\nName[zh_CN]=Files\n", "Files", true},
      {"[Desktop Entry]\nName[zh_CN]=文件\n", ";文件", true},
      {"[Desktop Entry]\nType=Application\n", "", true},
      {"[Desktop Entry]\nName=A\nName[zh_CN]=\n", "A", true},
      // Later lines replace earlier ones; other locales are ignored.
      {"[Desktop Entry]\nName=A\nName[de]=B\nName=C\n", "C", true},
      // Only the entry group counts: actions and other groups do not.
      {"[Desktop Entry]\nName=Editor\n[Desktop Action new-window]\nName=New Window\n", "Editor",
       true},
      {"Name=Outside\n[Desktop Entry]\nName=Inside\n", "Inside", true},
      // Lines are trimmed; CRLF and a lone CR end lines too.
      {"  [Desktop Entry]  \r\n  Name=Spaced \r\n", "Spaced", true},
      {"[Desktop Entry]\rName=Mac\r", "Mac", true},
      {"[Desktop Entry]\nName=X\nNoDisplay=TRUE\n", "X", false},
      {"[Desktop Entry]\nName=X\nNoDisplay=false\n", "X", true},
      {"[Desktop Entry]\nName=X\nOnlyShowIn=X;\n", "X", false},
      {"[Desktop Entry]\nName=X\nOnlyShowIn=\n", "X", true},
      {"[Desktop Entry]\nName=a=b\n", "a=b", true},
      {"", "", true},
  };
  for (const EntryCase& c : cases) {
    AppEntry e = parse_app_entry(c.text);
    EXPECT_EQ(e.display_name(), c.display_name) << c.text;
    EXPECT_EQ(e.listed(), c.listed) << c.text;
  }
}

TEST(AppEntry, BytesThatAreNotUtf8AreRefusedWithTheirOffset) {
  try {
    // 0xff sits at offset 21: "[Desktop Entry]\n" is 16 bytes and "Name=" is 5 more.
    parse_app_entry("[Desktop Entry]\nName=\xff\n");
    // Reached only when the parse returns instead of throwing.
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "invalid UTF-8 byte 0xff at offset 21");
  }
}

TEST(AppEntryShownOn, OnlyShowInAndNotShowIn) {
  struct Case {
    const char* text;
    bool on_gnome;
  } cases[] = {
      {"[Desktop Entry]\nName=a\n", true},
      {"[Desktop Entry]\nName=a\nOnlyShowIn=GNOME;Unity;\n", true},
      {"[Desktop Entry]\nName=a\nOnlyShowIn=KDE;\n", false},
      {"[Desktop Entry]\nName=a\nNotShowIn=gnome;\n", false},
      {"[Desktop Entry]\nName=a\nNotShowIn=KDE;XFCE\n", true},
      {"[Desktop Entry]\nName=a\nNoDisplay=true\n", false},
  };
  for (const Case& c : cases) {
    // "gnome" in NotShowIn still hides the entry on "GNOME", as names compare without case;
    // NoDisplay=true hides it whatever the lists say.
    EXPECT_EQ(parse_app_entry(c.text).shown_on("GNOME"), c.on_gnome) << c.text;
  }
}

}  // namespace
}  // namespace qelo
