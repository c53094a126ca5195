/* Inside the shell module: runs a piece of toolkit work and catches an
 * Objective-C exception it raises, so that a toolkit failure becomes a value
 * instead of an uncaught exception (an exit, or GNUstep's modal
 * critical-error panel, which holds the process for ever). */
#ifndef NUVRA_APP_SHELL_GUARD_H_
#define NUVRA_APP_SHELL_GUARD_H_

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Calls `body`. Returns 0 when it returned; 1 when it raised, with the
 * exception's "NAME: REASON" written to `reason` (NUL-terminated, cut to
 * `size`). */
int AppShellCatchException(void (*body)(void), char* reason, size_t size);

#ifdef __cplusplus
}
#endif

#endif /* NUVRA_APP_SHELL_GUARD_H_ */
