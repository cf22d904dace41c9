/* The C library's checked forms of its calls, which a build with
   _FORTIFY_SOURCE makes in place of the plain ones. The headers declare them
   only in such a build, and the test libraries and programs that name them
   are built without it. */
#pragma once

#include <stdio.h>
#include <sys/types.h>

int __open_2(const char* path, int flags);
int __open64_2(const char* path, int flags);
int __openat_2(int dirfd, const char* path, int flags);
int __openat64_2(int dirfd, const char* path, int flags);
ssize_t __read_chk(int fd, void* data, size_t size, size_t bufferSize);
ssize_t __pread_chk(int fd, void* data, size_t size, off_t offset, size_t bufferSize);
ssize_t __pread64_chk(int fd, void* data, size_t size, off64_t offset, size_t bufferSize);
size_t __fread_chk(void* data, size_t bufferSize, size_t size, size_t count, FILE* stream);
char* __getcwd_chk(char* buffer, size_t size, size_t bufferSize);
ssize_t __readlink_chk(const char* path, char* buffer, size_t size, size_t bufferSize);
ssize_t __readlinkat_chk(int dirfd, const char* path, char* buffer, size_t size, size_t bufferSize);
