/* Preloaded into the tool (or a test's own program) by end-to-end tests of
   failures: it counts file-system calls below the folders named in
   CF_FAULT_PATHS, on paths or on descriptors and streams opened on such
   paths, records them, and can make chosen ones fail, end the process just
   before one, hold the process before one, or remove a file just before one.

   Variables:

     CF_FAULT_PATHS     the folders whose calls count (absolute prefixes
                        separated by ':')
     CF_FAULT_RECORD    a file to which every counted call is appended as a
                        line "N<TAB>kind<TAB>function<TAB>path<TAB>second
                        path[<TAB>act]": N counts from 1, the second path is
                        "-" when the call has none, and the act is there only
                        for a call acted on: "fail", "kill", "pause",
                        "remove" or "standing"
     CF_FAULT_KINDS     the kinds that count, as a comma list ("all": every
                        kind); unset or empty: the kinds that change
                        something (create to truncate below). The kinds of
                        CF_FAULT_STANDING count too.
     CF_FAULT_AT        the number N of one call to act on (0: none)
     CF_FAULT_MODE      what to do at call N: "fail" (also when empty or
                        unset), "kill", "pause" or "remove"
     CF_FAULT_ERRNO     the error of a failed call: a name (EIO, ENOENT,
                        EACCES, EPERM, ENOSPC, EROFS, EXDEV, EMLINK,
                        EOPNOTSUPP, ENOLCK, EINVAL, ENOSYS, EAGAIN and more,
                        see errorNames) or a number; EIO when unset
     CF_FAULT_ACTIONS   further calls to act on, "N:mode[:ERRNO],..." with
                        the modes above, e.g. "12:fail:ENOSPC,15:kill"; a
                        failure without its own error takes CF_FAULT_ERRNO
     CF_FAULT_STANDING  "kind:ERRNO,...": every counted call of the kind
                        fails with that error, whatever its number; an
                        action at that call's number comes first (its own
                        error for "fail"; after a "pause" or a "remove" the
                        call still fails with the standing error)
     CF_FAULT_REMOVE    for "remove": the file removed just before the call,
                        which is then made, as when another program removes
                        a file the tool uses
     CF_FAULT_PAUSED    for "pause": the file created (empty) when the call
                        is reached
     CF_FAULT_RELEASE   for "pause": the file whose existence lets the call
                        go on; after PAUSE_LIMIT_MS (a minute) without it
                        the pause says so on standard error and goes on

   A value that cannot be read ends the process at its start with a message
   on standard error and exit code 125, so that a test's typo never passes
   as a run without faults.

   What "fail" means: the call is not made and returns its failure (-1,
   NULL, 0 items or EOF) with errno set, but for a close, whose descriptor or
   stream is closed all the same, as Linux does when a close reports an
   error.

   Kinds that change something, counted by default:
     create       open, open64, openat, openat64 and their checked forms
                  __open_2, __open64_2, __openat_2, __openat64_2, creat,
                  creat64, fopen, fopen64, when they open for writing
                  (write access, create, truncate, a temporary file; for a
                  stream a mode with 'w', 'a' or '+')
     write        write, writev, pwrite, pwrite64, fwrite, fflush,
                  copy_file_range and syscall(SYS_copy_file_range) (on the
                  descriptor written), sendfile, sendfile64; also the fclose
                  of a stream that still holds bytes, which the close writes
     close        close of a descriptor opened for writing; fclose of a
                  stream open for writing whose bytes are all written
     flush        fsync, fdatasync, sync_file_range; syncfs and sync
                  wherever they reach, since they flush the folders too
     link         link, linkat (when either path counts)
     rename       rename, renameat, renameat2, syscall(SYS_renameat2)
     remove       unlink, unlinkat, remove, rmdir
     make-folder  mkdir, mkdirat
     mode         chmod, lchmod, fchmod, fchmodat
     owner        chown, lchown, fchown, fchownat
     truncate     truncate, truncate64, ftruncate, ftruncate64
   Kinds that only look, counted only when CF_FAULT_KINDS names them:
     stat         stat, stat64, lstat, lstat64, fstatat, fstatat64, statx,
                  syscall(SYS_statx), __xstat, __xstat64, __lxstat,
                  __lxstat64, __fxstatat, __fxstatat64, and on a tracked
                  descriptor fstat, fstat64, __fxstat, __fxstat64
     access       access, faccessat, euidaccess, eaccess
     seek         lseek, lseek64 on a tracked descriptor; fseek, fseeko,
                  fseeko64, ftell, ftello, ftello64 on a tracked stream
     read         read, pread, pread64, readv and their checked forms
                  __read_chk, __pread_chk, __pread64_chk on a tracked
                  descriptor; fread, __fread_chk on a tracked stream
     open         the opens of "create" when they open for reading only
     list         opendir
     link-read    readlink, readlinkat, __readlink_chk, __readlinkat_chk
     cwd          getcwd, __getcwd_chk: the path is "-", and every call
                  counts, wherever the process stands
     lock         flock on a tracked descriptor
   A path counts when, made absolute against the working folder or the
   folder descriptor it is given with and cleaned of "." and ".." without
   following links, it lies below one of CF_FAULT_PATHS; a call of two paths
   counts when either does. A tracked descriptor (one of the first
   MAX_TRACKED_FDS) or stream is one opened on a counted path by any of the
   opens above, for reading too (a folder's as well, opened with O_DIRECTORY
   or by opendir), or a stream fdopen makes on a tracked descriptor. A call
   at a folder descriptor with an empty path and AT_EMPTY_PATH counts on
   that descriptor. Calls the C library makes inside its own functions (the
   open inside fopen, the close inside fclose) are not seen, and none of
   this library's own calls is counted.

   Each record line is written straight to the file, so that it survives a
   kill. Tests preload the fast sleep beside it, so that a run exits right
   after its verdict; the pause therefore waits with poll(), which that
   library leaves alone. */
#define _GNU_SOURCE
/* This library defines the very functions that the checked headers would
   replace with inline versions of their own. */
#undef _FORTIFY_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdio_ext.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include "checked_calls.h"

#define MAX_PREFIXES 16
#define MAX_TRACKED_FDS 4096
#define MAX_TRACKED_STREAMS 256
#define MAX_ACTIONS 64
#define PATH_BYTES (2 * PATH_MAX)
#define PAUSE_LIMIT_MS 60000
#define PAUSE_POLL_MS 5
#define BAD_SETTING_EXIT 125

