/* Run by the test of the fault library with that library preloaded: makes
   one file-system call after another in its working folder, which holds
   "in.txt" (at least three bytes), the folder "dir" and the link "link" to
   "in.txt", and prints a line "<function> ok" or "<function> <error name>"
   for each, then "Success!". The checked forms (__open_2 and the like) are
   called by name, so that they are made whatever the build's flags. */
#define _GNU_SOURCE
/* Its plain calls stay plain in a build with checked calls, and so do the
   function names the library records for them. */
#undef _FORTIFY_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "checked_calls.h"

static void Report(const char* function, int succeeded)
{
    printf("%s %s\n", function, succeeded ? "ok" : strerrorname_np(errno));
    fflush(stdout);
}

/* Calls that give a number, negative on failure. */
#define STEP(function, call) Report(#function, (call) >= 0)
/* Calls that give a pointer, NULL on failure. */
#define STEP_POINTER(function, call) Report(#function, (call) != NULL)

static int written;
static int input;
static int copy;
static int folder;
static DIR* listing;
static FILE* stream;

int main(void)
{
    char buffer[256];
    struct stat status;
    struct statx extended;

    STEP(open, written = open("new.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644));
    STEP(write, write(written, "abc", 3));
    STEP(fchmod, fchmod(written, 0640));
    STEP(fchown, fchown(written, getuid(), getgid()));
    STEP(ftruncate, ftruncate(written, 2));
    STEP(lseek, lseek(written, 0, SEEK_END));
    STEP(fstat, fstat(written, &status));
    STEP(flock, flock(written, LOCK_EX));
    STEP(fsync, fsync(written));
    STEP(close, close(written));

    STEP(__open_2, input = __open_2("in.txt", O_RDONLY));
    STEP(read, read(input, buffer, 1));
    STEP(__read_chk, __read_chk(input, buffer, 1, sizeof buffer));
    STEP(__pread_chk, __pread_chk(input, buffer, 1, 0, sizeof buffer));
    STEP(__open64_2, copy = __open64_2("new.txt", O_WRONLY | O_TRUNC));
    STEP(syscall, syscall(SYS_copy_file_range, input, NULL, copy, NULL, 1, 0));
    STEP(close, close(copy));
    STEP(close, close(input));

    STEP(__openat_2, folder = __openat_2(AT_FDCWD, "dir", O_RDONLY | O_DIRECTORY));
    STEP(flock, flock(folder, LOCK_SH));
    STEP(close, close(folder));
    STEP(__openat64_2, input = __openat64_2(AT_FDCWD, "in.txt", O_RDONLY));
    STEP(close, close(input));
    STEP_POINTER(opendir, listing = opendir("dir"));
    if (listing != NULL) {
        STEP(flock, flock(dirfd(listing), LOCK_SH));
        STEP(closedir, closedir(listing));
    }

    STEP(stat, stat("in.txt", &status));
    STEP(lstat, lstat("link", &status));
    STEP(statx, statx(AT_FDCWD, "in.txt", 0, STATX_SIZE, &extended));
    STEP(access, access("in.txt", R_OK));
    STEP(faccessat, faccessat(AT_FDCWD, "in.txt", R_OK, AT_EACCESS));
    STEP(readlink, readlink("link", buffer, sizeof buffer));
    STEP(__readlink_chk, __readlink_chk("link", buffer, sizeof buffer, sizeof buffer));
    STEP_POINTER(getcwd, getcwd(buffer, sizeof buffer));
    STEP_POINTER(__getcwd_chk, __getcwd_chk(buffer, sizeof buffer, sizeof buffer));

    STEP_POINTER(fopen, stream = fopen("in.txt", "r"));
    if (stream != NULL) {
        STEP(fseek, fseek(stream, 1, SEEK_SET));
        STEP(ftell, ftell(stream));
        Report("fread", fread(buffer, 1, 1, stream) == 1);
        STEP(fclose, fclose(stream));
    }

    STEP(chmod, chmod("new.txt", 0644));
    STEP(chown, chown("new.txt", getuid(), getgid()));
    STEP(truncate, truncate("new.txt", 0));
    STEP(link, link("new.txt", "hard.txt"));
    STEP(linkat, linkat(AT_FDCWD, "new.txt", AT_FDCWD, "hard2.txt", 0));
    STEP(rename, rename("hard.txt", "moved.txt"));
    STEP(unlink, unlink("moved.txt"));
    STEP(mkdir, mkdir("made", 0755));
    STEP(rmdir, rmdir("made"));

    printf("Success!\n");
    return 0;
}
