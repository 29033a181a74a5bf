/* vexlo on the fast clock (fast_clock.c): puts that library in front of whatever LD_PRELOAD holds already and runs
 * the tool with the same arguments. A program rather than a shell script so that it is built as the tool is
 * (instrumented, under the sanitizers): the tool's trace command runs programs with its own interposer in front,
 * and this program is one of them when a test traces the tool. */
#define _POSIX_C_SOURCE 200809L
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char** argv) {
    (void)argc;
    const char* before = getenv("LD_PRELOAD");
    const size_t length = strlen(VEXLO_FAST_CLOCK_LIBRARY) + (before != NULL ? strlen(before) + 1 : 0) + 1;
    char* preload = malloc(length);
    if (preload == NULL) return 127;
    if (before != NULL && *before != '\0') {
        snprintf(preload, length, "%s:%s", VEXLO_FAST_CLOCK_LIBRARY, before);
    } else {
        snprintf(preload, length, "%s", VEXLO_FAST_CLOCK_LIBRARY);
    }
    if (setenv("LD_PRELOAD", preload, 1) != 0 || setenv("VEXLO_TEST_CLOCK_FILE", VEXLO_FAST_CLOCK_FILE, 0) != 0) {
        perror("setenv");
        return 127;
    }
    execv(VEXLO_TOOL_PATH, argv);
    perror(VEXLO_TOOL_PATH);
    return 127;
}
