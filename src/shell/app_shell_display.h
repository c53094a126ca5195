// Inside the shell module (GNUstep only): why the toolkit's display can't be
// used, or NULL when it answers. Kept apart from the Objective-C++ file so
// that the X library's names never meet AppKit's.
#pragma once

extern "C" const char* DisplayProblem(void);
