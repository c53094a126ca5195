#include "app.h"

#include <gtest/gtest.h>

#include <vector>

namespace nuvra {
namespace {

TEST(AppCallbacks, ReachTheInstalledHandlersOnly) {
  std::vector<std::string> opened;
  int finished = 0;
  // No handler yet: the events are dropped.
  callOnApplicationOpenFileHandler("/dropped");
  callOnApplicationDidFinishLaunchingHandler();

  OnApplicationOpenFile(
      [&](const std::string& file) { opened.push_back(file); });
  OnApplicationDidFinishLaunching([&] { ++finished; });
  callOnApplicationOpenFileHandler("/a b/\xc3\xa9.json");
  callOnApplicationOpenFileHandler(nullptr);  // the empty text
  callOnApplicationOpenFileHandler("");
  callOnApplicationDidFinishLaunchingHandler();
  EXPECT_EQ(opened, (std::vector<std::string>{"/a b/\xc3\xa9.json", "", ""}));
  EXPECT_EQ(finished, 1);

  // A new handler replaces the old one.
  std::string last;
  OnApplicationOpenFile([&](const std::string& file) { last = file; });
  callOnApplicationOpenFileHandler("/second");
  EXPECT_EQ(opened.size(), 3u);
  EXPECT_EQ(last, "/second");
  OnApplicationOpenFile(nullptr);
  OnApplicationDidFinishLaunching(nullptr);
}

// The module is not beside the test binary (it is on macOS, in the build
// tree's Frameworks, where AppKit would start).
TEST(AppShell, WrappersDoNothingWhileTheShellIsUnavailable) {
#ifdef __APPLE__
  GTEST_SKIP() << "the module is found beside the tests on macOS";
#endif
  Error err = InitApplication();
  EXPECT_TRUE(err.ToString().starts_with("load ")) << err.ToString();
  EXPECT_NE(err.ToString().find("libnuvraappshell"), std::string::npos)
      << err.ToString();
  EXPECT_FALSE(RunApplication());
  EXPECT_FALSE(TerminateApplication());
}

}  // namespace
}  // namespace nuvra
