/*
 * Runs the tool under test in a child process and captures what it prints. The child sends its
 * output to pipes, takes its environment, limits and optionally the nobody identity, enters the
 * working folder and is replaced by the tool. The parent reads both pipes until a verdict line
 * appears on standard output or, when a fast-sleep library is given, until both streams close. It
 * then gives the process a short time to end, records how it ended, and kills whatever is left.
 * CopyTree is a separate recursive copy helper.
 */
#include "tool_runner.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/filesystem/operations.hpp>

namespace fs = boost::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

bool HasVerdict(const std::string& out)
{
    for (const char* verdict : {"Success!\n", "Failed.\n"}) {
        const std::string line(verdict);
        const std::size_t at = out.find(line);
        // A verdict counts only at the start of a line: "x\nFailed.\n" has one, "x Failed.\n" has
        // none.
        if (at != std::string::npos && (at == 0 || out[at - 1] == '\n')) {
            return true;
        }
    }
    return false;
}

// Reads what is there without blocking; false at end of file.
bool Drain(int fd, std::string& into)
{
    char buffer[4096];
    for (;;) {
        // The descriptor is non-blocking, so an empty pipe returns -1 with EAGAIN instead of
        // waiting.
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) {
            into.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n == 0) {
            return false;
        }
        if (errno == EINTR) {
            continue;
        }
        // Any other error is also treated as a stream that is still open.
        return true;  // EAGAIN: nothing more for now
    }
}

void SetNonBlocking(int fd)
{
    // The existing status flags are kept and only O_NONBLOCK is added.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// Sets the soft limit of the resource; 0 leaves it as it is.
bool LowerLimit(decltype(RLIMIT_STACK) resource, std::size_t value)
{
    if (value == 0) {
        return true;
    }
    rlimit limit{};
    // Only the soft limit changes; a value above the hard limit makes setrlimit fail, and the
    // child then exits with 127.
    getrlimit(resource, &limit);
    limit.rlim_cur = value;
    return setrlimit(resource, &limit) == 0;
}

bool Reap(pid_t pid, ToolRun& run, bool wait)
{
    int status = 0;
    // With WNOHANG a child that is still running gives 0, which is reported as not reaped.
    const pid_t done = waitpid(pid, &status, wait ? 0 : WNOHANG);
    if (done != pid) {
        return false;
    }
    if (WIFEXITED(status)) {
        run.exited = true;
        run.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        run.signal = WTERMSIG(status);
    }
    return true;
}

// The groups go first: once the user is not root, they cannot be set.
bool BecomeNobody(const std::vector<gid_t>& groups)
{
    const uid_t nobody = 65534;
    // setresgid must also come before setresuid, for the same reason as the groups.
    return setgroups(groups.size(), groups.data()) == 0 && setresgid(nobody, nobody, nobody) == 0 &&
           setresuid(nobody, nobody, nobody) == 0;
}

// The libraries to preload, joined as the dynamic loader reads them.
std::string PreloadList(const RunOptions& options)
{
    std::string list = options.fastSleepLibrary;
    for (const std::string& library : options.preloadLibraries) {
        // For instance a fast-sleep library "a.so" and preloads {"b.so"} give "a.so:b.so"; without
        // the fast-sleep library it is just "b.so".
        list += (list.empty() ? "" : ":") + library;
    }
    return list;
}

// An address-sanitized build refuses to start unless its runtime is the
// first library loaded, and preloaded libraries come before it.
std::string SanitizerOptionsBesidePreload()
{
    const char* given = std::getenv("ASAN_OPTIONS");
    std::string options = "verify_asan_link_order=0";
    if (given != nullptr && *given != '\0') {
        options += std::string(":") + given;
    }
    return options;
}

}  // namespace

