#include "console_capture.h"

#include <iostream>

#include <gtest/gtest.h>

ConsoleCapture::ConsoleCapture()
{
    std::cout.flush();
    std::cerr.flush();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
}

ConsoleCapture::~ConsoleCapture()
{
    Finish();
}

void ConsoleCapture::Finish()
{
    if (finished_) {
        return;
    }
    finished_ = true;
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
