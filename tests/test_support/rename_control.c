/* Preloaded into the tool by end-to-end tests of the backup's swap: records
   the renames that touch "Backup Files" and can make renames fail.
   RENAME_CONTROL_RECORD: a file to which each such call is appended as one
   line, "rename FROM TO" or "exchange FROM TO".
   RENAME_CONTROL_NO_EXCHANGE: an error number with which every exchange
   fails at once, as on a system that cannot exchange two names.
   RENAME_CONTROL_FAIL_INTO: a path; a rename or exchange whose second path is
   that one fails with EIO, the first RENAME_CONTROL_FAIL_TIMES times (every
   time when that is not set). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int failures;

static void record(const char* kind, const char* from, const char* to)
{
    const char* file = getenv("RENAME_CONTROL_RECORD");
    if (file == NULL || (strstr(from, "Backup Files") == NULL && strstr(to, "Backup Files") == NULL)) {
        return;
    }
    FILE* out = fopen(file, "a");
    if (out != NULL) {
        fprintf(out, "%s %s %s\n", kind, from, to);
        fclose(out);
    }
}

static int fails_into(const char* to)
{
    const char* target = getenv("RENAME_CONTROL_FAIL_INTO");
    const char* times = getenv("RENAME_CONTROL_FAIL_TIMES");
    if (target == NULL || strcmp(target, to) != 0 || (times != NULL && failures >= atoi(times))) {
        return 0;
    }
    ++failures;
    errno = EIO;
    return 1;
}

int rename(const char* from, const char* to)
{
    record("rename", from, to);
    if (fails_into(to)) {
        return -1;
    }
    int (*real)(const char*, const char*);
    *(void**)&real = dlsym(RTLD_NEXT, "rename");
    return real(from, to);
}

int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned int flags)
{
    if (flags & RENAME_EXCHANGE) {
        record("exchange", from, to);
        const char* refusal = getenv("RENAME_CONTROL_NO_EXCHANGE");
        if (refusal != NULL) {
            errno = atoi(refusal);
            return -1;
        }
    } else {
        record("rename", from, to);
    }
    if (fails_into(to)) {
        return -1;
    }
    int (*real)(int, const char*, int, const char*, unsigned int);
    *(void**)&real = dlsym(RTLD_NEXT, "renameat2");
    return real(fromFolder, from, toFolder, to, flags);
}
