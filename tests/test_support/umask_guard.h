#pragma once

#include <sys/stat.h>
#include <sys/types.h>

// Sets the process's umask for the object's lifetime; the programs that a
// test starts meanwhile inherit it.
class UmaskGuard {
public:
    explicit UmaskGuard(mode_t mask) : previous_(::umask(mask)) {}
    ~UmaskGuard() { ::umask(previous_); }
    UmaskGuard(const UmaskGuard&) = delete;
    UmaskGuard& operator=(const UmaskGuard&) = delete;

private:
    mode_t previous_;
};