/* The stat calls of the C library's older versions, which its headers no
   longer declare. */
int __xstat(int version, const char* path, struct stat* status);
int __xstat64(int version, const char* path, struct stat64* status);
int __lxstat(int version, const char* path, struct stat* status);
int __lxstat64(int version, const char* path, struct stat64* status);
int __fxstat(int version, int fd, struct stat* status);
int __fxstat64(int version, int fd, struct stat64* status);
int __fxstatat(int version, int dirfd, const char* path, struct stat* status, int flags);
int __fxstatat64(int version, int dirfd, const char* path, struct stat64* status, int flags);

enum Kind {
    KIND_CREATE,
    KIND_WRITE,
    KIND_CLOSE,
    KIND_FLUSH,
    KIND_LINK,
    KIND_RENAME,
    KIND_REMOVE,
    KIND_MAKE_FOLDER,
    KIND_MODE,
    KIND_OWNER,
    KIND_TRUNCATE,
    /* Kinds from here on only look. */
    KIND_STAT,
    KIND_ACCESS,
    KIND_SEEK,
    KIND_READ,
    KIND_OPEN,
    KIND_LIST,
    KIND_LINK_READ,
    KIND_CWD,
    KIND_LOCK,
    KIND_COUNT
};
#define FIRST_LOOKING_KIND KIND_STAT

static const char* const kindNames[KIND_COUNT] = {
    "create", "write", "close", "flush", "link", "rename", "remove", "make-folder", "mode", "owner",
    "truncate", "stat", "access", "seek", "read", "open", "list", "link-read", "cwd", "lock"};

enum Mode { MODE_FAIL, MODE_KILL, MODE_PAUSE, MODE_REMOVE, MODE_COUNT };
static const char* const modeNames[MODE_COUNT] = {"fail", "kill", "pause", "remove"};

static const struct {
    const char* name;
    int number;
} errorNames[] = {
    {"EIO", EIO},         {"ENOENT", ENOENT},       {"EACCES", EACCES},   {"EPERM", EPERM},
    {"ENOSPC", ENOSPC},   {"EROFS", EROFS},         {"EXDEV", EXDEV},     {"EMLINK", EMLINK},
    {"EOPNOTSUPP", EOPNOTSUPP}, {"ENOTSUP", ENOTSUP}, {"ENOLCK", ENOLCK},  {"EINVAL", EINVAL},
    {"ENOSYS", ENOSYS},   {"EAGAIN", EAGAIN},       {"EWOULDBLOCK", EWOULDBLOCK}, {"EEXIST", EEXIST},
    {"ENOTDIR", ENOTDIR}, {"EISDIR", EISDIR},       {"ENOTEMPTY", ENOTEMPTY}, {"EBUSY", EBUSY},
    {"EINTR", EINTR},     {"EDQUOT", EDQUOT},       {"EFBIG", EFBIG},     {"ENAMETOOLONG", ENAMETOOLONG},
    {"ELOOP", ELOOP},     {"EBADF", EBADF},         {"EMFILE", EMFILE},   {"ENFILE", ENFILE},
    {"ENOMEM", ENOMEM},   {"ETXTBSY", ETXTBSY},     {"ESTALE", ESTALE},   {"ENXIO", ENXIO}};

struct FaultAction {
    long at;
    enum Mode mode;
    int error;
};

static int initialized;
static char* prefixes[MAX_PREFIXES];
static size_t prefixCount;
static const char* recordFile;
static int countedKinds[KIND_COUNT];
/* The error of a standing fault of each kind; 0 for none. */
static int standingErrors[KIND_COUNT];
static struct FaultAction actions[MAX_ACTIONS];
static size_t actionCount;
static int defaultError = EIO;
static const char* removedFile;
static const char* pausedFile;
static const char* releaseFile;
static long callCount;
/* A call made by this library itself (writing the record) is never counted. */
static int busy;

/* The path each tracked descriptor was opened on (NULL when untracked), and
   whether it was opened for writing. */
static struct {
    char* path;
    int writing;
} fds[MAX_TRACKED_FDS];
static struct {
    FILE* stream;
    char* path;
} streams[MAX_TRACKED_STREAMS];

