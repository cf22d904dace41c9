/*
 * Turns a save journal into text and back, and writes, reads and removes the journal file in a
 * map's data folder. FormatJournal writes a heading, the state, a catalog count and fixed "key
 * value" lines for each catalog, then a check line holding the StableHash of all that text.
 * ParseJournal checks that last line first and only then parses the body with LineReader, which
 * demands each key in the order FormatJournal wrote it. WriteJournal writes the text under a
 * temporary name and renames it into place, and ReadJournalFile reads it back with a size cap for
 * ParseJournal.
 */
#include "map/save_journal.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>

#include <boost/filesystem/operations.hpp>

#include "map/working_names.h"
#include "support/file_copy.h"
#include "support/file_status.h"
#include "support/path.h"

namespace fs = boost::filesystem;

const std::string JournalFileName = "catalog-forge.journal";
const std::string TemporaryJournalFileName = JournalFileName + ".new~";

namespace {

// Must match the first line exactly; ParseBody refuses any other heading, so text of another form
// never parses as a journal.
const std::string Heading = "catalog-forge save journal, version 1";
// Far more than a save of thousands of catalogs writes; a longer file is no
// journal of the tool's.
const std::uintmax_t MaxJournalBytes = std::uintmax_t(64) << 20;

// Gives the word FormatJournal writes for a state; ParseState finds a word's state by trying each
// state through this function, so the two stay in step.
const char* StateWord(SaveState state)
{
    switch (state) {
    case SaveState::Begun:
        return "begun";
    case SaveState::Committed:
        return "committed";
    case SaveState::Undoing:
        return "undoing";
    }
    return "";
}

// A file name may hold any byte but "/" and NUL; these three would break the
// lines, so they are escaped.
std::string Escaped(const std::string& text)
{
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        // The backslash is doubled first: a name holding a backslash and then "n" is written as
        // two backslashes and "n", which Unescape reads back as those two characters, not as a
        // newline.
        if (c == '\\') {
            escaped += "\\\\";
        } else if (c == '\n') {
            escaped += "\\n";
        } else if (c == '\r') {
            escaped += "\\r";
        } else {
            escaped += c;
        }
    }
    return escaped;
}

// Undoes Escaped. It is false for a trailing lone backslash or a backslash before any character
// but a backslash, "n" or "r", so it accepts only text that Escaped could write.
bool Unescape(const std::string& text, std::string& plain)
{
    plain.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            plain += text[i];
            continue;
        }
        if (++i == text.size()) {
            return false;
        }
        if (text[i] == '\\') {
            plain += '\\';
        } else if (text[i] == 'n') {
            plain += '\n';
        } else if (text[i] == 'r') {
            plain += '\r';
        } else {
            return false;
        }
    }
    return true;
}

// Always sixteen lowercase digits, zero-padded: 255 becomes "00000000000000ff"; the buffer holds
// those digits and the closing NUL.
std::string Hex(std::uint64_t value)
{
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(value));
    return digits;
}

bool ParseHex(const std::string& text, std::uint64_t& value)
{
    // Uppercase digits, signs and prefixes are refused, so each hash has one spelling; sixteen hex
    // digits always fit 64 bits, so stoull cannot overflow here.
    if (text.size() != 16 || text.find_first_not_of("0123456789abcdef") != std::string::npos) {
        return false;
    }
    value = std::stoull(text, nullptr, 16);
    return true;
}

bool ParseDecimal(const std::string& text, std::uint64_t& value)
{
    // At most 19 digits keeps stoull in range: the largest, 9999999999999999999, is below 2^64,
    // which is about 1.8e19.
    if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    value = std::stoull(text);
    return true;
}

// The last line holds the hash of every byte before it, so that a journal
// cut short or changed by hand is told from one the save wrote.
std::string CheckLine(const std::string& body)
{
    return "check " + StableHash(body) + "\n";
}

// Reads the lines of a journal body one by one, each "key value".
class LineReader {
public:
    explicit LineReader(const std::string& body) : in_(body) {}

    bool Next(const std::string& key, std::string& value)
    {
        std::string line;
        // Fails on a missing line or a line not starting with the key and one space; the value
        // after that space may be empty or hold further spaces, as "written" does.
        if (!std::getline(in_, line) || line.compare(0, key.size() + 1, key + " ") != 0) {
            return false;
        }
        value = line.substr(key.size() + 1);
        return true;
    }

    // A path value must unescape to non-empty text that is absolute; a relative path fails the
    // read.
    bool Path(const std::string& key, fs::path& path)
    {
        std::string text;
        std::string plain;
        if (!Next(key, text) || !Unescape(text, plain) || plain.empty()) {
            return false;
        }
        path = plain;
        return path.is_absolute();
    }

