#include "driver/output_folder.h"

#include <exception>
#include <string>

#include <boost/filesystem/operations.hpp>

#include "support/constants.h"
#include "support/log.h"
#include "support/path.h"

namespace fs = boost::filesystem;

namespace {

// Only what an earlier run wrote is deleted: regular files whose extension is
// ".xml", case included, directly inside "Output".
bool IsEarlierOutput(const fs::directory_entry& entry)
{
    return fs::is_regular_file(entry.status()) && ExtensionOf(entry.path().filename().string()) == CatalogExtension;
}

}  // namespace

bool ClearOutputDirectory()
{
    try {
        if (!fs::exists(OutputFolder)) {
            fs::create_directory(OutputFolder);
        }
        for (const fs::directory_entry& entry : fs::directory_iterator(OutputFolder)) {
            if (IsEarlierOutput(entry)) {
                fs::remove(entry.path());
            }
        }
    } catch (const std::exception& error) {
        LogError(std::string("ERROR: ClearOutputDirectory: ") + error.what() + ".");
        return false;
    }
    return true;
}