#define REAL(name) real_##name
#define DECLARE_REAL(name) static __typeof__(name)* real_##name
#define LOAD_REAL(name)                                                   \
    do {                                                                  \
        if (real_##name == NULL) {                                        \
            *(void**)(&real_##name) = dlsym(RTLD_NEXT, #name);            \
        }                                                                 \
    } while (0)

/* The calls this library makes itself, ahead of their wrappers, which declare
   them again (as C allows of a definition without a value). */
DECLARE_REAL(open);
DECLARE_REAL(close);
DECLARE_REAL(write);
DECLARE_REAL(unlink);
DECLARE_REAL(access);
DECLARE_REAL(getcwd);
DECLARE_REAL(readlink);

/* ---- Settings ---- */

static void Refuse(const char* variable, const char* value)
{
    fprintf(stderr, "fault_injection: %s: cannot read \"%s\"\n", variable, value != NULL ? value : "");
    _exit(BAD_SETTING_EXIT);
}

static const char* Setting(const char* variable)
{
    const char* value = getenv(variable);
    return value != NULL && *value != '\0' ? value : NULL;
}

static int ErrorNumber(const char* text, const char* variable)
{
    for (size_t i = 0; i < sizeof errorNames / sizeof errorNames[0]; ++i) {
        if (strcmp(text, errorNames[i].name) == 0) {
            return errorNames[i].number;
        }
    }
    char* end = NULL;
    const long number = strtol(text, &end, 10);
    if (*text == '\0' || *end != '\0' || number <= 0 || number > 4095) {
        Refuse(variable, text);
    }
    return (int)number;
}

static enum Kind KindNamed(const char* name, const char* variable)
{
    for (int kind = 0; kind < KIND_COUNT; ++kind) {
        if (strcmp(name, kindNames[kind]) == 0) {
            return (enum Kind)kind;
        }
    }
    Refuse(variable, name);
    return KIND_COUNT;
}

static enum Mode ModeNamed(const char* name, const char* variable)
{
    if (name == NULL || *name == '\0') {
        return MODE_FAIL;
    }
    for (int mode = 0; mode < MODE_COUNT; ++mode) {
        if (strcmp(name, modeNames[mode]) == 0) {
            return (enum Mode)mode;
        }
    }
    Refuse(variable, name);
    return MODE_FAIL;
}

/* A mode that needs a file of its own, or a second action at one number,
   cannot be acted on as asked. */
static void AddAction(long at, enum Mode mode, int error, const char* variable, const char* text)
{
    const int missingFile = (mode == MODE_REMOVE && removedFile == NULL) ||
                            (mode == MODE_PAUSE && (pausedFile == NULL || releaseFile == NULL));
    int taken = 0;
    for (size_t i = 0; i < actionCount; ++i) {
        taken = taken || actions[i].at == at;
    }
    if (at <= 0 || missingFile || taken || actionCount == MAX_ACTIONS) {
        Refuse(variable, text);
    }
    actions[actionCount++] = (struct FaultAction){at, mode, error};
}

static long WholeNumber(const char* text, const char* variable)
{
    char* end = NULL;
    const long number = strtol(text, &end, 10);
    if (*text == '\0' || *end != '\0' || number < 0) {
        Refuse(variable, text);
    }
    return number;
}

/* Splits a comma list and hands each piece, split at its colons, to the
   reader, which gets at most three fields (the absent ones NULL). */
static void ReadList(const char* variable, void (*reader)(char* fields[3], const char* variable, const char* piece))
{
    const char* value = Setting(variable);
    if (value == NULL) {
        return;
    }
    char* copy = strdup(value);
    char* listState = NULL;
    for (char* piece = strtok_r(copy, ",", &listState); piece != NULL; piece = strtok_r(NULL, ",", &listState)) {
        char whole[256];
        snprintf(whole, sizeof whole, "%s", piece);
        char* fields[3] = {NULL, NULL, NULL};
        char* fieldState = NULL;
        size_t count = 0;
        for (char* field = strtok_r(piece, ":", &fieldState); field != NULL; field = strtok_r(NULL, ":", &fieldState)) {
            if (count == 3) {
                Refuse(variable, whole);
            }
            fields[count++] = field;
        }
        reader(fields, variable, whole);
    }
    free(copy);
}

static void ReadAction(char* fields[3], const char* variable, const char* piece)
{
    if (fields[0] == NULL || fields[1] == NULL) {
        Refuse(variable, piece);
    }
    const int error = fields[2] != NULL ? ErrorNumber(fields[2], variable) : defaultError;
    AddAction(WholeNumber(fields[0], variable), ModeNamed(fields[1], variable), error, variable, piece);
}

static void ReadStanding(char* fields[3], const char* variable, const char* piece)
{
    if (fields[0] == NULL || fields[2] != NULL) {
        Refuse(variable, piece);
    }
    const enum Kind kind = KindNamed(fields[0], variable);
    standingErrors[kind] = fields[1] != NULL ? ErrorNumber(fields[1], variable) : defaultError;
    countedKinds[kind] = 1;
}

static void ReadKind(char* fields[3], const char* variable, const char* piece)
{
    if (fields[0] == NULL || fields[1] != NULL) {
        Refuse(variable, piece);
    }
    if (strcmp(fields[0], "all") == 0) {
        for (int kind = 0; kind < KIND_COUNT; ++kind) {
            countedKinds[kind] = 1;
        }
        return;
    }
    countedKinds[KindNamed(fields[0], variable)] = 1;
}

static void ReadPaths(void)
{
    const char* paths = getenv("CF_FAULT_PATHS");
    if (paths == NULL) {
        return;
    }
    char* copy = strdup(paths);
    char* state = NULL;
    for (char* part = strtok_r(copy, ":", &state); part != NULL && prefixCount < MAX_PREFIXES;
         part = strtok_r(NULL, ":", &state)) {
        size_t length = strlen(part);
        while (length > 1 && part[length - 1] == '/') {
            part[--length] = '\0';
        }
        prefixes[prefixCount++] = part;
    }
}

static void ReadKinds(void)
{
    if (Setting("CF_FAULT_KINDS") == NULL) {
        for (int kind = 0; kind < FIRST_LOOKING_KIND; ++kind) {
            countedKinds[kind] = 1;
        }
        return;
    }
    ReadList("CF_FAULT_KINDS", ReadKind);
}

static void ReadActions(void)
{
    const char* error = Setting("CF_FAULT_ERRNO");
    defaultError = error != NULL ? ErrorNumber(error, "CF_FAULT_ERRNO") : EIO;
    removedFile = Setting("CF_FAULT_REMOVE");
    pausedFile = Setting("CF_FAULT_PAUSED");
    releaseFile = Setting("CF_FAULT_RELEASE");
    const char* at = Setting("CF_FAULT_AT");
    const long number = at != NULL ? WholeNumber(at, "CF_FAULT_AT") : 0;
    const char* mode = getenv("CF_FAULT_MODE");
    if (number > 0) {
        AddAction(number, ModeNamed(mode, "CF_FAULT_MODE"), defaultError, "CF_FAULT_MODE", mode != NULL ? mode : "");
    }
    ReadList("CF_FAULT_ACTIONS", ReadAction);
}

static void Initialize(void)
{
    if (initialized) {
        return;
    }
    initialized = 1;
    ReadPaths();
    recordFile = Setting("CF_FAULT_RECORD");
    ReadKinds();
    ReadActions();
    ReadList("CF_FAULT_STANDING", ReadStanding);
}

__attribute__((constructor)) static void InitializeAtLoad(void)
{
    Initialize();
}

/* ---- Paths ---- */

/* Lexical clean-up of an absolute path: no "//", ".", ".." or trailing "/". */
static void Normalize(char* path)
{
    char* out = path;
    const char* in = path;
    while (*in != '\0') {
        while (*in == '/') {
            ++in;
        }
        const char* end = in;
        while (*end != '\0' && *end != '/') {
            ++end;
        }
        const size_t length = (size_t)(end - in);
        if (length == 0 || (length == 1 && in[0] == '.')) {
        } else if (length == 2 && in[0] == '.' && in[1] == '.') {
            while (out > path && *--out != '/') {
            }
        } else {
            *out++ = '/';
            memmove(out, in, length);
            out += length;
        }
        in = end;
    }
    if (out == path) {
        *out++ = '/';
    }
    *out = '\0';
}

/* The folder a descriptor stands for, from the system's own table. */
static int DescriptorPath(int fd, char* into, size_t size)
{
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    LOAD_REAL(readlink);
    const ssize_t length = REAL(readlink)(link, into, size - 1);
    if (length < 0) {
        return -1;
    }
    into[length] = '\0';
    return 0;
}

static void Absolute(int dirfd, const char* path, char* into)
{
    if (path == NULL) {
        strcpy(into, "?");
        return;
    }
    char base[PATH_BYTES];
    LOAD_REAL(getcwd);
    if (path[0] == '/') {
        base[0] = '\0';
    } else if (dirfd == AT_FDCWD) {
        if (REAL(getcwd)(base, sizeof base) == NULL) {
            strcpy(base, "?");
        }
    } else if (DescriptorPath(dirfd, base, sizeof base) != 0) {
        strcpy(base, "?");
    }
    snprintf(into, PATH_BYTES, "%s/%s", base, path);
    Normalize(into);
}

static int Under(const char* path)
{
    for (size_t i = 0; i < prefixCount; ++i) {
        const size_t length = strlen(prefixes[i]);
        if (strncmp(path, prefixes[i], length) == 0 && (path[length] == '\0' || path[length] == '/')) {
            return 1;
        }
    }
    return 0;
}

/* ---- Counting and acting ---- */

static void Append(char* line, size_t size, const char* text)
{
    const size_t used = strlen(line);
    snprintf(line + used, size - used, "%s", text);
}

static void Record(enum Kind kind, const char* function, const char* path, const char* second, const char* act)
{
    if (recordFile == NULL) {
        return;
    }
    char line[3 * PATH_BYTES];
    snprintf(line, sizeof line, "%ld\t%s\t%s\t", callCount, kindNames[kind], function);
    Append(line, sizeof line, path);
    Append(line, sizeof line, "\t");
    Append(line, sizeof line, second != NULL ? second : "-");
    if (act != NULL) {
        Append(line, sizeof line, "\t");
        Append(line, sizeof line, act);
    }
    Append(line, sizeof line, "\n");
    LOAD_REAL(open);
    LOAD_REAL(write);
    LOAD_REAL(close);
    busy = 1;
    const int fd = REAL(open)(recordFile, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
        const size_t length = strlen(line);
        if (REAL(write)(fd, line, length) != (ssize_t)length) {
            /* A record that cannot be written shows as a short sequence. */
        }
        REAL(close)(fd);
    }
    busy = 0;
}

static void RemoveFileBeforeTheCall(void)
{
    LOAD_REAL(unlink);
    busy = 1;
    REAL(unlink)(removedFile);
    busy = 0;
}

static long MillisecondsSince(const struct timespec* start)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (long)(now.tv_sec - start->tv_sec) * 1000 + (now.tv_nsec - start->tv_nsec) / 1000000;
}

