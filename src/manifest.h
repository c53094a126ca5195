// Reading one top-level member of the application package's manifest
// (package.json) as text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "error.h"

namespace nuvra {

// The text of the top-level member `key` of the JSON document `content`:
// a string's content with escapes resolved; a number as written when it is
// digits with an optional leading minus, else its shortest plain decimal form
// (1.50 gives 1.5, 1e3 gives 1000); "true" or "false"; an object's or array's
// JSON text as written. Empty for null, a missing member or content in which
// the member can't be found. Any bytes will do: the parser works on a padded
// copy of its own.
std::string JsonMemberText(std::string_view content, std::string_view key);

// The largest manifest read: a real one is a few KiB, and a thousand times
// that parses in milliseconds. Anything larger is refused before it is read
// (a sparse file of a terabyte, a link to a device that never ends).
constexpr size_t kManifestSizeLimit = 8 << 20;

struct PackageValue {
  std::string value;
  Error error;  // the read error
};

// Reads packagePath/package.json, a regular file of at most
// kManifestSizeLimit bytes (see ReadRegularFile), and returns the text of
// member `key` and the read error (logged here too); a manifest that can't
// be read gives the empty text. Memory that can't be had for it is its read
// error ("std::bad_alloc"), never thrown.
PackageValue getPackageJsonInfo(const std::string& packagePath,
                                std::string_view key);

}  // namespace nuvra
