#include "support/file_status.h"

namespace fs = boost::filesystem;

fs::file_status StatusOf(const fs::path& path, boost::system::error_code& error)
{
    const fs::file_status status = fs::status(path, error);
    if (status.type() == fs::file_not_found) {
        error.clear();
    }
    return status;
}
