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
    // cannot be read to its end. With lineNumbers, it gets each row's line in
    // the file (from 1, the header and the skipped empty lines counted), so
    // that a message about a row can say where the user finds it.
    bool ReadCustomItems(const boost::filesystem::path& file, std::vector<CustomItemRow>& rows,
                         std::vector<std::size_t>* lineNumbers = nullptr) const;

    // Appends the fields of the line to the list: every comma separates and
    // empty fields are kept; the empty line has no field at all.
    void SplitLine(const std::string& line, std::vector<std::string>& fields) const;
};

// Why a field cannot go into a catalog, as words that follow "the value
// holds": a NUL byte (the XML library would end the value there), a byte that
// is not part of UTF-8 (a file saved in a legacy code page), or a character
// that XML 1.0 forbids (a control character other than tab, line feed and
// carriage return, U+FFFE, U+FFFF). Empty when the field is fit. The reader
// itself takes the bytes as they stand; the batch asks this of each row just
// before it makes the row's item. Linear in the field's length.
std::string UnfitFieldProblem(const std::string& field);
