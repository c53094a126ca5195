#include "manifest.h"

#include <simdjson.h>

#include <new>
#include <utility>

#include "decimal_text.h"
#include "file_util.h"
#include "logger.h"
#include "paths.h"

namespace nuvra {

namespace {

// Without the white space simdjson leaves after a token: JSON's four
// white-space characters, no others (a command's output is trimmed of the
// C locale's six).
std::string_view TrimTrailingSpace(std::string_view text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' ||
                           text.back() == '\n' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

bool IsPlainInteger(std::string_view text) {
  if (!text.empty() && text.front() == '-') text.remove_prefix(1);
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::string NumberText(simdjson::ondemand::value& value) {
  std::string_view written = TrimTrailingSpace(value.raw_json_token());
  if (IsPlainInteger(written)) return std::string(written);
  double number;
  if (value.get_double().get(number) != simdjson::SUCCESS) return {};
  return ShortestFixedText(number);
}

// An object's or array's JSON text as written, without the white space
// simdjson includes after it.
template <typename Container>
std::string RawText(simdjson::simdjson_result<Container> result) {
  Container container;
  std::string_view raw;
  if (std::move(result).get(container) != simdjson::SUCCESS ||
      container.raw_json().get(raw) != simdjson::SUCCESS) {
    return {};
  }
  return std::string(TrimTrailingSpace(raw));
}

// The key with its escapes resolved. simdjson 3.0 takes no argument; later
// versions ask whether invalid escapes may be replaced (they may not).
// (A template, so that only the branch that fits is compiled.)
template <typename Field>
simdjson::simdjson_result<std::string_view> UnescapedKey(Field& field) {
  if constexpr (requires { field.unescaped_key(false); }) {
    return field.unescaped_key(false);
  } else {
    return field.unescaped_key();
  }
}

std::string ValueText(simdjson::ondemand::value& value) {
  simdjson::ondemand::json_type type;
  if (value.type().get(type) != simdjson::SUCCESS) return {};
  switch (type) {
    case simdjson::ondemand::json_type::string: {
      std::string_view text;
      if (value.get_string().get(text) != simdjson::SUCCESS) return {};
      return std::string(text);
    }
    case simdjson::ondemand::json_type::number:
      return NumberText(value);
    case simdjson::ondemand::json_type::boolean: {
      bool flag;
      if (value.get_bool().get(flag) != simdjson::SUCCESS) return {};
      return flag ? "true" : "false";
    }
    case simdjson::ondemand::json_type::object:
      return RawText(value.get_object());
    case simdjson::ondemand::json_type::array:
      return RawText(value.get_array());
    case simdjson::ondemand::json_type::null:
      return {};
  }
  return {};
}

}  // namespace

std::string JsonMemberText(std::string_view content, std::string_view key) {
  // The kernel this build can always run, chosen once and without probing
  // the processor: simdjson's probe takes longer than the portable kernel's
  // parse of a manifest of a few KiB. Nor can SIMDJSON_FORCE_IMPLEMENTATION,
  // which the probe reads, name another.
  static const bool kernel_chosen = [] {
    simdjson::get_active_implementation() = simdjson::builtin_implementation();
    return true;
  }();
  static_cast<void>(kernel_chosen);
  // simdjson reads a few bytes past the end of what it parses.
  const simdjson::padded_string padded(content);
  simdjson::ondemand::parser parser;
  simdjson::ondemand::document document;
  if (parser.iterate(padded).get(document) != simdjson::SUCCESS) {
    return {};
  }
  simdjson::ondemand::object root;
  if (document.get_object().get(root) != simdjson::SUCCESS) return {};
  // Keys are compared with their escapes resolved ("ver\u0073ion" is the
  // member version); simdjson's own field lookup compares them as written.
  for (auto member : root) {
    simdjson::ondemand::field field;
    if (std::move(member).get(field) != simdjson::SUCCESS) return {};
    std::string_view name;
    if (UnescapedKey(field).get(name) != simdjson::SUCCESS) return {};
    if (name == key) return ValueText(field.value());
  }
  return {};
}

PackageValue getPackageJsonInfo(const std::string& packagePath,
                                std::string_view key) {
  std::string manifest = JoinPath({packagePath, "package.json"});
  PackageValue result;
  try {
    ReadResult read = ReadRegularFile(manifest, kManifestSizeLimit);
    result.error = std::move(read.error);
    if (!result.error) result.value = JsonMemberText(read.content, key);
  } catch (const std::bad_alloc& failure) {
    // The manifest is optional: memory it can't have fails its read, and
    // the launch goes on without the version.
    result = {std::string(), Error::New(failure.what())};
  }
  if (result.error) {
    Log->Printf("[getPackageJsonInfo]read %s, err: %v\n",
                {manifest, result.error});
  }
  return result;
}

}  // namespace nuvra
