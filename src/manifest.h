// Reading one top-level member of the application package's manifest
// (package.json) as text.
#pragma once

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

struct PackageValue {
  std::string value;
  Error error;  // the read error
};

// Reads packagePath/package.json and returns the text of member `key` and
// the read error (logged here too). A partial read still gives its value.
PackageValue getPackageJsonInfo(const std::string& packagePath,
                                std::string_view key);

}  // namespace nuvra