/* Holds the process until the test lets it go on; poll() waits, since the
   fast sleep beside this library makes the sleeps return at once. */
static void PauseUntilReleased(void)
{
    LOAD_REAL(open);
    LOAD_REAL(close);
    LOAD_REAL(access);
    busy = 1;
    const int fd = REAL(open)(pausedFile, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) {
        REAL(close)(fd);
    }
    struct timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    while (REAL(access)(releaseFile, F_OK) != 0) {
        if (MillisecondsSince(&start) > PAUSE_LIMIT_MS) {
            fprintf(stderr, "fault_injection: no %s after %d ms; going on\n", releaseFile, PAUSE_LIMIT_MS);
            break;
        }
        poll(NULL, 0, PAUSE_POLL_MS);
    }
    busy = 0;
}

static const struct FaultAction* ActionAt(long number)
{
    for (size_t i = 0; i < actionCount; ++i) {
        if (actions[i].at == number) {
            return &actions[i];
        }
    }
    return NULL;
}

/* Counts one call of a counted kind and acts on it. Gives 0 when the call
   is to be made, with errno as it was, or the error it is to fail with,
   which is then in errno too. */
static int Count(enum Kind kind, const char* function, const char* path, const char* second)
{
    if (!countedKinds[kind]) {
        return 0;
    }
    const int savedErrno = errno;
    ++callCount;
    const struct FaultAction* action = ActionAt(callCount);
    int error = standingErrors[kind];
    Record(kind, function, path, second, action != NULL ? modeNames[action->mode] : error != 0 ? "standing" : NULL);
    if (action != NULL) {
        switch (action->mode) {
        case MODE_KILL:
            raise(SIGKILL);
            break;
        case MODE_PAUSE:
            PauseUntilReleased();
            break;
        case MODE_REMOVE:
            RemoveFileBeforeTheCall();
            break;
        case MODE_FAIL:
        case MODE_COUNT:
            error = action->error;
            break;
        }
    }
    errno = error != 0 ? error : savedErrno;
    return error;
}

/* ---- Tracked descriptors and streams ---- */

static const char* TrackedFd(int fd)
{
    return fd >= 0 && fd < MAX_TRACKED_FDS ? fds[fd].path : NULL;
}

static int OpenedForWriting(int fd)
{
    return fd >= 0 && fd < MAX_TRACKED_FDS && fds[fd].writing;
}

static void TrackFd(int fd, const char* path, int writing)
{
    if (fd >= 0 && fd < MAX_TRACKED_FDS) {
        free(fds[fd].path);
        fds[fd].path = path != NULL ? strdup(path) : NULL;
        fds[fd].writing = path != NULL && writing;
    }
}

static const char* TrackedStream(FILE* stream)
{
    for (size_t i = 0; stream != NULL && i < MAX_TRACKED_STREAMS; ++i) {
        if (streams[i].stream == stream) {
            return streams[i].path;
        }
    }
    return NULL;
}

static void TrackStream(FILE* stream, const char* path)
{
    for (size_t i = 0; i < MAX_TRACKED_STREAMS; ++i) {
        if (streams[i].stream == NULL) {
            streams[i].stream = stream;
            streams[i].path = strdup(path);
            return;
        }
    }
}

static void ForgetStream(FILE* stream)
{
    for (size_t i = 0; i < MAX_TRACKED_STREAMS; ++i) {
        if (streams[i].stream == stream) {
            streams[i].stream = NULL;
            free(streams[i].path);
            streams[i].path = NULL;
        }
    }
}

/* ---- What one call counts on ---- */

/* For a call on one path: its absolute form when it counts, else NULL. A
   call at a descriptor with an empty path and AT_EMPTY_PATH is a call on
   that descriptor. */
