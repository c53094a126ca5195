// Small helpers shared by the unit and end-to-end tests: a temporary folder
// that removes itself, and whole-file reads and writes.
#pragma once

#include <string>

namespace testutil {

// A folder under /tmp, removed with everything in it at destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The whole file; empty when it can't be read.
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& content);
// Whether `path` exists (a dangling symbolic link counts).
bool Exists(const std::string& path);

}  // namespace testutil
