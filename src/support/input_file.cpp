/*
 * Opens only regular files and reads lines with either kind of line end, dropping a byte order
 * mark from the first line only.
 */
#include "support/input_file.h"

#include "support/file_status.h"

namespace {

const std::string ByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

std::ifstream OpenInputFile(const boost::filesystem::path& file)
{
    std::ifstream in;
    if (MayOpenForReading(file)) {
        in.open(file.string(), std::ios::in | std::ios::binary);
    }
    return in;
}

std::istream& ReadTextLine(std::istream& in, std::string& line)
{
    std::getline(in, line);
    // eof is set only when no line feed ended the line, so a carriage return at the very end is
    // kept.
    if (!in.eof() && !line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return in;
}

std::istream& ReadFirstTextLine(std::istream& in, std::string& line)
{
    ReadTextLine(in, line);
    if (line.compare(0, ByteOrderMark.size(), ByteOrderMark) == 0) {
        line.erase(0, ByteOrderMark.size());
    }
    return in;
}