    bool Line(std::string& line) { return static_cast<bool>(std::getline(in_, line)); }

    // True only when no byte is left, so ParseBody refuses anything after the last catalog's
    // lines, even an empty line.
    bool AtEnd() { return in_.peek() == std::char_traits<char>::eof(); }

private:
    std::istringstream in_;
};

bool ParseState(const std::string& word, SaveState& state)
{
    for (const SaveState candidate : {SaveState::Begun, SaveState::Committed, SaveState::Undoing}) {
        if (word == StateWord(candidate)) {
            state = candidate;
            return true;
        }
    }
    return false;
}

// Reads one catalog's lines in FormatJournal's order: catalog, existed ("yes" or "no" only),
// target, new, then kept and copy only for a catalog that existed, then written unless the journal
// is Begun.
bool ParseCatalog(LineReader& lines, SaveState state, JournalCatalog& catalog)
{
    std::string name;
    std::string existed;
    if (!lines.Next("catalog", name) || !Unescape(name, catalog.name) || !lines.Next("existed", existed) ||
        (existed != "yes" && existed != "no")) {
        return false;
    }
    catalog.existed = existed == "yes";
    if (!lines.Path("target", catalog.target) || !lines.Path("new", catalog.newFile)) {
        return false;
    }
    if (catalog.existed && (!lines.Path("kept", catalog.keptFile) || !lines.Path("copy", catalog.keptCopy))) {
        return false;
    }
    // In Committed and Undoing the written line is required, so such a journal reads back with
    // every catalog's print set.
    if (state == SaveState::Begun) {
        return true;
    }
    std::string written;
    std::uint64_t size = 0;
    std::uint64_t hash = 0;
    if (!lines.Next("written", written)) {
        return false;
    }
    // Splits at the first space: "1234 00000000000004d2" gives size 1234 and that hash; a second
    // space would leave 17 characters, which ParseHex refuses.
    const std::size_t split = written.find(' ');
    if (split == std::string::npos || !ParseDecimal(written.substr(0, split), size) || !ParseHex(written.substr(split + 1), hash)) {
        return false;
    }
    catalog.written = ContentPrint{size, hash};
    return true;
}

bool ParseBody(const std::string& body, SaveJournal& journal)
{
    LineReader lines(body);
    std::string heading;
    std::string state;
    std::string count;
    std::uint64_t catalogs = 0;
    // A count of zero is refused; the count fixes how many catalog blocks ParseCatalog must read.
    if (!lines.Line(heading) || heading != Heading || !lines.Next("state", state) || !ParseState(state, journal.state) || !lines.Next("catalogs", count) ||
        !ParseDecimal(count, catalogs) || catalogs == 0) {
        return false;
    }
    journal.catalogs.clear();
    for (std::uint64_t i = 0; i < catalogs; ++i) {
        JournalCatalog catalog;
        if (!ParseCatalog(lines, journal.state, catalog)) {
            return false;
        }
        journal.catalogs.push_back(std::move(catalog));
    }
    return lines.AtEnd();
}

boost::system::error_code SystemError(int code)
{
    return boost::system::error_code(code, boost::system::system_category());
}

fs::path JournalPath(const fs::path& folder)
{
    return AppendToPath(folder, JournalFileName);
}

fs::path TemporaryJournalPath(const fs::path& folder)
{
    return AppendToPath(folder, TemporaryJournalFileName);
}

}  // namespace

// Writes the very lines ParseBody expects, in its order, then appends the check line computed over
// everything before it.
std::string FormatJournal(const SaveJournal& journal)
{
    std::ostringstream body;
    body << Heading << "\n"
         << "state " << StateWord(journal.state) << "\n"
         << "catalogs " << journal.catalogs.size() << "\n";
    for (const JournalCatalog& catalog : journal.catalogs) {
        body << "catalog " << Escaped(catalog.name) << "\n"
             << "existed " << (catalog.existed ? "yes" : "no") << "\n"
             << "target " << Escaped(catalog.target.string()) << "\n"
             << "new " << Escaped(catalog.newFile.string()) << "\n";
        if (catalog.existed) {
            body << "kept " << Escaped(catalog.keptFile.string()) << "\n"
                 << "copy " << Escaped(catalog.keptCopy.string()) << "\n";
        }
        // Left out while Begun, where ParseCatalog expects no such line.
        if (journal.state != SaveState::Begun && catalog.written) {
            body << "written " << catalog.written->size << " " << Hex(catalog.written->hash) << "\n";
        }
    }
    const std::string text = body.str();
    return text + CheckLine(text);
}

