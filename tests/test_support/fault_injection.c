/* Preloaded into the tool by the end-to-end test of failures at every step.
   It counts the file-system calls that change something below the folders
   named in CF_FAULT_PATHS (absolute prefixes separated by ':'), on paths or
   on descriptors and streams opened on such paths, and can make one of them
   fail or end the process just before it:

     CF_FAULT_PATHS   the folders whose calls count
     CF_FAULT_RECORD  a file to which every counted call is appended as a line
                      "N<TAB>kind<TAB>function<TAB>path<TAB>second path", the
                      second path "-" when the call has none; the line of the
                      call that is failed or killed ends in "<TAB>fail" or
                      "<TAB>kill"
     CF_FAULT_AT      the number N (from 1) of the call to act on
     CF_FAULT_MODE    "fail": call N is not made and fails with EIO (NULL
                      for a stream); "kill": the process raises SIGKILL
                      before call N; "remove": the file CF_FAULT_REMOVE is
                      removed just before call N, which is then made, as
                      when another program removes a file the tool uses

   Kinds: create, write (also the close of a stream that still holds
   bytes), close (of a stream), flush, link, rename, remove, make-folder.
   sync and syncfs count wherever they reach, since they flush the folders
   too. Each record line is written straight to the file, so that it
   survives a kill.
   The test preloads the fast sleep beside it, so that a run exits right
   after its verdict. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdio_ext.h>
#include <stdlib.h>
#include <string.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

#define MAX_PREFIXES 16
#define MAX_TRACKED_FDS 4096
#define MAX_TRACKED_STREAMS 256
#define PATH_BYTES (2 * PATH_MAX)

enum Action { PROCEED, FAIL };

static int initialized;
static char* prefixes[MAX_PREFIXES];
static size_t prefixCount;
static const char* recordFile;
static long faultAt;
static int killMode;
static const char* removedFile;
static long callCount;
/* A call made by this library itself (writing the record) is never counted. */
static int busy;

/* The path each tracked descriptor was opened on; NULL when untracked. */
static char* fdPaths[MAX_TRACKED_FDS];
static struct {
    FILE* stream;
    char* path;
} streams[MAX_TRACKED_STREAMS];

