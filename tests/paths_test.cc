/*
 * Runs tables of literal paths through the path helpers and compares each result with an expected
 * text or flag. The expectations are purely textual: the named folders need not exist, and ".."
 * cancels the element before it whatever that is on disk. Each loop puts its input into a
 * SCOPED_TRACE, so a failing row can be told from its neighbours, and the tests share no state.
 */
#include "paths.h"

#include <gtest/gtest.h>

namespace nuvra {
namespace {

// Empty input gives ".". A ".." at the root is dropped, but at the front of a relative path it
// stays, having nothing to cancel: in "../../a/../b" only "a" goes, which leaves "../../b". Names
// that merely begin with dots, "..." and "..a", are ordinary elements.
TEST(CleanPath, CollapsesDotsAndSlashes) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"", "."},
      {".", "."},
      {"/", "/"},
      {"//", "/"},
      {"a/b/", "a/b"},
      {"a//b///c", "a/b/c"},
      {"./a/./b/.", "a/b"},
      {"a/../b", "b"},
      {"a/..", "."},
      {"a/../..", ".."},
      {"../a", "../a"},
      {"../../a/../b", "../../b"},
      {"/..", "/"},
      {"/../a/..", "/"},
      {"/a/b/../../..", "/"},
      {"/Applications/X.app/Contents/MacOS/../Resources/app.nw",
       "/Applications/X.app/Contents/Resources/app.nw"},
      {"a/...", "a/..."},
      {"..a/b", "..a/b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(CleanPath(c.in), c.want);
    // Cleaning is idempotent.
    EXPECT_EQ(CleanPath(CleanPath(c.in)), c.want);
  }
}

// Empty elements are dropped before joining, so {"", "vidadove"} stays relative instead of
// becoming "/vidadove". With nothing left the result is "", unlike CleanPath's "." for empty text.
TEST(JoinPath, JoinsNonEmptyElementsAndCleans) {
  struct Case {
    std::initializer_list<std::string_view> elements;
    const char* want;
  } cases[] = {
      {{"/Applications/X.app/Contents/MacOS", "../Resources/app.nw"},
       "/Applications/X.app/Contents/Resources/app.nw"},
      {{"", ""}, ""},
      {{}, ""},
      {{"", "../Resources/app.nw"}, "../Resources/app.nw"},
      {{"", "vidadove"}, "vidadove"},
      {{"/home/u", "", "Library", "Application Support", "NUVRA-Vidadove"},
       "/home/u/Library/Application Support/NUVRA-Vidadove"},
      {{"a/", "/b/"}, "a/b"},
      {{"/", ".."}, "/"},
      {{".", "."}, "."},
  };
  for (const Case& c : cases) {
    // Brackets make empty elements visible: {"", ""} is traced as "[][]", {} as nothing.
    std::string trace;
    for (std::string_view e : c.elements)
      trace.append("[").append(e).append("]");
    SCOPED_TRACE(trace);
    EXPECT_EQ(JoinPath(c.elements), c.want);
  }
}

// A trailing slash counts for the folder but not for the name: "a/b/" gives "a/b" and "b", so
// joining the two parts need not give the path back.
TEST(DirAndBase, SplitAtTheLastSlash) {
  struct Case {
    const char* path;
    const char* dir;
    const char* base;
  } cases[] = {
      {"nuvradevtools", ".", "nuvradevtools"},
      {"/a/b/nuvradevtools", "/a/b", "nuvradevtools"},
      {"/nuvradevtools", "/", "nuvradevtools"},
      {"./x", ".", "x"},
      {"a/b/", "a/b", "b"},
      {"/", "/", "/"},
      {"", ".", "."},
      {"../MacOS/launcher", "../MacOS", "launcher"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(DirPart(c.path), c.dir);
    EXPECT_EQ(BasePart(c.path), c.base);
  }
}

// The current folder matters only for a relative program: "../b/launcher" in "/work/F" becomes
// "/work/F/../b/launcher", whose folder is "/work/b". If that folder is unknown (""), a relative
// program gives "" rather than a relative guess.
TEST(AbsoluteProgramFolder, ResolvesARelativeProgramAgainstTheCurrentFolder) {
  struct Case {
    const char* program;
    const char* cwd;
    const char* want;
  } cases[] = {
      {"/Applications/X.app/Contents/MacOS/launcher", "/elsewhere",
       "/Applications/X.app/Contents/MacOS"},
      {"/Applications/X.app/Contents/MacOS/launcher", "",
       "/Applications/X.app/Contents/MacOS"},
      {"launcher", "/work/F", "/work/F"},
      {"./launcher", "/work/F", "/work/F"},
      {"X.app/Contents/MacOS/launcher", "/work/F",
       "/work/F/X.app/Contents/MacOS"},
      {"../b/launcher", "/work/F", "/work/b"},
      {"launcher", "", ""},
      {"", "/work/F", "/work/F"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    EXPECT_EQ(AbsoluteProgramFolder(c.program, c.cwd), c.want);
  }
}

// A match needs three elements in a row: AppTranslocation, an identifier of 8-4-4-4-12 hex digits
// in either case, and "d". The row with two AppTranslocation elements shows that the search must
// go on after a first one that doesn't fit.
TEST(IsTranslocated, OnlyAFolderOfATranslocationMount) {
  struct Case {
    const char* path;
    bool translocated;
  } cases[] = {
      {"/private/var/folders/x1/abc/T/AppTranslocation/"
       "6A3F1D2E-0B7C-4B8E-9F10-1234567890AB/d/X.app/Contents/MacOS",
       true},
      {"/private/var/folders/x1/abc/T/AppTranslocation/"
       "6a3f1d2e-0b7c-4b8e-9f10-1234567890ab/d/X.app",
       true},
      // A user's own folder of that name, and shapes close to a mount's.
      {"/Users/me/Projects/AppTranslocation/X.app/Contents/MacOS", false},
      {"/Users/me/AppTranslocation/6A3F1D2E-0B7C-4B8E-9F10-1234567890AB/"
       "X.app",
       false},
      {"/Users/me/AppTranslocation/6A3F1D2E-0B7C-4B8E-9F10-123456789/d/X.app",
       false},
      {"/Users/me/AppTranslocation/6A3F1D2E-0B7C-4B8E-9F10-1234567890AG/d/"
       "X.app",
       false},
      {"/Users/me/AppTranslocation/x/AppTranslocation/"
       "6A3F1D2E-0B7C-4B8E-9F10-1234567890AB/d/X.app",
       true},
      {"/Applications/X.app/Contents/MacOS", false},
      {"/Users/me/Downloads/AppTranslocationNotes/X.app/Contents/MacOS", false},
      {"/Users/me/MyAppTranslocation/X.app/Contents/MacOS", false},
      {"AppTranslocation/X.app", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(IsTranslocated(c.path), c.translocated);
  }
}

}  // namespace
}  // namespace nuvra
