#include "app.h"

#include <gtest/gtest.h>

#include <new>
#include <vector>

#include "test_log.h"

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

// A handler's throw goes no further than the callback the toolkit called:
// it is logged there, and the next event is handled as usual.
TEST(AppCallbacks, NothingThrownReachesTheToolkit) {
  TestLog log;
  int calls = 0;
  OnApplicationOpenFile([&](const std::string&) {
    if (++calls == 1) throw std::bad_alloc();
  });
  OnApplicationDidFinishLaunching([] { throw 7; });
  callOnApplicationOpenFileHandler("/lost");
  callOnApplicationOpenFileHandler("/kept");
  callOnApplicationDidFinishLaunchingHandler();
  OnApplicationOpenFile(nullptr);
  OnApplicationDidFinishLaunching(nullptr);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(log.text(),
            "open-file event dropped, the document is not handed over: "
            "std::bad_alloc\n"
            "the did-finish-launching handler failed: an unknown exception\n");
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
