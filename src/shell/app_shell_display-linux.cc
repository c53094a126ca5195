// Part of the shell module on GNUstep: whether the X display answers.
//
// NOTE: GNUstep's back end opens its display once, while the application
// is created; when that fails it raises, and uncaught that ends the process
// with status 1. Opening the display beforehand names the problem and
// lets the launcher fall back, and a server that is regenerating is tried
// again.
//
// The connection stays open for the rest of the first stage's short life.
// An X server that resets when its last client leaves (Xvfb's and a bare
// X server's default) would otherwise regenerate right after the check,
// and the toolkit's own connection, or another launch's check, would arrive
// during the reset and be refused.
//
// xcb rather than Xlib: the connection's setup answered is all the check
// needs, without the requests and the set-up Xlib adds to it.
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "app_shell_display.h"

namespace {

// A server that is regenerating refuses connections for a moment (Xvfb:
// about 30 ms); retry within this bound, ten times that, before the
// fallback. A display that nobody serves costs the fallback this much.
constexpr std::chrono::milliseconds kRegenerationLimit{300};
constexpr std::chrono::milliseconds kRetryPause{10};

}  // namespace

const char* DisplayProblem(void) {
  static xcb_connection_t* held = nullptr;
  if (held != nullptr) return nullptr;
  const char* name = std::getenv("DISPLAY");
  if (name == nullptr || name[0] == '\0') {
    return "no display: DISPLAY is not set";
  }
  const auto give_up = std::chrono::steady_clock::now() + kRegenerationLimit;
  for (;;) {
    // Returns once the server has answered the connection's setup.
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection) == 0) {
      held = connection;
      return nullptr;
    }
    xcb_disconnect(connection);
    if (std::chrono::steady_clock::now() >= give_up) break;
    std::this_thread::sleep_for(kRetryPause);
  }
  static char message[256];
  std::snprintf(message, sizeof message, "no display: cannot open display %s",
                name);
  return message;
}
