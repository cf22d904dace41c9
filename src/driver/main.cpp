#include <chrono>
#include <iostream>
#include <thread>

#include "driver/folder_locks.h"
#include "driver/run.h"
#include "support/constants.h"
#include "support/log.h"
#include "support/xml_memory.h"

int main()
{
    // Before any document holds memory.
    UseXmlMemory();
    FolderLock workingFolderLock;
    const bool alone = LockWorkingFolder(workingFolderLock);
    if (alone) {
        OpenErrorLog(ErrorLogFile);
        if (!loggingInitialized) {
            return 1;
        }
    }
    const bool succeeded = alone && Run();
    std::cout << std::endl;
    std::cout << (succeeded ? "Success!" : "Failed.") << std::endl;
    // The run is over: another may start while this one's console waits.
    workingFolderLock.Release();
    // The pause keeps the console window open for the user to read the run.
    std::this_thread::sleep_for(std::chrono::milliseconds(600000));
    return 0;
}
