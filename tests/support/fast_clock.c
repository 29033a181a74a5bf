/* The tool's end-to-end tests run it on a fast clock: put in front of it with LD_PRELOAD (the wrapper script the
 * tests' CMake file writes), this library makes the monotonic clock run ahead of the real one by a small step at
 * every reading. The driver's waits poll that clock and the simulated module times its flash, conversions and
 * playback on it, so a wait of seconds passes in a few hundred thousand readings while driver and module still
 * agree on time, as they do on the virtual clock of the unit tests. How far the clock is ahead is kept in a file
 * shared by every process of a test run (VEXLO_TEST_CLOCK_FILE), because the simulated state that one run of the
 * tool saves carries times on that clock into the next. Sleeps and every other clock stay real; a wait until a
 * time on the monotonic clock (a condition variable's, an absolute sleep) is handed to the kernel at the real
 * time that the given one stands for, so a server's timers keep their lengths.
 *
 * Put in front of the tool alone: an interpreter (Python) waits in ways not covered here. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <semaphore.h>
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

/* The next definition of a function (the C library's). ISO C has no conversion from an object pointer to a
 * function pointer; POSIX guarantees this one. */
static void* Next(const char* name) {
    void* found = dlsym(RTLD_NEXT, name);
    if (found == NULL) abort();
    return found;
}

int clock_gettime(clockid_t id, struct timespec* ts) {
    ClockGettime next = atomic_load(&realClockGettime);
    if (next == NULL) {
        union {
            void* object;
            ClockGettime function;
        } found = {Next("clock_gettime")};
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

/* A time on the fast monotonic clock as the real one gives it. */
static struct timespec RealDeadline(const struct timespec* fast) {
    const int64_t ahead = atomic_load(Lead());
    int64_t ns = (int64_t)fast->tv_sec * NS_PER_S + (int64_t)fast->tv_nsec - ahead;
    if (ns < 0) ns = 0;
    struct timespec real = {(time_t)(ns / NS_PER_S), (long)(ns % NS_PER_S)};
    return real;
}

typedef int (*CondClockwait)(pthread_cond_t*, pthread_mutex_t*, clockid_t, const struct timespec*);

int pthread_cond_clockwait(pthread_cond_t* cond, pthread_mutex_t* mutex, clockid_t id, const struct timespec* until) {
    static _Atomic(CondClockwait) real;
    CondClockwait next = atomic_load(&real);
    if (next == NULL) {
        union {
            void* object;
            CondClockwait function;
        } found = {Next("pthread_cond_clockwait")};
        next = found.function;
        atomic_store(&real, next);
    }
    if (id != CLOCK_MONOTONIC) return next(cond, mutex, id, until);
    const struct timespec deadline = RealDeadline(until);
    return next(cond, mutex, id, &deadline);
}

typedef int (*SemClockwait)(sem_t*, clockid_t, const struct timespec*);

int sem_clockwait(sem_t* sem, clockid_t id, const struct timespec* until) {
    static _Atomic(SemClockwait) real;
    SemClockwait next = atomic_load(&real);
    if (next == NULL) {
        union {
            void* object;
            SemClockwait function;
        } found = {Next("sem_clockwait")};
        next = found.function;
        atomic_store(&real, next);
    }
    if (id != CLOCK_MONOTONIC) return next(sem, id, until);
    const struct timespec deadline = RealDeadline(until);
    return next(sem, id, &deadline);
}

typedef int (*ClockNanosleep)(clockid_t, int, const struct timespec*, struct timespec*);

int clock_nanosleep(clockid_t id, int flags, const struct timespec* request, struct timespec* remaining) {
    static _Atomic(ClockNanosleep) real;
    ClockNanosleep next = atomic_load(&real);
    if (next == NULL) {
        union {
            void* object;
            ClockNanosleep function;
        } found = {Next("clock_nanosleep")};
        next = found.function;
        atomic_store(&real, next);
    }
    if (id != CLOCK_MONOTONIC || (flags & TIMER_ABSTIME) == 0) return next(id, flags, request, remaining);
    const struct timespec deadline = RealDeadline(request);
    return next(id, flags, &deadline, remaining);
}