static const char* CountedPath(int dirfd, const char* path, int flags, char* buffer)
{
    Initialize();
    if (busy) {
        return NULL;
    }
    if ((flags & AT_EMPTY_PATH) != 0 && path != NULL && *path == '\0' && dirfd != AT_FDCWD) {
        return TrackedFd(dirfd);
    }
    Absolute(dirfd, path, buffer);
    return Under(buffer) ? buffer : NULL;
}

/* Whether a call of the kind may count at all, before its paths are looked
   at: a kind not asked for costs a wrapped call nothing more. */
static int Counts(enum Kind kind)
{
    Initialize();
    return !busy && countedKinds[kind];
}

static int CountPath(enum Kind kind, const char* function, int dirfd, const char* path, int flags)
{
    if (!Counts(kind)) {
        return 0;
    }
    char buffer[PATH_BYTES];
    const char* counted = CountedPath(dirfd, path, flags, buffer);
    return counted != NULL ? Count(kind, function, counted, NULL) : 0;
}

/* For a call on two paths: counts when either path does. */
static int CountPair(enum Kind kind, const char* function, int fromDir, const char* from, int toDir, const char* to)
{
    if (!Counts(kind)) {
        return 0;
    }
    char first[PATH_BYTES];
    char second[PATH_BYTES];
    Absolute(fromDir, from, first);
    Absolute(toDir, to, second);
    return Under(first) || Under(second) ? Count(kind, function, first, second) : 0;
}

/* A call on a descriptor counts when the descriptor was opened on a counted
   path. */
static int CountFd(enum Kind kind, const char* function, int fd)
{
    const char* path = Counts(kind) ? TrackedFd(fd) : NULL;
    return path != NULL ? Count(kind, function, path, NULL) : 0;
}

static int CountStream(enum Kind kind, const char* function, FILE* stream)
{
    const char* path = Counts(kind) ? TrackedStream(stream) : NULL;
    return path != NULL ? Count(kind, function, path, NULL) : 0;
}

/* ---- Wrappers of one shape: count, then fail or pass the call on ---- */

