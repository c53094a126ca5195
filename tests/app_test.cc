#include "app.h"

#include <gtest/gtest.h>

#include <cstdlib>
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

TEST(AppShell, UnavailableWithoutADisplay) {
#ifdef __APPLE__
  GTEST_SKIP() << "macOS always has its window server";
#endif
  const char* saved = std::getenv("DISPLAY");
  std::string restore = saved == nullptr ? "" : saved;
  unsetenv("DISPLAY");
  Error err = InitApplication();
  EXPECT_EQ(err.ToString(), "no display: DISPLAY is not set");
  // With the shell unavailable the loop wrappers do nothing and return.
  EXPECT_FALSE(RunApplication());
  EXPECT_FALSE(TerminateApplication());
  if (saved != nullptr) setenv("DISPLAY", restore.c_str(), 1);
}

}  // namespace
}  // namespace nuvra
