// The shell module's one exception handler, in plain Objective-C.
//
// NOTE: g++'s Objective-C++ crashes at the first exception thrown through
// an @try in a .mm file (in __gxx_personality_v0), so the @try/@catch lives
// in this .m file, which every Objective-C compiler handles alike.
#import <Foundation/Foundation.h>

#include <stdio.h>

#include "app_shell_guard.h"

static const char* TextOf(NSString* text) {
  const char* bytes = text == nil ? NULL : [text UTF8String];
  return bytes == NULL ? "" : bytes;
}

int AppShellCatchException(void (*body)(void), char* reason, size_t size) {
  NSAutoreleasePool* pool = [[NSAutoreleasePool alloc] init];
  int caught = 0;
  @try {
    body();
  } @catch (NSException* exception) {
    snprintf(reason, size, "%s: %s", TextOf([exception name]), TextOf([exception reason]));
    caught = 1;
  } @catch (id other) {
    snprintf(reason, size, "%s", TextOf([other description]));
    caught = 1;
  }
  [pool release];
  return caught;
}