#define REAL(name) real_##name
#define DECLARE_REAL(result, name, ...) static result (*real_##name)(__VA_ARGS__)
#define LOAD_REAL(name)                                                   \
    do {                                                                  \
        if (real_##name == NULL) {                                        \
            *(void**)(&real_##name) = dlsym(RTLD_NEXT, #name);            \
        }                                                                 \
    } while (0)

DECLARE_REAL(int, open, const char*, int, ...);
DECLARE_REAL(int, open64, const char*, int, ...);
DECLARE_REAL(int, openat, int, const char*, int, ...);
DECLARE_REAL(int, openat64, int, const char*, int, ...);
DECLARE_REAL(int, creat, const char*, mode_t);
DECLARE_REAL(int, creat64, const char*, mode_t);
DECLARE_REAL(FILE*, fopen, const char*, const char*);
DECLARE_REAL(FILE*, fopen64, const char*, const char*);
DECLARE_REAL(FILE*, fdopen, int, const char*);
DECLARE_REAL(int, close, int);
DECLARE_REAL(int, fclose, FILE*);
DECLARE_REAL(ssize_t, write, int, const void*, size_t);
DECLARE_REAL(ssize_t, writev, int, const struct iovec*, int);
DECLARE_REAL(ssize_t, pwrite, int, const void*, size_t, off_t);
DECLARE_REAL(ssize_t, pwrite64, int, const void*, size_t, off64_t);
DECLARE_REAL(size_t, fwrite, const void*, size_t, size_t, FILE*);
DECLARE_REAL(int, fflush, FILE*);
DECLARE_REAL(ssize_t, copy_file_range, int, off64_t*, int, off64_t*, size_t, unsigned int);
DECLARE_REAL(ssize_t, sendfile, int, int, off_t*, size_t);
DECLARE_REAL(ssize_t, sendfile64, int, int, off64_t*, size_t);
DECLARE_REAL(int, fsync, int);
DECLARE_REAL(int, fdatasync, int);
DECLARE_REAL(int, syncfs, int);
DECLARE_REAL(void, sync, void);
DECLARE_REAL(int, sync_file_range, int, off64_t, off64_t, unsigned int);
DECLARE_REAL(int, link, const char*, const char*);
DECLARE_REAL(int, linkat, int, const char*, int, const char*, int);
DECLARE_REAL(int, rename, const char*, const char*);
DECLARE_REAL(int, renameat, int, const char*, int, const char*);
DECLARE_REAL(int, renameat2, int, const char*, int, const char*, unsigned int);
DECLARE_REAL(int, unlink, const char*);
DECLARE_REAL(int, unlinkat, int, const char*, int);
DECLARE_REAL(int, remove, const char*);
DECLARE_REAL(int, rmdir, const char*);
DECLARE_REAL(int, mkdir, const char*, mode_t);
DECLARE_REAL(int, mkdirat, int, const char*, mode_t);
DECLARE_REAL(long, syscall, long, ...);

static void RemoveFileBeforeTheCall(void);

static void Initialize(void)
{
    if (initialized) {
        return;
    }
    initialized = 1;
    const char* paths = getenv("CF_FAULT_PATHS");
    if (paths != NULL) {
        char* copy = strdup(paths);
        for (char* part = strtok(copy, ":"); part != NULL && prefixCount < MAX_PREFIXES; part = strtok(NULL, ":")) {
            size_t length = strlen(part);
            while (length > 1 && part[length - 1] == '/') {
                part[--length] = '\0';
            }
            prefixes[prefixCount++] = part;
        }
    }
    recordFile = getenv("CF_FAULT_RECORD");
    if (recordFile != NULL && *recordFile == '\0') {
        recordFile = NULL;
    }
    const char* at = getenv("CF_FAULT_AT");
    faultAt = at != NULL ? strtol(at, NULL, 10) : 0;
    const char* mode = getenv("CF_FAULT_MODE");
    killMode = mode != NULL && strcmp(mode, "kill") == 0;
    if (mode != NULL && strcmp(mode, "remove") == 0) {
        removedFile = getenv("CF_FAULT_REMOVE");
    }
}

__attribute__((constructor)) static void InitializeAtLoad(void)
{
    Initialize();
}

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
    const ssize_t length = readlink(link, into, size - 1);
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
    if (path[0] == '/') {
        base[0] = '\0';
    } else if (dirfd == AT_FDCWD) {
        if (getcwd(base, sizeof base) == NULL) {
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

static void Append(char* line, size_t size, const char* text)
{
    const size_t used = strlen(line);
    snprintf(line + used, size - used, "%s", text);
}

static void Record(const char* kind, const char* function, const char* path, const char* second, const char* act)
{
    if (recordFile == NULL) {
        return;
    }
    char line[3 * PATH_BYTES];
    snprintf(line, sizeof line, "%ld\t%s\t%s\t", callCount, kind, function);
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

/* Counts one call and says whether it is to be made. errno is kept for the
   real call, or set to EIO for a failed one. */
static enum Action Count(const char* kind, const char* function, const char* path, const char* second)
{
    const int savedErrno = errno;
    ++callCount;
    const int act = faultAt > 0 && callCount == faultAt;
    Record(kind, function, path, second, act ? (killMode ? "kill" : removedFile != NULL ? "remove" : "fail") : NULL);
    if (act && killMode) {
        raise(SIGKILL);
    }
    if (act && removedFile != NULL) {
        RemoveFileBeforeTheCall();
        errno = savedErrno;
        return PROCEED;
    }
    if (act) {
        errno = EIO;
        return FAIL;
    }
    errno = savedErrno;
    return PROCEED;
}

static void RemoveFileBeforeTheCall(void)
{
    LOAD_REAL(unlink);
    busy = 1;
    REAL(unlink)(removedFile);
    busy = 0;
}

static const char* TrackedFd(int fd)
{
    return fd >= 0 && fd < MAX_TRACKED_FDS ? fdPaths[fd] : NULL;
}

static void TrackFd(int fd, const char* path)
{
    if (fd >= 0 && fd < MAX_TRACKED_FDS) {
        free(fdPaths[fd]);
        fdPaths[fd] = path != NULL ? strdup(path) : NULL;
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

/* For a call on one path: its absolute form when it counts, else NULL. */
static const char* CountedPath(int dirfd, const char* path, char* buffer)
{
    Initialize();
    if (busy) {
        return NULL;
    }
    Absolute(dirfd, path, buffer);
    return Under(buffer) ? buffer : NULL;
}

static int OpensForWriting(int flags)
{
    return (flags & (O_CREAT | O_TRUNC)) != 0 || (flags & O_ACCMODE) != O_RDONLY || (flags & O_TMPFILE) == O_TMPFILE;
}

static int NeedsMode(int flags)
{
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
}

#define OPEN_BODY(function, dirfd, call)                                                              \
    char buffer[PATH_BYTES];                                                                         \
    const char* counted = CountedPath(dirfd, path, buffer);                                          \
    if (counted != NULL && OpensForWriting(flags) && Count("create", function, counted, NULL) == FAIL) { \
        return -1;                                                                                   \
    }                                                                                                \
    const int fd = call;                                                                             \
    if (fd >= 0 && !busy) {                                                                          \
        TrackFd(fd, counted);                                                                        \
    }                                                                                                \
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

int open(const char* path, int flags, ...)
{
    READ_MODE(flags);
    LOAD_REAL(open);
    OPEN_BODY("open", AT_FDCWD, REAL(open)(path, flags, mode));
}

int open64(const char* path, int flags, ...)
{
    READ_MODE(flags);
    LOAD_REAL(open64);
    OPEN_BODY("open64", AT_FDCWD, REAL(open64)(path, flags, mode));
}

int openat(int dirfd, const char* path, int flags, ...)
{
    READ_MODE(flags);
    LOAD_REAL(openat);
    OPEN_BODY("openat", dirfd, REAL(openat)(dirfd, path, flags, mode));
}

int openat64(int dirfd, const char* path, int flags, ...)
{
    READ_MODE(flags);
    LOAD_REAL(openat64);
    OPEN_BODY("openat64", dirfd, REAL(openat64)(dirfd, path, flags, mode));
}

int creat(const char* path, mode_t mode)
{
    const int flags = O_CREAT | O_WRONLY | O_TRUNC;
    LOAD_REAL(creat);
    OPEN_BODY("creat", AT_FDCWD, REAL(creat)(path, mode));
}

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
    const char* counted = CountedPath(AT_FDCWD, path, buffer);
    const int writing = mode != NULL && strpbrk(mode, "wa+") != NULL;
    if (counted != NULL && writing && Count("create", function, counted, NULL) == FAIL) {
        return NULL;
    }
    FILE* stream = real(path, mode);
    if (stream != NULL && counted != NULL) {
        TrackStream(stream, counted);
        TrackFd(fileno(stream), counted);
    }
    return stream;
}

FILE* fopen(const char* path, const char* mode)
{
    LOAD_REAL(fopen);
    return OpenStream("fopen", REAL(fopen), path, mode);
}

FILE* fopen64(const char* path, const char* mode)
{
    LOAD_REAL(fopen64);
    return OpenStream("fopen64", REAL(fopen64), path, mode);
}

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

int close(int fd)
{
    LOAD_REAL(close);
    if (!busy) {
        TrackFd(fd, NULL);
    }
    return REAL(close)(fd);
}

/* The close of a stream open for writing counts: as a write when its buffer
   still holds bytes, which the close writes, and otherwise as a close, which
   a file system may fail too when it reports a write only then. Failed, the
   bytes are dropped and the stream is closed, and the close reports EIO. */
int fclose(FILE* stream)
{
    LOAD_REAL(fclose);
    Initialize();
    const char* path = busy ? NULL : TrackedStream(stream);
    int failed = 0;
    if (path != NULL && __fwritable(stream)) {
        failed = Count(__fpending(stream) > 0 ? "write" : "close", "fclose", path, NULL) == FAIL;
        if (failed) {
            __fpurge(stream);
        }
    }
    if (path != NULL) {
        TrackFd(fileno(stream), NULL);
        ForgetStream(stream);
    }
    const int closed = REAL(fclose)(stream);
    if (failed) {
        errno = EIO;
        return EOF;
    }
    return closed;
}

/* A call on a descriptor counts when the descriptor was opened on a counted
   path. */
static int CountFd(const char* kind, const char* function, int fd)
{
    Initialize();
    const char* path = busy ? NULL : TrackedFd(fd);
    return path != NULL && Count(kind, function, path, NULL) == FAIL;
}

ssize_t write(int fd, const void* data, size_t size)
{
    LOAD_REAL(write);
    if (CountFd("write", "write", fd)) {
        return -1;
    }
    return REAL(write)(fd, data, size);
}

ssize_t writev(int fd, const struct iovec* pieces, int count)
{
    LOAD_REAL(writev);
    if (CountFd("write", "writev", fd)) {
        return -1;
    }
    return REAL(writev)(fd, pieces, count);
}

ssize_t pwrite(int fd, const void* data, size_t size, off_t offset)
{
    LOAD_REAL(pwrite);
    if (CountFd("write", "pwrite", fd)) {
        return -1;
    }
    return REAL(pwrite)(fd, data, size, offset);
}

ssize_t pwrite64(int fd, const void* data, size_t size, off64_t offset)
{
    LOAD_REAL(pwrite64);
    if (CountFd("write", "pwrite64", fd)) {
        return -1;
    }
    return REAL(pwrite64)(fd, data, size, offset);
}

static int CountStream(const char* function, FILE* stream)
{
    Initialize();
    const char* path = busy ? NULL : TrackedStream(stream);
    return path != NULL && Count("write", function, path, NULL) == FAIL;
}

size_t fwrite(const void* data, size_t size, size_t count, FILE* stream)
{
    LOAD_REAL(fwrite);
    if (CountStream("fwrite", stream)) {
        return 0;
    }
    return REAL(fwrite)(data, size, count, stream);
}

int fflush(FILE* stream)
{
    LOAD_REAL(fflush);
    if (CountStream("fflush", stream)) {
        return EOF;
    }
    return REAL(fflush)(stream);
}

ssize_t copy_file_range(int in, off64_t* inOffset, int out, off64_t* outOffset, size_t size, unsigned int flags)
{
    LOAD_REAL(copy_file_range);
    if (CountFd("write", "copy_file_range", out)) {
        return -1;
    }
    return REAL(copy_file_range)(in, inOffset, out, outOffset, size, flags);
}

ssize_t sendfile(int out, int in, off_t* offset, size_t size)
{
    LOAD_REAL(sendfile);
    if (CountFd("write", "sendfile", out)) {
        return -1;
    }
    return REAL(sendfile)(out, in, offset, size);
}

ssize_t sendfile64(int out, int in, off64_t* offset, size_t size)
{
    LOAD_REAL(sendfile64);
    if (CountFd("write", "sendfile64", out)) {
        return -1;
    }
    return REAL(sendfile64)(out, in, offset, size);
}

int fsync(int fd)
{
    LOAD_REAL(fsync);
    return CountFd("flush", "fsync", fd) ? -1 : REAL(fsync)(fd);
}

int fdatasync(int fd)
{
    LOAD_REAL(fdatasync);
    return CountFd("flush", "fdatasync", fd) ? -1 : REAL(fdatasync)(fd);
}

int sync_file_range(int fd, off64_t offset, off64_t size, unsigned int flags)
{
    LOAD_REAL(sync_file_range);
    return CountFd("flush", "sync_file_range", fd) ? -1 : REAL(sync_file_range)(fd, offset, size, flags);
}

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
        if (Count("flush", "syncfs", tracked != NULL ? tracked : path, NULL) == FAIL) {
            return -1;
        }
    }
    return REAL(syncfs)(fd);
}

void sync(void)
{
    Initialize();
    LOAD_REAL(sync);
    if (busy || Count("flush", "sync", "-", NULL) == PROCEED) {
        REAL(sync)();
    }
}

/* For a call on two paths: counts when either path does. */
static int CountPair(const char* kind, const char* function, int fromDir, const char* from, int toDir,
                     const char* to)
{
    Initialize();
    if (busy) {
        return 0;
    }
    char first[PATH_BYTES];
    char second[PATH_BYTES];
    Absolute(fromDir, from, first);
    Absolute(toDir, to, second);
    return (Under(first) || Under(second)) && Count(kind, function, first, second) == FAIL;
}

static int CountOne(const char* kind, const char* function, int dirfd, const char* path)
{
    char buffer[PATH_BYTES];
    const char* counted = CountedPath(dirfd, path, buffer);
    return counted != NULL && Count(kind, function, counted, NULL) == FAIL;
}

int link(const char* from, const char* to)
{
    LOAD_REAL(link);
    return CountPair("link", "link", AT_FDCWD, from, AT_FDCWD, to) ? -1 : REAL(link)(from, to);
}

int linkat(int fromDir, const char* from, int toDir, const char* to, int flags)
{
    LOAD_REAL(linkat);
    return CountPair("link", "linkat", fromDir, from, toDir, to) ? -1 : REAL(linkat)(fromDir, from, toDir, to, flags);
}

int rename(const char* from, const char* to)
{
    LOAD_REAL(rename);
    return CountPair("rename", "rename", AT_FDCWD, from, AT_FDCWD, to) ? -1 : REAL(rename)(from, to);
}

int renameat(int fromDir, const char* from, int toDir, const char* to)
{
    LOAD_REAL(renameat);
    return CountPair("rename", "renameat", fromDir, from, toDir, to) ? -1 : REAL(renameat)(fromDir, from, toDir, to);
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned int flags)
{
    LOAD_REAL(renameat2);
    if (CountPair("rename", "renameat2", fromDir, from, toDir, to)) {
        return -1;
    }
    return REAL(renameat2)(fromDir, from, toDir, to, flags);
}

int unlink(const char* path)
{
    LOAD_REAL(unlink);
    return CountOne("remove", "unlink", AT_FDCWD, path) ? -1 : REAL(unlink)(path);
}

int unlinkat(int dirfd, const char* path, int flags)
{
    LOAD_REAL(unlinkat);
    return CountOne("remove", "unlinkat", dirfd, path) ? -1 : REAL(unlinkat)(dirfd, path, flags);
}

int remove(const char* path)
{
    LOAD_REAL(remove);
    return CountOne("remove", "remove", AT_FDCWD, path) ? -1 : REAL(remove)(path);
}

int rmdir(const char* path)
{
    LOAD_REAL(rmdir);
    return CountOne("remove", "rmdir", AT_FDCWD, path) ? -1 : REAL(rmdir)(path);
}

int mkdir(const char* path, mode_t mode)
{
    LOAD_REAL(mkdir);
    return CountOne("make-folder", "mkdir", AT_FDCWD, path) ? -1 : REAL(mkdir)(path, mode);
}

int mkdirat(int dirfd, const char* path, mode_t mode)
{
    LOAD_REAL(mkdirat);
    return CountOne("make-folder", "mkdirat", dirfd, path) ? -1 : REAL(mkdirat)(dirfd, path, mode);
}

/* A rename with flags may also be made through the raw system call, where the
   C library's wrapper is missing; every other system call passes through. */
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
#ifdef SYS_renameat2
    if (number == SYS_renameat2 &&
        CountPair("rename", "syscall(renameat2)", (int)a[0], (const char*)a[1], (int)a[2], (const char*)a[3])) {
        return -1;
    }
#endif
    return REAL(syscall)(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}
