/*
 * Turns path text into the launcher's install and data paths. CleanPath does the lexical work, and
 * JoinPath and DirPart pass their text through it; only CurrentFolder asks the file system.
 * InitInfo derives the process-wide paths from the saved first argument and $HOME, so
 * SaveProcessArgs must have run before it.
 */
#include "paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "environment.h"
#include "file_util.h"
#include "process_args.h"

namespace nuvra {

std::string CleanPath(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path.front() == '/';
  std::vector<std::string_view> kept;
  size_t leading_parents = 0;  // ".." elements a relative path keeps in front
  size_t start = 0;
  // A start equal to the size yields one empty element, which is skipped; after the last element
  // start is size + 1, which ends the loop.
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view element = path.substr(start, end - start);
    start = end + 1;
    if (element.empty() || element == ".") continue;
    if (element == "..") {
      // A ".." is counted only while nothing is kept, so the counted ones belong in front of all
      // kept elements: "a/../../b" drops "a", counts the second ".." and gives "../b", while
      // "/../b" gives "/b".
      if (!kept.empty()) {
        kept.pop_back();
      } else if (!rooted) {
        ++leading_parents;
      }
      continue;
    }
    kept.push_back(element);
  }
  std::string result = rooted ? "/" : "";
  for (size_t i = 0; i < leading_parents; ++i) {
    if (!result.empty()) result += '/';
    result += "..";
  }
  for (std::string_view element : kept) {
    // A rooted result already ends in "/", so its first element gets no second one.
    if (!result.empty() && result.back() != '/') result += '/';
    result += element;
  }
  return result.empty() ? "." : result;
}

std::string JoinPath(std::initializer_list<std::string_view> elements) {
  std::string joined;
  bool any = false;
  for (std::string_view element : elements) {
    if (element.empty()) continue;
    if (any) joined += '/';
    joined += element;
    any = true;
  }
  return any ? CleanPath(joined) : std::string();
}

std::string DirPart(std::string_view path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string_view::npos) return ".";
  // The slash stays in the text, so "/x" gives "/"; cut before it, the text would be empty and
  // clean to ".".
  return CleanPath(path.substr(0, slash + 1));
}

std::string BasePart(std::string_view path) {
  if (path.empty()) return ".";
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path == "/") return "/";
  size_t slash = path.find_last_of('/');
  return std::string(slash == std::string_view::npos ? path
                                                     : path.substr(slash + 1));
}

namespace {

// Compares device and inode. stat follows symbolic links, so two different spellings of one folder
// match.
bool SameFolder(const char* a, const char* b) {
  struct stat sa, sb;
  return ::stat(a, &sa) == 0 && ::stat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

}  // namespace

std::string CurrentFolder() {
  const char* pwd = std::getenv("PWD");
  // $PWD can hold the symbolic links the folder was reached through, which getcwd() resolves. The
  // comparison rejects a stale value.
  if (pwd != nullptr && pwd[0] == '/' && SameFolder(pwd, ".")) return pwd;
  std::vector<char> buffer(4096);
  for (;;) {
    if (::getcwd(buffer.data(), buffer.size()) != nullptr) return buffer.data();
    // ERANGE alone means the buffer is too short, and it is doubled; another error would recur, so
    // it ends the loop.
    if (errno != ERANGE) return std::string();
    buffer.resize(buffer.size() * 2);
  }
}

std::string AbsoluteProgramFolder(std::string_view program,
                                  std::string_view current_folder) {
  std::string folder = DirPart(program);
  // DirPart's result is never empty, so front() is valid. "bin/x" with current folder "/opt" goes
  // on to give "/opt/bin".
  if (folder.front() == '/') return folder;
  if (current_folder.empty()) return std::string();
  return JoinPath({current_folder, folder});
}

namespace {

// Whether `text` is a UUID as macOS writes them: 8-4-4-4-12 hexadecimal
// digits.
bool IsUuid(std::string_view text) {
  constexpr std::string_view kShape = "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX";
  if (text.size() != kShape.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool hex = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') ||
                     (c >= 'a' && c <= 'f');
    if (kShape[i] == '-' ? c != '-' : !hex) return false;
  }
  return true;
}

}  // namespace

bool IsTranslocated(std::string_view path) {
  constexpr std::string_view kMount = "/AppTranslocation/";
  // A match that fails the checks doesn't end the search: a user's folder named AppTranslocation
  // may come before the real mount in the same path.
  for (size_t at = path.find(kMount); at != std::string_view::npos;
       at = path.find(kMount, at + 1)) {
    std::string_view rest = path.substr(at + kMount.size());
    const size_t slash = rest.find('/');
    if (slash == std::string_view::npos || !IsUuid(rest.substr(0, slash)))
      continue;
    rest.remove_prefix(slash);
    // The "d" must be a whole element: "/d/X.app" passes, "/data" doesn't.
    if (rest == "/d" || rest.starts_with("/d/")) return true;
  }
  return false;
}

std::string UserHomeDir() { return EnvValue("HOME"); }

std::string GetNUVRAVidadovePath() {
  const std::vector<std::string>& args = osArgs();
  std::string_view program = args.empty() ? std::string_view() : args.front();
  std::string folder = AbsoluteProgramFolder(program, CurrentFolder());
  WriteAll(STDOUT_FILENO, "GetNUVRAVidadovePath: " + folder + "\n");
  return folder;
}

void InitInfo() {
  userDataPath =
      JoinPath({UserHomeDir(), "Library", "Application Support", productName});
  // The order matters from here on: each path is built from one set before it.
  vidadovePath = GetNUVRAVidadovePath();
  vidadoveExePath = JoinPath({vidadovePath, "vidadove"});
  // The ".." is resolved as text: "/X.app/Contents/MacOS" gives
  // "/X.app/Contents/Resources/app.nw".
  appNWPath = JoinPath({vidadovePath, "../Resources/app.nw"});
  staticPath = JoinPath({appNWPath, "static"});
  pluginPath = JoinPath({staticPath, "plugin"});
}

}  // namespace nuvra
