#pragma once

#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "templates/custom_item_row.h"

// Reads the csv files of "Custom Items": a header line of column names, then
// one custom item per non-empty line. A UTF-8 byte order mark at the start of
// the file is no part of the header. It knows nothing of templates and keeps
// no state between calls.
class CustomItemReader {
public:
    // Replaces the rows with one row per data line of the file, in file order.
    // False after a logged error: the file is missing, cannot be opened or
    // cannot be read to its end.
    bool ReadCustomItems(const boost::filesystem::path& file, std::vector<CustomItemRow>& rows) const;

    // Appends the fields of the line to the list: every comma separates and
    // empty fields are kept; the empty line has no field at all.
    void SplitLine(const std::string& line, std::vector<std::string>& fields) const;
};
