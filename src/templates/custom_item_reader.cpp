#include "templates/custom_item_reader.h"

#include <cstdio>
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

// The length of the UTF-8 sequence that the lead byte begins and the range
// of its second byte, which rules out overlong forms, surrogates and code
// points above U+10FFFF; a length of 0 for a byte that begins none. Every
// further byte is 0x80 to 0xBF.
struct SequenceStart {
    std::size_t length;
    unsigned char secondLow;
    unsigned char secondHigh;
};

SequenceStart SequenceStartOf(unsigned char lead)
{
    if (lead >= 0xC2 && lead <= 0xDF) {
        return {2, 0x80, 0xBF};
    }
    if (lead == 0xE0) {
        return {3, 0xA0, 0xBF};
    }
    if (lead == 0xED) {
        return {3, 0x80, 0x9F};
    }
    if (lead >= 0xE1 && lead <= 0xEF) {
        return {3, 0x80, 0xBF};
    }
    if (lead == 0xF0) {
        return {4, 0x90, 0xBF};
    }
    if (lead >= 0xF1 && lead <= 0xF3) {
        return {4, 0x80, 0xBF};
    }
    if (lead == 0xF4) {
        return {4, 0x80, 0x8F};
    }
    return {0, 0, 0};
}

// Decodes the sequence that starts at the position into the code point and
// moves past it; false, with the position unchanged, when the bytes there
// are not UTF-8.
bool DecodeUtf8(const std::string& text, std::size_t& at, char32_t& code)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const SequenceStart start = SequenceStartOf(byte(at));
    if (start.length == 0 || text.size() - at < start.length || byte(at + 1) < start.secondLow ||
        byte(at + 1) > start.secondHigh) {
        return false;
    }
    code = byte(at) & (0x7Fu >> start.length);
    for (std::size_t i = 1; i < start.length; ++i) {
        if (i > 1 && (byte(at + i) & 0xC0) != 0x80) {
            return false;
        }
        code = (code << 6) | (byte(at + i) & 0x3Fu);
    }
    at += start.length;
    return true;
}

std::string CodePointText(char32_t code)
{
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(code));
    return text;
}

void LogReadError(const fs::path& file)
{
    LogError("ERROR: CustomItemReader::ReadCustomItems: could not read " + file.string() + " to its end.");
}

}  // namespace

bool CustomItemReader::ReadCustomItems(const fs::path& file, std::vector<CustomItemRow>& rows,
                                       std::vector<std::size_t>* lineNumbers) const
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
    // Kept beside the rows so that the rows stay the plain maps that the
    // items are made of.
    std::vector<std::size_t> unwanted;
    std::vector<std::size_t>& lines = lineNumbers != nullptr ? *lineNumbers : unwanted;
    lines.clear();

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

    for (std::size_t lineNumber = 2; !endReached; ++lineNumber) {
        if (!ReadLine(ReadTextLine, in, line, endReached)) {
            rows.clear();
            lines.clear();
            LogReadError(file);
            return false;
        }
        if (line.empty()) {
            continue;
        }
        std::vector<std::string> fields;
        SplitLine(line, fields);
        rows.push_back(MakeRow(columnPlaces, fields));
        lines.push_back(lineNumber);
    }
    return true;
}

void CustomItemReader::SplitLine(const std::string& line, std::vector<std::string>& fields) const
{
    const boost::char_separator<char> separator(CsvSeparator.c_str(), "", boost::keep_empty_tokens);
    const boost::tokenizer<boost::char_separator<char>> tokens(line, separator);
    fields.insert(fields.end(), tokens.begin(), tokens.end());
}

std::string UnfitFieldProblem(const std::string& field)
{
    for (std::size_t at = 0; at < field.size();) {
        const auto byte = static_cast<unsigned char>(field[at]);
        char32_t code = byte;
        if (byte < 0x80) {
            ++at;
        } else if (!DecodeUtf8(field, at, code)) {
            return "a byte that is not UTF-8. Save the file as \"CSV UTF-8\".";
        }
        if (code == 0) {
            return "a NUL byte.";
        }
        if (code < 0x20 && code != '\t' && code != '\n' && code != '\r') {
            return "the control character " + CodePointText(code) + ", which a catalog cannot hold.";
        }
        if (code == 0xFFFE || code == 0xFFFF) {
            return "the character " + CodePointText(code) + ", which a catalog cannot hold.";
        }
    }
    return std::string();
}
