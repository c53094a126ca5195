// The native application shell: the shared Cocoa application object and its
// delegate. Built as a module of its own against AppKit (GNUstep's on
// Linux), loaded only by the first stage, so the daemon stage never maps the
// toolkit. Everything here runs on the main thread.
//
// NOTE: written for g++'s Objective-C++ too: no @autoreleasepool, no ARC,
// no literals, and no @try/@catch (it crashes in g++'s .mm personality):
// each entry point runs its toolkit work through AppShellCatchException
// (app_shell_guard.m), which reports an exception to the launcher instead
// of leaving it uncaught.
#import <AppKit/AppKit.h>

#include <string.h>

#include "app_shell_guard.h"
#include "app_shell_interface.h"
#ifdef GNUSTEP
#include "app_shell_display.h"
#endif

#ifdef GNUSTEP
// NOTE: GNUstep 0.29 lacks -setActivationPolicy:; it is declared here only
// so the guarded call below compiles, and is never sent there.
@interface NSApplication (BridgeActivationPolicy)
- (BOOL)setActivationPolicy:(NSInteger)policy;
@end

// NOTE: GNUstep's GUI library exports its back end's start but no header
// declares it. NSApplication calls it before it connects to the display;
// calls after the first do nothing.
extern "C" BOOL initialize_gnustep_backend(void);
#endif

static struct AppShellHost host;

static void CallDidFinishLaunching(void) {
  if (host.did_finish_launching != NULL) host.did_finish_launching();
}

static void CallOpenFile(const char* file_name) {
  if (host.open_file != NULL) host.open_file(file_name);
}

// Runs `body`; an exception it raises goes to the launcher. Whether it
// returned.
static bool Guarded(void (*body)(void)) {
  char reason[1024];
  if (!AppShellCatchException(body, reason, sizeof reason)) return true;
  if (host.toolkit_failed != NULL) host.toolkit_failed(reason);
  return false;
}

@interface AppDelegate : NSObject <NSApplicationDelegate>
@end

@implementation AppDelegate
- (void)applicationDidFinishLaunching:(NSNotification*)notification {
  (void)notification;
  CallDidFinishLaunching();
}

- (BOOL)application:(NSApplication*)sender openFile:(NSString*)filename {
  (void)sender;
  CallOpenFile([filename UTF8String]);
  return NO;
}
@end

static AppDelegate* appDelegate = nil;
static BOOL initialised = NO;

#ifdef GNUSTEP
// NOTE: GNUstep reads the command line itself: plain paths before the first
// "-" argument become open-file events, but "-Key value" pairs become user
// defaults and some of them act (-GSTempPath deletes its file, -NSPrint
// prints and quits). The launcher's arguments belong to the application it
// starts, so GNUstep is shown only the program name and those paths.
static void ShowToolkitOnlyDocuments(void) {
  extern char** environ;
  int count = host.argc > 0 ? 1 : 0;
  while (count < host.argc && host.argv[count][0] != '-') ++count;
  [NSProcessInfo initializeWithArguments:host.argv count:count environment:environ];
}
#endif

extern "C" __attribute__((visibility("default"))) void AppShellBind(
    const struct AppShellHost* new_host) {
  host = *new_host;
}

// Everything the toolkit sets up before it connects to its window server.
static void PrepareToolkit(void) {
#ifdef GNUSTEP
  ShowToolkitOnlyDocuments();
#endif
  // No icon window, and no window-manager probing (which prints a line per
  // window style without a window manager). GNUstep reads both while
  // creating the application; macOS ignores these keys.
  //
  // GSLogWorkspaceTimeout: GNUstep finds its notification server through
  // port names guarded by one lock folder, which it waits for 2 s at most;
  // a launch storm can hold it longer. The workspace then raises out of the
  // activation and the launch loses its document. Nothing here needs
  // workspace notifications, so GNUstep is told to log that failure (on
  // standard error) and go on.
  NSDictionary* toolkit_defaults =
      [NSDictionary dictionaryWithObjectsAndKeys:@"YES", @"GSSuppressAppIcon", @"NO",
                                                 @"GSX11HandlesWindowDecorations", @"YES",
                                                 @"GSLogWorkspaceTimeout", nil];
  [[NSUserDefaults standardUserDefaults] registerDefaults:toolkit_defaults];
#ifdef GNUSTEP
  // Loads the back end, which the application would load first thing.
  initialize_gnustep_backend();
#endif
}

extern "C" __attribute__((visibility("default"))) const char* AppShellUnavailableReason(void) {
  NSAutoreleasePool* pool = [[NSAutoreleasePool alloc] init];
  bool prepared = Guarded(PrepareToolkit);
  [pool release];
  // The exception has gone to the launcher, which reports it.
  if (!prepared) return "the toolkit raised an exception";
#ifdef GNUSTEP
  // NOTE: only now, with the toolkit prepared up to its connection. A
  // server that resets when its last client leaves takes tens of
  // milliseconds to come back after the previous launch; the preparation
  // overlaps that wait instead of following it, as it does in an
  // application that opens its display itself.
  return DisplayProblem();
#else
  return NULL;  // the window server is always there
#endif
}

static void CreateApplication(void) {
  NSApplication* application = [NSApplication sharedApplication];
  appDelegate = [[AppDelegate alloc] init];
  [application setDelegate:appDelegate];
  initialised = YES;
}

static void RunLoop(void) {
  if ([NSApp respondsToSelector:@selector(setActivationPolicy:)]) {
    [NSApp setActivationPolicy:NSApplicationActivationPolicyRegular];
  }
  [NSApp activateIgnoringOtherApps:YES];
  [NSApp run];
}

// macOS 14 and later activate cooperatively: the application this first
// stage starts was given no activation and may open behind Finder. Handing
// the activation on to the bundle's own identifier, which the NW.js process
// of the same bundle runs under, lets it come to the front. The method is
// macOS 14's (GNUstep lacks it), so it is asked for and sent by name; that
// also builds with SDKs that do not declare it.
static void YieldActivationToOwnBundle(void) {
  SEL yield = NSSelectorFromString(@"yieldActivationToApplicationWithBundleIdentifier:");
  if (![NSApp respondsToSelector:yield]) return;
  NSString* identifier = [[NSBundle mainBundle] bundleIdentifier];
  if (identifier != nil) [NSApp performSelector:yield withObject:identifier];
}

static void Terminate(void) {
  YieldActivationToOwnBundle();
  [NSApp terminate:nil];
}

extern "C" __attribute__((visibility("default"))) void InitSharedApplication(void) {
  if (!initialised) Guarded(CreateApplication);
}

extern "C" __attribute__((visibility("default"))) void RunApplication(void) {
  NSAutoreleasePool* pool = [[NSAutoreleasePool alloc] init];
  Guarded(RunLoop);
  // Only if the loop stopped some other way than terminate:. The
  // application must not keep a delegate that is about to go; the reference
  // stays, but nothing sends it a message any more.
  if (appDelegate != nil) {
    [NSApp setDelegate:nil];
    [appDelegate release];
  }
  [pool release];
}

extern "C" __attribute__((visibility("default"))) void TerminateApplication(void) {
  NSAutoreleasePool* pool = [[NSAutoreleasePool alloc] init];
  Guarded(Terminate);
  [pool release];
}
