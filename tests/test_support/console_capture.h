#pragma once

#include <string>

// Captures what the code under test writes to standard output and standard
// error while the object lives (both C++ streams and the file descriptors).
// GoogleTest prints a failed expectation to standard output at once, so one
// that fails while a capture is on would land in the capture unseen: see
// EchoFailuresDuringCaptures.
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

// Installs a listener that writes every failure reported while a capture is
// on to the standard output the process started with. Call it once, after
// GoogleTest is initialised and before any capture.
void EchoFailuresDuringCaptures();
