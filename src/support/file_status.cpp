#include "support/file_status.h"

#include <string>

namespace fs = boost::filesystem;

fs::file_status StatusOf(const fs::path& path, boost::system::error_code& error)
{
    const fs::file_status status = fs::status(path, error);
    if (status.type() == fs::file_not_found) {
        error.clear();
    }
    return status;
}

bool NamesNoFile(const fs::path& path)
{
    return path.native().find('\0') != std::string::npos;
}

bool MayOpenForReading(const fs::path& path)
{
    boost::system::error_code ignored;
    return !NamesNoFile(path) && fs::status(path, ignored).type() == fs::regular_file;
}

bool MayOpenForWriting(const fs::path& path)
{
    if (NamesNoFile(path)) {
        return false;
    }
    boost::system::error_code ignored;
    const fs::file_type type = fs::status(path, ignored).type();
    return type == fs::regular_file || type == fs::file_not_found;
}
