#pragma once

#include <string>

// Captures what the code under test writes to standard output and standard
// error while the object lives (both C++ streams and the file descriptors).
class ConsoleCapture {
public:
    ConsoleCapture();
    ~ConsoleCapture();
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;

    // Ends the capture (once) and returns what was written.
    const std::string& Stdout();
    const std::string& Stderr();

private:
    void Finish();

    bool finished_ = false;
    std::string stdout_;
    std::string stderr_;
};
