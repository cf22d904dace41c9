/* Preloaded into the tool by end-to-end tests that need its exit code: every
   sleep returns at once, and each requested duration is recorded. */
#define _GNU_SOURCE
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static void record(const struct timespec* duration)
{
    const char* file = getenv("FAST_SLEEP_RECORD");
    if (file == NULL || *file == '\0' || duration == NULL) {
        return;
    }
    FILE* out = fopen(file, "a");
    if (out != NULL) {
        fprintf(out, "%lld\n", (long long)duration->tv_sec * 1000LL + duration->tv_nsec / 1000000L);
        fclose(out);
    }
}

int nanosleep(const struct timespec* duration, struct timespec* remaining)
{
    record(duration);
    if (remaining != NULL) {
        remaining->tv_sec = 0;
        remaining->tv_nsec = 0;
    }
    return 0;
}

int clock_nanosleep(clockid_t clock, int flags, const struct timespec* duration, struct timespec* remaining)
{
    (void)clock;
    (void)flags;
    return nanosleep(duration, remaining);
}
