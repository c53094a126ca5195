#include "manifest.h"

#include <gtest/gtest.h>

namespace nuvra {
namespace {

TEST(JsonMemberText, AnyBufferWillDo) {
  // Capacity exactly the size, as a plain copy has it; and a view that ends
  // inside a larger text.
  std::string exact = R"({"version": "1.2.3"})";
  exact.shrink_to_fit();
  EXPECT_EQ(JsonMemberText(exact, "version"), "1.2.3");
  std::string_view inside = R"({"version": 42}, "version": 7})";
  EXPECT_EQ(JsonMemberText(inside.substr(0, 15), "version"), "42");
  EXPECT_EQ(JsonMemberText(inside.substr(0, 14), "version"), "");
}

TEST(JsonMemberText, ValueKinds) {
  struct Case {
    const char* json;
    const char* want;
  } cases[] = {
      {R"({"version": "1.2.3"})", "1.2.3"},
      {R"({"version": "a\"b\\c\u0041\n"})", "a\"b\\cA\n"},
      {R"({"version": 12})", "12"},
      {R"({"version": -7 })", "-7"},
      {R"({"version": 12345678901234567890123})", "12345678901234567890123"},
      {R"({"version": 1.50})", "1.5"},
      {R"({"version": 1e3})", "1000"},
      {R"({"version": -2.5E-1 })", "-0.25"},
      {R"({"version": 0.1})", "0.1"},
      {R"({"version": true})", "true"},
      {R"({"version": false})", "false"},
      {R"({"version": null})", ""},
      {R"({"version": {"a": [1, 2]} , "x": 1})", R"({"a": [1, 2]})"},
      {R"({"version": [1, "two"] })", R"([1, "two"])"},
      {R"({"name": "x"})", ""},
      {R"({"nested": {"version": "9"}})", ""},
      {R"({"name": "x", "version": "2"})", "2"},
      {R"({"ver\u0073ion": "escaped key"})", "escaped key"},
      {R"({"version": "first", "version": "second"})", "first"},
      {R"(["version"])", ""},
      {R"("version")", ""},
      {"", ""},
      {"not json", ""},
      {R"({"version": "unterminated)", ""},
      {"\x01\xff\xfe{", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(JsonMemberText(c.json, "version"), c.want);
  }
}

TEST(JsonMemberText, LongFixedFormsAndDeepNesting) {
  std::string tiny = JsonMemberText(R"({"version": 1e-300})", "version");
  EXPECT_EQ(tiny.size(), 302u);  // "0." and 300 digits
  EXPECT_EQ(tiny.back(), '1');
  std::string huge = JsonMemberText(R"({"version": 1e308})", "version");
  EXPECT_EQ(huge.size(), 309u);
  // Nesting far beyond the parser's depth limit before the member.
  std::string deep = R"({"a": )" + std::string(100000, '[') +
                     std::string(100000, ']') + R"(, "version": "3"})";
  // Whether the parser gives up or finds the member, it must return.
  std::string found = JsonMemberText(deep, "version");
  EXPECT_TRUE(found.empty() || found == "3") << found;
}

TEST(JsonMemberText, HundredMegabyteManifest) {
  std::string big = R"({"padding": ")" + std::string(100 << 20, 'p') +
                    R"(", "version": "7"})";
  EXPECT_EQ(JsonMemberText(big, "version"), "7");
  // Cut off before its end: the member can't be found.
  std::string cut = R"({"padding": ")" + std::string(100 << 20, 'p');
  EXPECT_EQ(JsonMemberText(cut, "version"), "");
}

}  // namespace
}  // namespace nuvra