#define WRAP_PATH(result, name, kind, path, params, args)                                       \
    DECLARE_REAL(name);                                                                         \
    result name params                                                                          \
    {                                                                                           \
        LOAD_REAL(name);                                                                        \
        return CountPath(kind, #name, AT_FDCWD, path, 0) != 0 ? (result)-1 : REAL(name) args;   \
    }

#define WRAP_AT(result, name, kind, dirfd, path, flags, params, args)                           \
    DECLARE_REAL(name);                                                                         \
    result name params                                                                          \
    {                                                                                           \
        LOAD_REAL(name);                                                                        \
        return CountPath(kind, #name, dirfd, path, flags) != 0 ? (result)-1 : REAL(name) args;  \
    }

#define WRAP_PAIR(result, name, kind, fromDir, from, toDir, to, params, args)                       \
    DECLARE_REAL(name);                                                                             \
    result name params                                                                              \
    {                                                                                               \
        LOAD_REAL(name);                                                                            \
        return CountPair(kind, #name, fromDir, from, toDir, to) != 0 ? (result)-1 : REAL(name) args; \
    }

#define WRAP_FD(result, name, kind, fd, params, args)                                           \
    DECLARE_REAL(name);                                                                         \
    result name params                                                                          \
    {                                                                                           \
        LOAD_REAL(name);                                                                        \
        return CountFd(kind, #name, fd) != 0 ? (result)-1 : REAL(name) args;                    \
    }

#define WRAP_STREAM(result, failed, name, kind, params, args)                                   \
    DECLARE_REAL(name);                                                                         \
    result name params                                                                          \
    {                                                                                           \
        LOAD_REAL(name);                                                                        \
        return CountStream(kind, #name, stream) != 0 ? (failed) : REAL(name) args;              \
    }

/* ---- Opens ---- */

static int OpensForWriting(int flags)
{
    return (flags & (O_CREAT | O_TRUNC)) != 0 || (flags & O_ACCMODE) != O_RDONLY || (flags & O_TMPFILE) == O_TMPFILE;
}

static int NeedsMode(int flags)
{
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
}

/* Counts an open: as a create when it opens for writing, else as an open. */
#define OPEN_BODY(function, dirfd, call)                                                          \
    char buffer[PATH_BYTES];                                                                     \
    const char* counted = CountedPath(dirfd, path, 0, buffer);                                   \
    const int writing = OpensForWriting(flags);                                                  \
    if (counted != NULL && Count(writing ? KIND_CREATE : KIND_OPEN, function, counted, NULL) != 0) { \
        return -1;                                                                               \
    }                                                                                            \
    const int fd = call;                                                                         \
    if (fd >= 0 && !busy) {                                                                      \
        TrackFd(fd, counted, writing);                                                           \
    }                                                                                            \
    return fd

/* The mode that follows the flags, where the flags say that one is given. */
#define READ_MODE(last)                       \
    mode_t mode = 0;                          \
    if (NeedsMode(flags)) {                   \
        va_list args;                         \
        va_start(args, last);                 \
        mode = (mode_t)va_arg(args, int);     \
        va_end(args);                         \
    }                                         \
    (void)0

/* An open with the mode read from the variable arguments. */
#define WRAP_OPEN(name, params, dirfd, args) \
    DECLARE_REAL(name);                      \
    int name params                          \
    {                                        \
        READ_MODE(flags);                    \
        LOAD_REAL(name);                     \
        OPEN_BODY(#name, dirfd, REAL(name) args); \
    }

/* An open whose flags alone are given. */
#define WRAP_OPEN_FLAGS(name, params, dirfd, args) \
    DECLARE_REAL(name);                            \
    int name params                                \
    {                                              \
        LOAD_REAL(name);                           \
        OPEN_BODY(#name, dirfd, REAL(name) args);  \
    }

WRAP_OPEN(open, (const char* path, int flags, ...), AT_FDCWD, (path, flags, mode))
WRAP_OPEN(open64, (const char* path, int flags, ...), AT_FDCWD, (path, flags, mode))
WRAP_OPEN(openat, (int dirfd, const char* path, int flags, ...), dirfd, (dirfd, path, flags, mode))
WRAP_OPEN(openat64, (int dirfd, const char* path, int flags, ...), dirfd, (dirfd, path, flags, mode))
WRAP_OPEN_FLAGS(__open_2, (const char* path, int flags), AT_FDCWD, (path, flags))
WRAP_OPEN_FLAGS(__open64_2, (const char* path, int flags), AT_FDCWD, (path, flags))
WRAP_OPEN_FLAGS(__openat_2, (int dirfd, const char* path, int flags), dirfd, (dirfd, path, flags))
WRAP_OPEN_FLAGS(__openat64_2, (int dirfd, const char* path, int flags), dirfd, (dirfd, path, flags))

DECLARE_REAL(creat);
int creat(const char* path, mode_t mode)
{
    const int flags = O_CREAT | O_WRONLY | O_TRUNC;
    LOAD_REAL(creat);
    OPEN_BODY("creat", AT_FDCWD, REAL(creat)(path, mode));
}

DECLARE_REAL(creat64);
int creat64(const char* path, mode_t mode)
{
    const int flags = O_CREAT | O_WRONLY | O_TRUNC;
    LOAD_REAL(creat64);
    OPEN_BODY("creat64", AT_FDCWD, REAL(creat64)(path, mode));
}

static FILE* OpenStream(const char* function, FILE* (*real)(const char*, const char*), const char* path,
                        const char* mode)
{
    char buffer[PATH_BYTES];
    const char* counted = CountedPath(AT_FDCWD, path, 0, buffer);
    const int writing = mode != NULL && strpbrk(mode, "wa+") != NULL;
    if (counted != NULL && Count(writing ? KIND_CREATE : KIND_OPEN, function, counted, NULL) != 0) {
        return NULL;
    }
    FILE* stream = real(path, mode);
    if (stream != NULL && !busy) {
        TrackFd(fileno(stream), counted, writing);
        if (counted != NULL) {
            TrackStream(stream, counted);
        }
    }
    return stream;
}

DECLARE_REAL(fopen);
FILE* fopen(const char* path, const char* mode)
{
    LOAD_REAL(fopen);
    return OpenStream("fopen", REAL(fopen), path, mode);
}

DECLARE_REAL(fopen64);
FILE* fopen64(const char* path, const char* mode)
{
    LOAD_REAL(fopen64);
    return OpenStream("fopen64", REAL(fopen64), path, mode);
}

DECLARE_REAL(fdopen);
FILE* fdopen(int fd, const char* mode)
{
    LOAD_REAL(fdopen);
    FILE* stream = REAL(fdopen)(fd, mode);
    const char* path = TrackedFd(fd);
    if (stream != NULL && path != NULL) {
        TrackStream(stream, path);
    }
    return stream;
}

/* A folder's listing keeps its descriptor, on which a lock may be taken. */
DECLARE_REAL(opendir);
DIR* opendir(const char* path)
{
    LOAD_REAL(opendir);
    char buffer[PATH_BYTES];
    const char* counted = CountedPath(AT_FDCWD, path, 0, buffer);
    if (counted != NULL && Count(KIND_LIST, "opendir", counted, NULL) != 0) {
        return NULL;
    }
    DIR* folder = REAL(opendir)(path);
    if (folder != NULL && !busy) {
        TrackFd(dirfd(folder), counted, 0);
    }
    return folder;
}

DECLARE_REAL(closedir);
int closedir(DIR* folder)
{
    LOAD_REAL(closedir);
    if (!busy) {
        TrackFd(dirfd(folder), NULL, 0);
    }
    return REAL(closedir)(folder);
}

/* ---- Closes ---- */

/* A descriptor opened for writing may report a failed write only at its
   close. Failed, the descriptor is closed all the same. */
int close(int fd)
{
    LOAD_REAL(close);
    Initialize();
    int error = 0;
    if (!busy) {
        if (OpenedForWriting(fd)) {
            error = Count(KIND_CLOSE, "close", TrackedFd(fd), NULL);
        }
        TrackFd(fd, NULL, 0);
    }
    const int closed = REAL(close)(fd);
    if (error != 0) {
        errno = error;
        return -1;
    }
    return closed;
}

/* The close of a stream open for writing counts: as a write when its buffer
   still holds bytes, which the close writes, and otherwise as a close, which
   a file system may fail too when it reports a write only then. Failed, the
   bytes are dropped and the stream is closed all the same. */
DECLARE_REAL(fclose);
int fclose(FILE* stream)
{
    LOAD_REAL(fclose);
    Initialize();
    const char* path = busy ? NULL : TrackedStream(stream);
    int error = 0;
    if (path != NULL && __fwritable(stream)) {
        error = Count(__fpending(stream) > 0 ? KIND_WRITE : KIND_CLOSE, "fclose", path, NULL);
        if (error != 0) {
            __fpurge(stream);
        }
    }
    if (path != NULL) {
        TrackFd(fileno(stream), NULL, 0);
        ForgetStream(stream);
    }
    const int closed = REAL(fclose)(stream);
    if (error != 0) {
        errno = error;
        return EOF;
    }
    return closed;
}

/* ---- Writes and flushes ---- */

WRAP_FD(ssize_t, write, KIND_WRITE, fd, (int fd, const void* data, size_t size), (fd, data, size))
WRAP_FD(ssize_t, writev, KIND_WRITE, fd, (int fd, const struct iovec* pieces, int count), (fd, pieces, count))
WRAP_FD(ssize_t, pwrite, KIND_WRITE, fd, (int fd, const void* data, size_t size, off_t offset),
        (fd, data, size, offset))
WRAP_FD(ssize_t, pwrite64, KIND_WRITE, fd, (int fd, const void* data, size_t size, off64_t offset),
        (fd, data, size, offset))
WRAP_FD(ssize_t, copy_file_range, KIND_WRITE, out,
        (int in, off64_t* inOffset, int out, off64_t* outOffset, size_t size, unsigned int flags),
        (in, inOffset, out, outOffset, size, flags))
WRAP_FD(ssize_t, sendfile, KIND_WRITE, out, (int out, int in, off_t* offset, size_t size), (out, in, offset, size))
WRAP_FD(ssize_t, sendfile64, KIND_WRITE, out, (int out, int in, off64_t* offset, size_t size),
        (out, in, offset, size))
WRAP_STREAM(size_t, 0, fwrite, KIND_WRITE, (const void* data, size_t size, size_t count, FILE* stream),
            (data, size, count, stream))
WRAP_STREAM(int, EOF, fflush, KIND_WRITE, (FILE * stream), (stream))

WRAP_FD(int, fsync, KIND_FLUSH, fd, (int fd), (fd))
WRAP_FD(int, fdatasync, KIND_FLUSH, fd, (int fd), (fd))
WRAP_FD(int, sync_file_range, KIND_FLUSH, fd, (int fd, off64_t offset, off64_t size, unsigned int flags),
        (fd, offset, size, flags))

DECLARE_REAL(syncfs);
int syncfs(int fd)
{
    Initialize();
    LOAD_REAL(syncfs);
    if (!busy) {
        char path[PATH_BYTES];
        const char* tracked = TrackedFd(fd);
        if (tracked == NULL && DescriptorPath(fd, path, sizeof path) != 0) {
            strcpy(path, "?");
        }
        if (Count(KIND_FLUSH, "syncfs", tracked != NULL ? tracked : path, NULL) != 0) {
            return -1;
        }
    }
    return REAL(syncfs)(fd);
}

DECLARE_REAL(sync);
void sync(void)
{
    Initialize();
    LOAD_REAL(sync);
    if (busy || Count(KIND_FLUSH, "sync", "-", NULL) == 0) {
        REAL(sync)();
    }
}

/* ---- Names: links, renames, removals, folders ---- */

WRAP_PAIR(int, link, KIND_LINK, AT_FDCWD, from, AT_FDCWD, to, (const char* from, const char* to), (from, to))
WRAP_PAIR(int, linkat, KIND_LINK, fromDir, from, toDir, to,
          (int fromDir, const char* from, int toDir, const char* to, int flags), (fromDir, from, toDir, to, flags))
WRAP_PAIR(int, rename, KIND_RENAME, AT_FDCWD, from, AT_FDCWD, to, (const char* from, const char* to), (from, to))
WRAP_PAIR(int, renameat, KIND_RENAME, fromDir, from, toDir, to,
          (int fromDir, const char* from, int toDir, const char* to), (fromDir, from, toDir, to))
WRAP_PAIR(int, renameat2, KIND_RENAME, fromDir, from, toDir, to,
          (int fromDir, const char* from, int toDir, const char* to, unsigned int flags),
          (fromDir, from, toDir, to, flags))

WRAP_PATH(int, unlink, KIND_REMOVE, path, (const char* path), (path))
WRAP_AT(int, unlinkat, KIND_REMOVE, dirfd, path, 0, (int dirfd, const char* path, int flags), (dirfd, path, flags))
WRAP_PATH(int, remove, KIND_REMOVE, path, (const char* path), (path))
WRAP_PATH(int, rmdir, KIND_REMOVE, path, (const char* path), (path))
WRAP_PATH(int, mkdir, KIND_MAKE_FOLDER, path, (const char* path, mode_t mode), (path, mode))
WRAP_AT(int, mkdirat, KIND_MAKE_FOLDER, dirfd, path, 0, (int dirfd, const char* path, mode_t mode),
        (dirfd, path, mode))

/* ---- Permissions, owners, sizes ---- */

WRAP_PATH(int, chmod, KIND_MODE, path, (const char* path, mode_t mode), (path, mode))
WRAP_PATH(int, lchmod, KIND_MODE, path, (const char* path, mode_t mode), (path, mode))
WRAP_FD(int, fchmod, KIND_MODE, fd, (int fd, mode_t mode), (fd, mode))
WRAP_AT(int, fchmodat, KIND_MODE, dirfd, path, flags, (int dirfd, const char* path, mode_t mode, int flags),
        (dirfd, path, mode, flags))
WRAP_PATH(int, chown, KIND_OWNER, path, (const char* path, uid_t owner, gid_t group), (path, owner, group))
WRAP_PATH(int, lchown, KIND_OWNER, path, (const char* path, uid_t owner, gid_t group), (path, owner, group))
WRAP_FD(int, fchown, KIND_OWNER, fd, (int fd, uid_t owner, gid_t group), (fd, owner, group))
WRAP_AT(int, fchownat, KIND_OWNER, dirfd, path, flags,
        (int dirfd, const char* path, uid_t owner, gid_t group, int flags), (dirfd, path, owner, group, flags))
WRAP_PATH(int, truncate, KIND_TRUNCATE, path, (const char* path, off_t size), (path, size))
WRAP_PATH(int, truncate64, KIND_TRUNCATE, path, (const char* path, off64_t size), (path, size))
WRAP_FD(int, ftruncate, KIND_TRUNCATE, fd, (int fd, off_t size), (fd, size))
WRAP_FD(int, ftruncate64, KIND_TRUNCATE, fd, (int fd, off64_t size), (fd, size))

/* ---- Calls that only look ---- */

WRAP_PATH(int, stat, KIND_STAT, path, (const char* path, struct stat* status), (path, status))
WRAP_PATH(int, stat64, KIND_STAT, path, (const char* path, struct stat64* status), (path, status))
WRAP_PATH(int, lstat, KIND_STAT, path, (const char* path, struct stat* status), (path, status))
WRAP_PATH(int, lstat64, KIND_STAT, path, (const char* path, struct stat64* status), (path, status))
WRAP_AT(int, fstatat, KIND_STAT, dirfd, path, flags, (int dirfd, const char* path, struct stat* status, int flags),
        (dirfd, path, status, flags))
WRAP_AT(int, fstatat64, KIND_STAT, dirfd, path, flags,
        (int dirfd, const char* path, struct stat64* status, int flags), (dirfd, path, status, flags))
WRAP_AT(int, statx, KIND_STAT, dirfd, path, flags,
        (int dirfd, const char* path, int flags, unsigned int mask, struct statx* status),
        (dirfd, path, flags, mask, status))
WRAP_FD(int, fstat, KIND_STAT, fd, (int fd, struct stat* status), (fd, status))
WRAP_FD(int, fstat64, KIND_STAT, fd, (int fd, struct stat64* status), (fd, status))
WRAP_PATH(int, __xstat, KIND_STAT, path, (int version, const char* path, struct stat* status),
          (version, path, status))
WRAP_PATH(int, __xstat64, KIND_STAT, path, (int version, const char* path, struct stat64* status),
          (version, path, status))
WRAP_PATH(int, __lxstat, KIND_STAT, path, (int version, const char* path, struct stat* status),
          (version, path, status))
WRAP_PATH(int, __lxstat64, KIND_STAT, path, (int version, const char* path, struct stat64* status),
          (version, path, status))
WRAP_FD(int, __fxstat, KIND_STAT, fd, (int version, int fd, struct stat* status), (version, fd, status))
WRAP_FD(int, __fxstat64, KIND_STAT, fd, (int version, int fd, struct stat64* status), (version, fd, status))
WRAP_AT(int, __fxstatat, KIND_STAT, dirfd, path, flags,
        (int version, int dirfd, const char* path, struct stat* status, int flags),
        (version, dirfd, path, status, flags))
WRAP_AT(int, __fxstatat64, KIND_STAT, dirfd, path, flags,
        (int version, int dirfd, const char* path, struct stat64* status, int flags),
        (version, dirfd, path, status, flags))

WRAP_PATH(int, access, KIND_ACCESS, path, (const char* path, int mode), (path, mode))
WRAP_AT(int, faccessat, KIND_ACCESS, dirfd, path, flags, (int dirfd, const char* path, int mode, int flags),
        (dirfd, path, mode, flags))
WRAP_PATH(int, euidaccess, KIND_ACCESS, path, (const char* path, int mode), (path, mode))
WRAP_PATH(int, eaccess, KIND_ACCESS, path, (const char* path, int mode), (path, mode))

WRAP_FD(off_t, lseek, KIND_SEEK, fd, (int fd, off_t offset, int whence), (fd, offset, whence))
WRAP_FD(off64_t, lseek64, KIND_SEEK, fd, (int fd, off64_t offset, int whence), (fd, offset, whence))
WRAP_STREAM(int, -1, fseek, KIND_SEEK, (FILE * stream, long offset, int whence), (stream, offset, whence))
WRAP_STREAM(int, -1, fseeko, KIND_SEEK, (FILE * stream, off_t offset, int whence), (stream, offset, whence))
WRAP_STREAM(int, -1, fseeko64, KIND_SEEK, (FILE * stream, off64_t offset, int whence), (stream, offset, whence))
WRAP_STREAM(long, -1, ftell, KIND_SEEK, (FILE * stream), (stream))
WRAP_STREAM(off_t, -1, ftello, KIND_SEEK, (FILE * stream), (stream))
WRAP_STREAM(off64_t, -1, ftello64, KIND_SEEK, (FILE * stream), (stream))

WRAP_FD(ssize_t, read, KIND_READ, fd, (int fd, void* data, size_t size), (fd, data, size))
WRAP_FD(ssize_t, pread, KIND_READ, fd, (int fd, void* data, size_t size, off_t offset), (fd, data, size, offset))
WRAP_FD(ssize_t, pread64, KIND_READ, fd, (int fd, void* data, size_t size, off64_t offset),
        (fd, data, size, offset))
WRAP_FD(ssize_t, readv, KIND_READ, fd, (int fd, const struct iovec* pieces, int count), (fd, pieces, count))
WRAP_FD(ssize_t, __read_chk, KIND_READ, fd, (int fd, void* data, size_t size, size_t bufferSize),
        (fd, data, size, bufferSize))
WRAP_FD(ssize_t, __pread_chk, KIND_READ, fd, (int fd, void* data, size_t size, off_t offset, size_t bufferSize),
        (fd, data, size, offset, bufferSize))
WRAP_FD(ssize_t, __pread64_chk, KIND_READ, fd,
        (int fd, void* data, size_t size, off64_t offset, size_t bufferSize), (fd, data, size, offset, bufferSize))
WRAP_STREAM(size_t, 0, fread, KIND_READ, (void* data, size_t size, size_t count, FILE* stream),
            (data, size, count, stream))
WRAP_STREAM(size_t, 0, __fread_chk, KIND_READ,
            (void* data, size_t bufferSize, size_t size, size_t count, FILE* stream),
            (data, bufferSize, size, count, stream))

WRAP_PATH(ssize_t, readlink, KIND_LINK_READ, path, (const char* path, char* buffer, size_t size),
          (path, buffer, size))
WRAP_AT(ssize_t, readlinkat, KIND_LINK_READ, dirfd, path, 0, (int dirfd, const char* path, char* buffer, size_t size),
        (dirfd, path, buffer, size))
WRAP_PATH(ssize_t, __readlink_chk, KIND_LINK_READ, path,
          (const char* path, char* buffer, size_t size, size_t bufferSize), (path, buffer, size, bufferSize))
WRAP_AT(ssize_t, __readlinkat_chk, KIND_LINK_READ, dirfd, path, 0,
        (int dirfd, const char* path, char* buffer, size_t size, size_t bufferSize),
        (dirfd, path, buffer, size, bufferSize))

WRAP_FD(int, flock, KIND_LOCK, fd, (int fd, int operation), (fd, operation))

/* The working folder has no path of its own to count on. */
static int CountCwd(const char* function)
{
    return Counts(KIND_CWD) ? Count(KIND_CWD, function, "-", NULL) : 0;
}

char* getcwd(char* buffer, size_t size)
{
    LOAD_REAL(getcwd);
    return CountCwd("getcwd") != 0 ? NULL : REAL(getcwd)(buffer, size);
}

DECLARE_REAL(__getcwd_chk);
char* __getcwd_chk(char* buffer, size_t size, size_t bufferSize)
{
    LOAD_REAL(__getcwd_chk);
    return CountCwd("__getcwd_chk") != 0 ? NULL : REAL(__getcwd_chk)(buffer, size, bufferSize);
}

/* ---- The raw system call ---- */

/* A rename with flags, a copy in the kernel and a status with more fields
   may also be made through the raw system call, where the C library's
   wrapper is missing (Boost.Filesystem copies so); every other system call
   passes through. */
DECLARE_REAL(syscall);
long syscall(long number, ...)
{
    va_list args;
    va_start(args, number);
    long a[6];
    for (int i = 0; i < 6; ++i) {
        a[i] = va_arg(args, long);
    }
    va_end(args);
    LOAD_REAL(syscall);
    int error = 0;
#ifdef SYS_renameat2
    if (number == SYS_renameat2) {
        error = CountPair(KIND_RENAME, "syscall(renameat2)", (int)a[0], (const char*)a[1], (int)a[2], (const char*)a[3]);
    }
#endif
#ifdef SYS_copy_file_range
    if (number == SYS_copy_file_range) {
        error = CountFd(KIND_WRITE, "syscall(copy_file_range)", (int)a[2]);
    }
#endif
#ifdef SYS_statx
    if (number == SYS_statx) {
        error = CountPath(KIND_STAT, "syscall(statx)", (int)a[0], (const char*)a[1], (int)a[2]);
    }
#endif
    return error != 0 ? -1 : REAL(syscall)(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}
