// The launcher side of the application shell: the two event handler slots,
// the callbacks the native delegate calls, and one-line wrappers around the
// native entry points of the shell module (src/shell/app_shell.mm).
//
// Main thread only: the slots are written before the application loop
// starts and read by the callbacks on the main thread inside it (the first
// stage's launch watch, its other thread, never touches them).
#pragma once

#include <functional>
#include <string>

#include "error.h"

namespace nuvra {

using OpenFileHandler = std::function<void(const std::string& file_name)>;
using DidFinishLaunchingHandler = std::function<void()>;

inline OpenFileHandler appOpenFileFunc;
inline DidFinishLaunchingHandler appDidFinishLaunchingFunc;

// Loads the shell module from the bundle (once: Contents/MacOS on Linux,
// Contents/Frameworks on macOS, found from the launcher's executable) and calls
// its InitSharedApplication. Returns why the shell is unavailable: no module,
// a module without the entry points, no display to run it on, or an
// exception the toolkit raised while creating the application ("toolkit
// exception NAME: REASON"). The other wrappers do nothing while the shell
// is unavailable.
Error InitApplication();
void OnApplicationOpenFile(OpenFileHandler handler);
void OnApplicationDidFinishLaunching(DidFinishLaunchingHandler handler);
// Runs the application loop. Returns only if the loop stopped, with the
// toolkit's exception if it raised one.
Error RunApplication();
// Asks the application to terminate, which normally ends the process.
// Returns the toolkit's exception if it raised one instead.
Error TerminateApplication();
// Without a shell, or when its loop failed before the event: does what the
// toolkit's did-finish-launching event would have done (runs that handler,
// its failures caught and logged as the event's are).
void FinishLaunchingWithoutShell();
// Whether the toolkit module was loaded into this process (InitApplication
// found its entry points): the process must then end through exit(3), so
// that the toolkit's exit handlers run.
bool AppShellLoaded();

}  // namespace nuvra

extern "C" {
// Called by the delegate: run the handler when its slot is set. A null
// `file_name` counts as the empty text; the string is not kept. Nothing
// thrown in a handler leaves these: it is logged here.
void callOnApplicationDidFinishLaunchingHandler(void) noexcept;
void callOnApplicationOpenFileHandler(const char* file_name) noexcept;
// Called by the module when the toolkit raised an exception in an entry
// point; the reason ("NAME: REASON") is kept for that entry point's wrapper.
void callOnApplicationToolkitFailure(const char* reason) noexcept;
}
