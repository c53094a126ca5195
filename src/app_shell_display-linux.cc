// Part of the shell module on GNUstep: whether the X display answers.
//
// NOTE: GNUstep's back end ends the process with status 1 when its display
// can't be opened (a stale forwarded display, a server that refuses the
// connection), before the application finishes launching. Opening the
// display once beforehand lets the launcher fall back instead.
#include <X11/Xlib.h>

#include <cstdio>

#include "app_shell_display.h"

const char* DisplayProblem(void) {
  Display* display = XOpenDisplay(nullptr);
  if (display != nullptr) {
    XCloseDisplay(display);
    return nullptr;
  }
  static char message[256];
  std::snprintf(message, sizeof message, "no display: cannot open display %s",
                XDisplayName(nullptr));
  return message;
}