std::string ParseJournal(const std::string& text, SaveJournal& journal)
{
    // The last "check " in the text is taken, since the check line is the last line; it must begin
    // a line, and the text must end in a newline.
    const std::size_t checkAt = text.rfind("check ");
    if (checkAt == std::string::npos || (checkAt > 0 && text[checkAt - 1] != '\n') || text.back() != '\n') {
        return "is not complete";
    }
    const std::string body = text.substr(0, checkAt);
    // StableHash always gives sixteen digits, so a check line of the right length but the wrong
    // hash means changed bytes, while any other length, such as a line cut mid-hash, means a file
    // cut short.
    if (text.substr(checkAt) != CheckLine(body)) {
        return text.size() - checkAt == CheckLine(body).size() ? "was changed after the save wrote it"
                                                                 : "is not complete";
    }
    // The body is parsed only after its hash matched.
    if (!ParseBody(body, journal)) {
        return "is not of the form the save writes";
    }
    return std::string();
}

void WriteJournal(const fs::path& folder, const SaveJournal& journal, bool first, bool& placed,
                  boost::system::error_code& error)
{
    placed = false;
    const fs::path journalFile = JournalPath(folder);
    const fs::path temporary = TemporaryJournalPath(folder);
    // A temporary journal is whole only once renamed into place; one that a
    // run ended while writing it is of no use.
    boost::system::error_code ignored;
    fs::remove(temporary, ignored);
    if (!WriteNewFileToDisk(temporary, FormatJournal(journal), error)) {
        fs::remove(temporary, ignored);
        return;
    }
    if (first) {
        RenameWithoutReplacing(temporary, journalFile, error);
    } else {
        fs::rename(temporary, journalFile, error);
    }
    // On a failed rename the temporary is removed here, and placed stays false.
    if (error) {
        fs::remove(temporary, ignored);
        return;
    }
    // Set before the folder flush, so the caller learns the journal stands even when the flush
    // then sets an error.
    placed = true;
    FlushFolderToDisk(folder, error);
}

// Presence is tested first so that Absent is returned only on a sure answer; symlink_status looks
// at the entry itself, so a link at the journal's name is refused, not followed.
JournalRead ReadJournalFile(const fs::path& folder, std::string& text, boost::system::error_code& error)
{
    const fs::path journalFile = JournalPath(folder);
    const Presence presence = PresenceOf(journalFile, error);
    if (presence == Presence::Absent) {
        return JournalRead::Absent;
    }
    if (presence == Presence::Unknown) {
        return JournalRead::Failed;
    }
    const fs::file_status status = fs::symlink_status(journalFile, error);
    if (error) {
        return JournalRead::Failed;
    }
    // A journal is a regular file that the save made; a named pipe there
    // would keep the read waiting.
    if (status.type() != fs::regular_file) {
        error = SystemError(EINVAL);
        return JournalRead::Failed;
    }
    std::ifstream in(journalFile.string(), std::ios::in | std::ios::binary);
    if (!in.is_open()) {
        // EIO is reported when errno holds no code after the failed open.
        error = SystemError(errno != 0 ? errno : EIO);
        return JournalRead::Failed;
    }
    text.clear();
    char buffer[4096];
    // Reads 4096-byte pieces and checks the size after each, so an oversized file fails with EFBIG
    // after at most 64 MiB and one piece instead of being read whole.
    while (in) {
        in.read(buffer, sizeof buffer);
        text.append(buffer, static_cast<std::size_t>(in.gcount()));
        if (text.size() > MaxJournalBytes) {
            error = SystemError(EFBIG);
            return JournalRead::Failed;
        }
    }
    // The end of the file also stops the loop, with only fail set; bad marks a read error.
    if (in.bad()) {
        error = SystemError(EIO);
        return JournalRead::Failed;
    }
    error.clear();
    return JournalRead::Read;
}

void RemoveTemporaryJournal(const fs::path& folder, boost::system::error_code& error)
{
    const fs::path temporary = TemporaryJournalPath(folder);
    // Only a temporary journal that is surely present is removed; when the test fails, its error
    // is returned and nothing is done.
    if (PresenceOf(temporary, error) != Presence::Present) {
        return;
    }
    RemoveSurely(temporary, error);
    if (!error) {
        FlushFolderToDisk(folder, error);
    }
}

void RemoveJournal(const fs::path& folder, boost::system::error_code& error)
{
    // The folder is flushed so the removal reaches the disk before the caller goes on.
    RemoveSurely(JournalPath(folder), error);
    if (!error) {
        FlushFolderToDisk(folder, error);
    }
}
