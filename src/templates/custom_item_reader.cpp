#include "templates/custom_item_reader.h"

#include <fstream>

#include <boost/filesystem/operations.hpp>
#include <boost/tokenizer.hpp>

#include "support/constants.h"
#include "support/input_file.h"
#include "support/log.h"

namespace fs = boost::filesystem;

namespace {

// Reads the next line and tells whether the file ends with it; false when
// the read itself failed.
bool ReadLine(std::istream& in, std::string& line, bool& endReached)
{
    if (ReadTextLine(in, line).bad()) {
        return false;
    }
    endReached = in.eof();
    return true;
}

// The fields beyond the last column are ignored; a column for which the line
// has no field stays out of the row. With two columns of one name the later
// column's field is kept.
CustomItemRow MakeRow(const std::vector<std::string>& columns, const std::vector<std::string>& fields)
{
    CustomItemRow row;
    for (std::size_t i = 0; i < columns.size() && i < fields.size(); ++i) {
        row[columns[i]] = fields[i];
    }
    return row;
}

void LogReadError(const fs::path& file)
{
    LogError("ERROR: CustomItemReader::ReadCustomItems: could not read " + file.string() + " to its end.");
}

}  // namespace

bool CustomItemReader::ReadCustomItems(const fs::path& file, std::vector<CustomItemRow>& rows) const
{
    boost::system::error_code error;
    const fs::file_status status = fs::status(file, error);
    if (status.type() == fs::status_error) {
        LogError("ERROR: CustomItemReader::ReadCustomItems: cannot test path " + file.string() + ": " +
                 error.message() + ".");
        return false;
    }
    if (!fs::exists(status)) {
        LogError("ERROR: CustomItemReader::ReadCustomItems: no custom items file exists at path: " + file.string() +
                 ".");
        return false;
    }
    rows.clear();

    std::ifstream in = OpenInputFile(file);
    if (!in.is_open()) {
        EndProgressLineAndLogError("ERROR: ReadCustomItems: failed to open " + file.string());
        return false;
    }

    std::string line;
    bool endReached = false;
    if (!ReadLine(in, line, endReached)) {
        LogReadError(file);
        return false;
    }
    if (endReached) {
        return true;
    }
    std::vector<std::string> columns;
    SplitLine(line, columns);

    while (!endReached) {
        if (!ReadLine(in, line, endReached)) {
            rows.clear();
            LogReadError(file);
            return false;
        }
        if (line.empty()) {
            continue;
        }
        std::vector<std::string> fields;
        SplitLine(line, fields);
        rows.push_back(MakeRow(columns, fields));
    }
    return true;
}

void CustomItemReader::SplitLine(const std::string& line, std::vector<std::string>& fields) const
{
    const boost::char_separator<char> separator(CsvSeparator.c_str(), "", boost::keep_empty_tokens);
    const boost::tokenizer<boost::char_separator<char>> tokens(line, separator);
    fields.insert(fields.end(), tokens.begin(), tokens.end());
}
