/*
 * Captures standard output and standard error through GoogleTest's internal capture calls. A
 * file-scoped flag tells a listener when a capture is on, so that each failed result reported
 * meanwhile is also written to a copy of the original standard output, which the capture does not
 * redirect.
 */
#include "console_capture.h"

#include <iostream>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

namespace {

bool capturing = false;

class CapturedFailureEcho : public testing::EmptyTestEventListener {
public:
    // The descriptor is duplicated when the listener is built, before any capture replaces
    // STDOUT_FILENO, so its writes reach the real console.
    CapturedFailureEcho() : console_(dup(STDOUT_FILENO)) {}

    void OnTestPartResult(const testing::TestPartResult& result) override
    {
        if (!capturing || !result.failed() || console_ < 0) {
            return;
        }
        const std::string text = std::string(result.file_name() ? result.file_name() : "unknown file") + ":" +
                                 std::to_string(result.line_number()) + ": Failure during a console capture\n" +
                                 result.message() + "\n";
        // Nothing more can be done when the console itself cannot be written.
        [[maybe_unused]] const ssize_t written = write(console_, text.data(), text.size());
    }

private:
    int console_;
};

}  // namespace

void EchoFailuresDuringCaptures()
{
    testing::UnitTest::GetInstance()->listeners().Append(new CapturedFailureEcho);
}

ConsoleCapture::ConsoleCapture()
{
    // Flushing first keeps text buffered before the capture out of it.
    std::cout.flush();
    std::cerr.flush();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    capturing = true;
}

ConsoleCapture::~ConsoleCapture()
{
    Finish();
}

void ConsoleCapture::Finish()
{
    // Finish runs at most once; Stdout, Stderr and the destructor all call it, and each
    // GetCaptured call ends its capture.
    if (finished_) {
        return;
    }
    finished_ = true;
    // The flag is cleared before the captured text is read, so failures reported afterwards are
    // not echoed a second time.
    capturing = false;
    std::cout.flush();
    std::cerr.flush();
    stdout_ = testing::internal::GetCapturedStdout();
    stderr_ = testing::internal::GetCapturedStderr();
}

const std::string& ConsoleCapture::Stdout()
{
    Finish();
    return stdout_;
}

const std::string& ConsoleCapture::Stderr()
{
    Finish();
    return stderr_;
}
