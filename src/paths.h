// Path text handling and the launcher's install and data paths.
//
// Paths are plain text: joined with "/" and cleaned lexically, never resolved
// against the file system (symbolic links stay as they are). The process-wide
// path values are computed once by InitInfo during start-up and only read
// afterwards, so they need no lock.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace nuvra {

// Lexical cleaning: repeated slashes collapse, "." elements go, each ".."
// removes the element before it (kept at the start of a relative path,
// dropped at the root), a trailing slash goes; an empty result is ".".
std::string CleanPath(std::string_view path);

// Joins the non-empty elements with "/" and cleans the result. Only empty
// elements give the empty text.
std::string JoinPath(std::initializer_list<std::string_view> elements);

// Everything before the last slash, cleaned; "." when there is no slash.
std::string DirPart(std::string_view path);

// The last element of `path`, trailing slashes ignored; "/" for the root,
// "." for the empty text.
std::string BasePart(std::string_view path);

// The current folder: $PWD when it is absolute and names the same folder as
// the process's working folder, else getcwd(). Empty when neither works.
std::string CurrentFolder();

// The absolute, cleaned folder part of `program` (made absolute against
// `current_folder` when relative). Empty when `program`'s folder is relative
// and `current_folder` is empty.
std::string AbsoluteProgramFolder(std::string_view program,
                                  std::string_view current_folder);

// Whether `path` lies in an App Translocation mount: macOS runs a
// quarantined bundle opened where it was downloaded from a random read-only
// copy, ".../AppTranslocation/UUID/d/X.app", until the bundle is moved (to
// /Applications, with Finder). A folder of the user's own that happens to be
// named AppTranslocation is no such mount.
bool IsTranslocated(std::string_view path);

// $HOME, or the empty text when it is unset or empty.
std::string UserHomeDir();

// AbsoluteProgramFolder of the process's first argument; also prints the
// "GetNUVRAVidadovePath:" line on standard output.
std::string GetNUVRAVidadovePath();

// Computes the process-wide values below from the first argument and $HOME.
void InitInfo();

// Process-wide values, set by InitInfo.
inline const std::string productName = "NUVRA-Vidadove";
inline std::string userDataPath;
inline std::string vidadovePath;
inline std::string vidadoveExePath;
inline std::string appNWPath;
inline std::string staticPath;
inline std::string pluginPath;

// The folder of the three logs, relative to userDataPath.
inline constexpr char kLogFolder[] = "NUVRAappLog";

}  // namespace nuvra