ToolRun RunTool(const std::string& executable, const fs::path& workingFolder, const RunOptions& options)
{
    // With a fast-sleep library the run lasts until the process ends, not just until the verdict.
    const bool waitForExit = !options.fastSleepLibrary.empty();
    const std::string preload = PreloadList(options);
    const std::string sanitizerOptions = SanitizerOptionsBesidePreload();
    int outPipe[2];
    int errPipe[2];
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0) {
        throw std::runtime_error("pipe failed");
    }
    const pid_t pid = fork();
    if (pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        dup2(outPipe[1], STDOUT_FILENO);
        // With stderrIntoStdout no process keeps errPipe's write end open, so the parent sees it
        // end at once.
        dup2(options.stderrIntoStdout ? outPipe[1] : errPipe[1], STDERR_FILENO);
        close(outPipe[0]);
        close(outPipe[1]);
        close(errPipe[0]);
        close(errPipe[1]);
        // Standard input comes from /dev/null, so a tool that reads it gets end of file instead of
        // blocking.
        const int nullIn = open("/dev/null", O_RDONLY);
        if (nullIn >= 0) {
            dup2(nullIn, STDIN_FILENO);
        }
        if (!preload.empty()) {
            setenv("LD_PRELOAD", preload.c_str(), 1);
            setenv("ASAN_OPTIONS", sanitizerOptions.c_str(), 1);
        }
        if (waitForExit) {
            setenv("FAST_SLEEP_RECORD", options.sleepRecordFile.c_str(), 1);
        }
        for (const auto& variable : options.environment) {
            setenv(variable.first.c_str(), variable.second.c_str(), 1);
        }
        if (!LowerLimit(RLIMIT_STACK, options.stackLimitBytes) || !LowerLimit(RLIMIT_NOFILE, options.openFileLimit)) {
            // Every setup failure in the child exits with 127, the same code as a failed exec.
            // _exit skips the stdio buffers and exit handlers copied from the parent.
            _exit(127);
        }
        if (options.asNobody && !BecomeNobody(options.supplementaryGroups)) {
            _exit(127);
        }
        if (chdir(workingFolder.c_str()) != 0) {
            _exit(127);
        }
        execl(executable.c_str(), executable.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // The parent closes its write ends so that end of file arrives once the child's side is
    // closed.
    close(outPipe[1]);
    close(errPipe[1]);
    SetNonBlocking(outPipe[0]);
    SetNonBlocking(errPipe[0]);

    ToolRun run;
    bool outOpen = true;
    bool errOpen = true;
    bool reaped = false;
    const Clock::time_point deadline = Clock::now() + options.timeout;
    // The loop ends at the verdict (unless waiting for exit), when both streams are closed, at the
    // deadline, or on a poll error.
    while ((waitForExit || !run.verdictSeen) && (outOpen || errOpen)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            run.timedOut = true;
            break;
        }
        std::vector<pollfd> fds;
        if (outOpen) fds.push_back({outPipe[0], POLLIN, 0});
        if (errOpen) fds.push_back({errPipe[0], POLLIN, 0});
        // Each wait lasts at most 200 ms, so the deadline is checked often. Both pipes are drained
        // whichever one is ready, since Drain never blocks.
        const int ready = poll(fds.data(), fds.size(), static_cast<int>(std::min<long long>(left.count(), 200)));
        if (ready < 0 && errno != EINTR) {
            break;
        }
        if (outOpen) outOpen = Drain(outPipe[0], run.out);
        if (errOpen) errOpen = Drain(errPipe[0], run.err);
        run.verdictSeen = HasVerdict(run.out);
    }
    if (run.verdictSeen && !waitForExit) {
        // Whatever was written to standard error before the verdict is in the pipe.
        if (errOpen) Drain(errPipe[0], run.err);
        // The tool gets 300 ms to end after its verdict. If it is still running, it counts as
        // pausing after the verdict and is killed below.
        usleep(300 * 1000);
        reaped = Reap(pid, run, false);
        run.pausingAfterVerdict = !reaped;
    } else if (!run.timedOut) {
        run.verdictSeen = HasVerdict(run.out);
        // Both streams closed: the process is ending by itself.
        while (Clock::now() < deadline && !(reaped = Reap(pid, run, false))) {
            usleep(10 * 1000);
        }
        run.timedOut = !reaped;
    }
    if (!reaped) {
        // The blocking wait after the kill collects the process, so no zombie is left. Reap
        // records SIGKILL as the signal unless the process exited first.
        kill(pid, SIGKILL);
        Reap(pid, run, true);
    }
    close(outPipe[0]);
    close(errPipe[0]);
    return run;
}

void CopyTree(const fs::path& source, const fs::path& destination)
{
    fs::create_directories(destination);
    for (const fs::directory_entry& entry : fs::directory_iterator(source)) {
        const fs::path target = destination / entry.path().filename();
        // is_directory follows links, so a link to a folder is copied as a real folder. copy_file
        // copies the file a link points to.
        if (fs::is_directory(entry.path())) {
            CopyTree(entry.path(), target);
        } else {
            fs::copy_file(entry.path(), target, fs::copy_option::overwrite_if_exists);
        }
    }
}
