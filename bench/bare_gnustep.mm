// The baseline for the first stage: a bare GNUstep application that does
// sharedApplication, run, and terminate: in applicationDidFinishLaunching:,
// with the same quiet defaults as the launcher's shell.
#import <AppKit/AppKit.h>

@interface BareDelegate : NSObject
@end
@implementation BareDelegate
- (void)applicationDidFinishLaunching:(NSNotification*)notification {
  (void)notification;
  [NSApp terminate:nil];
}
@end

int main() {
  NSAutoreleasePool* pool = [[NSAutoreleasePool alloc] init];
  [[NSUserDefaults standardUserDefaults]
      registerDefaults:[NSDictionary
                           dictionaryWithObjectsAndKeys:@"YES", @"GSSuppressAppIcon", @"NO",
                                                        @"GSX11HandlesWindowDecorations", nil]];
  [NSApplication sharedApplication];
  [NSApp setDelegate:[[BareDelegate alloc] init]];
  [NSApp run];
  [pool release];
  return 0;
}
