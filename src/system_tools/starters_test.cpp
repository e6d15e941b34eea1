// The programs the desktop tools start: a name or path that begins with "-"
// at any of its components reaches each starter as an operand, never as an
// option; and which file launch_app hands to the standard starters.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>

#include "system_tools/applications.h"
#include "system_tools/desktop_op_test.h"
#include "system_tools/operations.h"
#include "system_tools/xdg_open.h"

namespace qelo {
namespace {

/// Works in `folder` while it lives.
class WorkingFolder {
 public:
  explicit WorkingFolder(const std::string& folder) {
    EXPECT_NE(::getcwd(saved_, sizeof saved_), nullptr);
    EXPECT_EQ(::chdir(folder.c_str()), 0);
  }
  ~WorkingFolder() { EXPECT_EQ(::chdir(saved_), 0); }

 private:
  char saved_[PATH_MAX] = {};
};

class Starters : public DesktopTest {
 protected:
  void SetUp() override {
    DesktopTest::SetUp();
    for (const char* folder : {"-apps", "-dir", "work"}) ::mkdir(at(folder).c_str(), 0755);
    for (const char* file : {"-apps/--gtk-module=evil.desktop", "-apps/ok.desktop",
                             "-dir/-y.desktop", "work/w.desktop"}) {
      write(file, "[Desktop Entry]\nType=Application\nName=A\nExec=true\n");
    }
    set_desktop_paths_for_test({at("-apps")});
    // Only the fakes: no starter of this machine is found.
    ::setenv("PATH", at("bin").c_str(), 1);
  }
  void TearDown() override {
    set_desktop_paths_for_test({});
    ::unsetenv("XDG_CURRENT_DESKTOP");
    DesktopTest::TearDown();
  }

  /// Makes `name` the only program in bin/: it records its arguments, one
  /// a line, in "{name}.args".
  void only_recorder(const std::string& name) {
    for (const char* other : {"gio", "gtk-launch", "wex-am", "xdg-open"}) {
      ::unlink(at(std::string("bin/") + other).c_str());
      ::unlink(at(std::string(other) + ".args").c_str());
    }
    fake_program(name, "for a; do printf '%s\\n' \"$a\"; done > '" + at(name + ".args") + "'");
  }

  /// The arguments `name` was last started with.
  std::vector<std::string> args_of(const std::string& name) const {
    std::vector<std::string> args;
    const std::string text = read(name + ".args");
    for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
         start = end + 1) {
      args.push_back(text.substr(start, end - start));
    }
    return args;
  }
};

TEST_F(Starters, NamesBeginningWithADashReachEveryStarterAsOperands) {
  struct Case {
    const char* starter;
    const char* desktop;  ///< $XDG_CURRENT_DESKTOP, "" for the K way
    std::string app;
    std::vector<std::string> args;
  } cases[] = {
      {"gio",
       "GNOME",
       at("-apps/--gtk-module=evil.desktop"),
       {"launch", "--", at("-apps/--gtk-module=evil.desktop")}},
      {"gio", "GNOME", at("-dir/-y.desktop"), {"launch", "--", at("-dir/-y.desktop")}},
      {"gio", "GNOME", "ok", {"launch", "--", at("-apps/ok.desktop")}},
      {"gtk-launch", "GNOME", at("-apps/--gtk-module=evil.desktop"), {"--", "--gtk-module=evil"}},
      {"gtk-launch", "GNOME", at("-dir/-y.desktop"), {"--", "-y"}},
      {"gtk-launch", "GNOME", "ok.desktop", {"--", "ok"}},
      {"wex-am", "", at("-dir/-y"), {at("-dir/-y")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.starter) + " " + c.app);
    only_recorder(c.starter);
    if (*c.desktop) {
      ::setenv("XDG_CURRENT_DESKTOP", c.desktop, 1);
    } else {
      ::unsetenv("XDG_CURRENT_DESKTOP");
    }
    EXPECT_EQ(run([&](CallContext& ctx) { return _launch_app(c.app, ctx); }),
              Outcome::success("成功启动应用 " + c.app));
    EXPECT_EQ(args_of(c.starter), c.args);
  }

  // The opener takes no "--": a relative path that begins with "-" goes
  // with "./" in front, anything else as it is.
  only_recorder("xdg-open");
  for (const auto& [target, passed] : std::vector<std::pair<std::string, std::string>>{
           {"-x.ics", "./-x.ics"},
           {"--help", "./--help"},
           {"a/-x.ics", "a/-x.ics"},
           {at("-dir/-x.ics"), at("-dir/-x.ics")},
           {"mailto:-x@example.org", "mailto:-x@example.org"}}) {
    EXPECT_EQ(run_opener(target, context).exit_code, 0) << target;
    EXPECT_EQ(args_of("xdg-open"), std::vector<std::string>{passed}) << target;
  }
}

TEST_F(Starters, StandardLaunchLooksOnlyInTheApplicationFoldersOrAtAFullPath) {
  ::setenv("XDG_CURRENT_DESKTOP", "GNOME", 1);
  only_recorder("gio");
  WorkingFolder in_work(at("work"));
  // A relative application folder would be the working folder too.
  set_desktop_paths_for_test({".", at("-apps")});
  for (const char* name : {"w.desktop", "w"}) {
    EXPECT_EQ(run([&](CallContext& ctx) { return _launch_app(name, ctx); }),
              Outcome::failure(ErrorKind::NotFound, std::string("应用程序未找到: ") + name));
  }
  EXPECT_EQ(read("gio.args"), "");  // nothing was started
  EXPECT_EQ(run([&](CallContext& ctx) { return _launch_app(at("work/w.desktop"), ctx); }),
            Outcome::success("成功启动应用 " + at("work/w.desktop")));
  EXPECT_EQ(args_of("gio"), (std::vector<std::string>{"launch", "--", at("work/w.desktop")}));
}

}  // namespace
}  // namespace qelo
