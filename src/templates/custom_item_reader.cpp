#include "templates/custom_item_reader.h"

#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <boost/filesystem/operations.hpp>
#include <boost/tokenizer.hpp>

#include "support/constants.h"
#include "support/input_file.h"
#include "support/log.h"

namespace fs = boost::filesystem;

namespace {

using LineReader = std::istream& (*)(std::istream&, std::string&);

// Reads the next line with the reader and tells whether the file ends with
// it; false when the read itself failed.
bool ReadLine(LineReader read, std::istream& in, std::string& line, bool& endReached)
{
    if (read(in, line).bad()) {
        return false;
    }
    endReached = in.eof();
    return true;
}

// The header's column names in the order of a row's keys, each with the
// places at which it stands in the header, in header order.
using ColumnPlaces = std::vector<std::pair<std::string, std::vector<std::size_t>>>;

ColumnPlaces PlacesOf(const std::vector<std::string>& columns)
{
    std::map<std::string, std::vector<std::size_t>> places;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        places[columns[i]].push_back(i);
    }
    return ColumnPlaces(places.begin(), places.end());
}

// The fields beyond the last column are ignored; a column for which the line
// has no field stays out of the row. With two columns of one name the later
// column's field is kept, of those the line has. The names come in the row's
// own order, so each entry is put at the row's end without a search.
CustomItemRow MakeRow(const ColumnPlaces& columns, std::vector<std::string>& fields)
{
    CustomItemRow row;
    for (const auto& column : columns) {
        const std::vector<std::size_t>& places = column.second;
        for (auto place = places.rbegin(); place != places.rend(); ++place) {
            if (*place < fields.size()) {
                row.emplace_hint(row.end(), column.first, std::move(fields[*place]));
                break;
            }
        }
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
    if (!ReadLine(ReadFirstTextLine, in, line, endReached)) {
        LogReadError(file);
        return false;
    }
    if (endReached) {
        return true;
    }
    std::vector<std::string> columns;
    SplitLine(line, columns);
    const ColumnPlaces columnPlaces = PlacesOf(columns);

    while (!endReached) {
        if (!ReadLine(ReadTextLine, in, line, endReached)) {
            rows.clear();
            LogReadError(file);
            return false;
        }
        if (line.empty()) {
            continue;
        }
        std::vector<std::string> fields;
        SplitLine(line, fields);
        rows.push_back(MakeRow(columnPlaces, fields));
    }
    return true;
}

void CustomItemReader::SplitLine(const std::string& line, std::vector<std::string>& fields) const
{
    const boost::char_separator<char> separator(CsvSeparator.c_str(), "", boost::keep_empty_tokens);
    const boost::tokenizer<boost::char_separator<char>> tokens(line, separator);
    fields.insert(fields.end(), tokens.begin(), tokens.end());
}
