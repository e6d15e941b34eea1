#include "platform/install_paths.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/test_folder.h"

namespace qelo {
namespace {

class InstallPathsTest : public TestFolder {
 protected:
  void touch(const std::string& rel) {
    int fd = ::open(at(rel).c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0) << rel;
    ::close(fd);
  }
};

TEST(InstallPaths, ModuleFolderFirstThenBesideTheBinary) {
  EXPECT_EQ(install_folders_for("/usr/bin/qelo-mcp-servers"),
            (std::vector<std::string>{"/usr/bin/../lib/qelo-mcp-servers/", "/usr/bin/"}));
  EXPECT_EQ(install_folders_for("/qelo-mcp-servers"),
            (std::vector<std::string>{"/../lib/qelo-mcp-servers/", "/"}));
}

TEST(InstallPaths, RunningExecutableIsTheRealPath) {
  std::vector<std::string> folders = install_folders();
  ASSERT_EQ(folders.size(), 2u);
  EXPECT_EQ(folders[0].front(), '/');
  char exe[4096];
  ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  ASSERT_GT(n, 0);
  std::string self(exe, static_cast<size_t>(n));
  EXPECT_EQ(find_installed(self.substr(self.rfind('/') + 1)), self);
  EXPECT_EQ(find_installed("no-such-module.so"), std::nullopt);
}

TEST_F(InstallPathsTest, InstalledPlaceWinsOverTheBuildTreePlace) {
  ASSERT_EQ(::mkdir(at("bin").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(at("lib").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(at("lib/qelo-mcp-servers").c_str(), 0755), 0);
  touch("bin/both.so");
  touch("lib/qelo-mcp-servers/both.so");
  touch("bin/beside.so");
  auto folders = install_folders_for(at("bin/qelo-mcp-servers"));
  EXPECT_EQ(find_in_folders(folders, "both.so"), at("bin/../lib/qelo-mcp-servers/both.so"));
  EXPECT_EQ(find_in_folders(folders, "beside.so"), at("bin/beside.so"));
  EXPECT_EQ(find_in_folders(folders, "none.so"), std::nullopt);
  EXPECT_EQ(describe_folders(folders),
            "'" + at("bin/../lib/qelo-mcp-servers/") + "' or '" + at("bin/") + "'");
}

}  // namespace
}  // namespace qelo
