/* The tool's end-to-end tests run it on a fast clock: put in front of it with LD_PRELOAD (the wrapper script the
 * tests' CMake file writes), this library makes the monotonic clock run ahead of the real one by a small step at
 * every reading. The driver's waits poll that clock and the simulated module times its flash, conversions and
 * playback on it, so a wait of seconds passes in a few hundred thousand readings while driver and module still
 * agree on time, as they do on the virtual clock of the unit tests. How far the clock is ahead is kept in a file
 * shared by every process of a test run (VEXLO_TEST_CLOCK_FILE), because the simulated state that one run of the
 * tool saves carries times on that clock into the next. Sleeps and every other clock stay real.
 *
 * Only for programs written in C or C++ that wait by polling: an interpreter that sleeps until a deadline on the
 * monotonic clock (Python's time.sleep does) would oversleep by the lead, which is why the tests put it in front
 * of the tool alone. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

typedef int (*ClockGettime)(clockid_t, struct timespec*);

/* 10 us a reading: a 1 ms pause of the driver takes 100 readings, some microseconds. */
static const int64_t STEP_NS = 10000;
static const int64_t NS_PER_S = 1000000000;

static _Atomic int64_t processLead;              /* when the shared file cannot be had */
static _Atomic(_Atomic int64_t*) lead;           /* the shared lead in nanoseconds, once mapped */
static _Atomic(ClockGettime) realClockGettime;

static _Atomic int64_t* Lead(void) {
    _Atomic int64_t* current = atomic_load(&lead);
    if (current != NULL) return current;
    _Atomic int64_t* mapped = &processLead;
    const char* file = getenv("VEXLO_TEST_CLOCK_FILE");
    if (file != NULL && *file != '\0') {
        const int fd = open(file, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0) {
            if (ftruncate(fd, (off_t)sizeof(int64_t)) == 0) {
                void* m = mmap(NULL, sizeof(int64_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
                if (m != MAP_FAILED) mapped = m;
            }
            close(fd);
        }
    }
    _Atomic int64_t* expected = NULL;
    if (!atomic_compare_exchange_strong(&lead, &expected, mapped)) {
        /* Another thread mapped it first. */
        if (mapped != &processLead) munmap((void*)mapped, sizeof(int64_t));
        return expected;
    }
    return mapped;
}

int clock_gettime(clockid_t id, struct timespec* ts) {
    ClockGettime next = atomic_load(&realClockGettime);
    if (next == NULL) {
        /* (ISO C has no conversion from an object pointer to a function pointer; POSIX guarantees this one.) */
        union {
            void* object;
            ClockGettime function;
        } found = {dlsym(RTLD_NEXT, "clock_gettime")};
        if (found.object == NULL) abort();
        next = found.function;
        atomic_store(&realClockGettime, next);
    }
    const int rc = next(id, ts);
    if (rc != 0 || id != CLOCK_MONOTONIC) return rc;
    const int64_t ns = (int64_t)ts->tv_nsec + atomic_fetch_add(Lead(), STEP_NS) + STEP_NS;
    ts->tv_sec += (time_t)(ns / NS_PER_S);
    ts->tv_nsec = (long)(ns % NS_PER_S);
    return 0;
}
