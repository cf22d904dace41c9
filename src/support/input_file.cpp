#include "support/input_file.h"

#include <boost/filesystem/operations.hpp>

std::ifstream OpenInputFile(const boost::filesystem::path& file)
{
    std::ifstream in;
    boost::system::error_code error;
    if (!boost::filesystem::is_directory(file, error)) {
        in.open(file.string(), std::ios::in | std::ios::binary);
    }
    return in;
}

std::istream& ReadTextLine(std::istream& in, std::string& line)
{
    std::getline(in, line);
    if (!in.eof() && !line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return in;
}
