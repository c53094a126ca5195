/* The plain C boundary between the launcher and its application-shell
 * module (the only part that links the GUI toolkit). The launcher loads the
 * module at run time, looks these names up, binds its callbacks and then
 * calls the three entry points on the main thread. Nothing thrown crosses
 * it either way: the launcher's callbacks catch what their handlers throw,
 * and the module's entry points catch the toolkit's exceptions. */
#ifndef NUVRA_APP_SHELL_INTERFACE_H_
#define NUVRA_APP_SHELL_INTERFACE_H_

#ifdef __cplusplus
extern "C" {
#endif

struct AppShellHost {
  /* Called from the delegate's did-finish-launching and open-file methods.
   * open_file receives a NUL-terminated UTF-8 string, or NULL. */
  void (*did_finish_launching)(void);
  void (*open_file)(const char* file_name);
  /* Called when the toolkit raised an exception inside one of the entry
   * points or the unavailable check, which then returns: `reason` is the
   * exception's "NAME: REASON" (valid during the call). */
  void (*toolkit_failed)(const char* reason);
  /* The launcher's argument list; the toolkit may read documents from it. */
  int argc;
  char** argv;
};

/* Symbol names, for dlsym. */
#define APP_SHELL_BIND_SYMBOL "AppShellBind"
#define APP_SHELL_INIT_SYMBOL "InitSharedApplication"
#define APP_SHELL_RUN_SYMBOL "RunApplication"
#define APP_SHELL_TERMINATE_SYMBOL "TerminateApplication"
#define APP_SHELL_UNAVAILABLE_SYMBOL "AppShellUnavailableReason"

/* Stores `host` (copied) for the delegate. Call before the entry points. */
typedef void (*AppShellBindFunction)(const struct AppShellHost* host);
typedef void (*AppShellEntryFunction)(void);
/* Prepares the toolkit up to its window server's connection, then tells why
 * the toolkit can't run in this process, or NULL when it can (an exception
 * raised on the way also goes to toolkit_failed). Call it after AppShellBind
 * and before InitSharedApplication, which it guards. The text is the
 * module's and stays valid. */
typedef const char* (*AppShellUnavailableFunction)(void);

#ifdef __cplusplus
}
#endif

#endif /* NUVRA_APP_SHELL_INTERFACE_H_ */
