#include "process_args.h"

#include <gtest/gtest.h>

#include <cstring>

namespace nuvra {
namespace {

TEST(OverwriteArgument, NeverExtendsTheStorage) {
  struct Case {
    std::string argument;  // the original first argument
    std::string want;      // the storage afterwards, up to and with its NUL
  } cases[] = {
      {std::string(40, 'x'),
       "nuvradevtools Daemon" + std::string(1, '\0') + std::string(19, 'x')},
      {"/a/b/c/d", "nuvradev"},
      {std::string(20, 'x'), "nuvradevtools Daemon"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument.size());
    // The storage as the kernel lays it out: the argument, its NUL, and the
    // next argument, which must stay untouched.
    std::string storage = c.argument + '\0' + "next";
    OverwriteArgument(storage.data(), c.argument.size(),
                      "nuvradevtools Daemon");
    EXPECT_EQ(storage.substr(0, c.argument.size()),
              c.want.substr(0, c.argument.size()));
    EXPECT_EQ(std::strlen(storage.c_str()),
              std::min<size_t>(c.argument.size(), 20));
    EXPECT_EQ(storage.substr(c.argument.size()), std::string(1, '\0') + "next");
  }
}

}  // namespace
}  // namespace nuvra
