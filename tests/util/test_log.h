// The launcher log of a unit test: a file in a folder of its own, set as
// Log while the value lives, and read back whole.
#pragma once

#include <string>

#include "logger.h"
#include "test_util.h"

namespace nuvra {

class TestLog {
 public:
  TestLog() : logger_(OpenLogFile(path_), path_, "", 0) { Log = &logger_; }
  ~TestLog() { Log = nullptr; }
  TestLog(const TestLog&) = delete;
  TestLog& operator=(const TestLog&) = delete;
  std::string text() const { return testutil::ReadFile(path_); }

 private:
  testutil::TempDir dir_;
  std::string path_ = dir_.path() + "/launcher.log";
  Logger logger_;
};

}  // namespace nuvra
