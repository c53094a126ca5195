/*
 * Gives tests scratch folders, whole-file access and hex conversion; file errors go unreported,
 * but a folder that can't be created aborts the process.
 */
#include "test_util.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace testutil {

namespace fs = std::filesystem;

TempDir::TempDir() {
  // Short, directly under /tmp: GNUstep's socket paths below $TMP are
  // limited to 107 bytes.
  char pattern[] = "/tmp/nuvra-test-XXXXXX";
  // mkdtemp fills in the X's in place, so path_ is copied afterwards.
  if (mkdtemp(pattern) == nullptr) std::abort();
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Folders made read-only by a test must become writable to be removed.
  for (auto it = fs::recursive_directory_iterator(path_, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    // is_directory follows links, so the second check spares a link's target. Access is added
    // before increment, which has to open the folder.
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add,
                      ignored);
    }
  }
  fs::remove_all(path_, ignored);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

bool Exists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

std::string Hex(std::string_view text) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  // Unsigned, so that byte 0xe9 gives indexes 14 and 9, not a negative one.
  for (unsigned char c : text) {
    hex += kDigits[c >> 4];
    hex += kDigits[c & 15];
  }
  return hex;
}

std::string Unhex(std::string_view hex) {
  std::string text;
  // Writing i + 1 rather than size() - 1 keeps empty input from wrapping; "61206" gives "a ".
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    text += static_cast<char>(
        std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  }
  return text;
}

}  // namespace testutil
