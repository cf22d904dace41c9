#include "support/xml_loader.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <optional>
#include <sstream>

#include "support/input_file.h"
#include "support/utf8_text.h"

namespace {

constexpr std::size_t npos = std::string::npos;

// A catalog may be one line of many megabytes, and the report goes to the
// console and the error log: the context quotes at most this much of it.
constexpr std::size_t MaxContextBytes = 200;
// Stands where a context or a quoted name was cut.
const char* const CutMark = "...";

// Why a load failed, as the report states it.
struct LoadFailure {
    std::string description;
    std::ptrdiff_t offset;
};

std::string LibraryDescription(pugi::xml_parse_status status)
{
    pugi::xml_parse_result result;
    result.status = status;
    return result.description();
}

LoadFailure LibraryFailure(pugi::xml_parse_status status, std::ptrdiff_t offset)
{
    const bool described = status >= pugi::status_file_not_found && status <= pugi::status_end_element_mismatch;
    return {described ? LibraryDescription(status) : "Unknown error", offset};
}

// The file's bytes, in memory from pugixml's allocation function, so that
// pugixml can take the buffer over and parse it in place.
struct XmlMemoryRelease {
    void operator()(char* block) const { pugi::get_memory_deallocation_function()(block); }
};

struct FileBytes {
    std::unique_ptr<char, XmlMemoryRelease> data;
    std::size_t size = 0;
};

// Reads the whole file, checking every step: a seek that fails, or a read
// that ends before the file's size, must not pass for a shorter file, whose
// catalog a save would then write back without the objects it lacks.
pugi::xml_parse_status ReadWholeFile(const std::string& filePath, FileBytes& bytes)
{
    std::ifstream file = OpenInputFile(filePath);
    if (!file.is_open()) {
        return pugi::status_file_not_found;
    }
    const std::streamoff size = file.seekg(0, std::ios::end).tellg();
    if (size < 0 || !file.seekg(0, std::ios::beg)) {
        return pugi::status_io_error;
    }
    if (static_cast<std::uintmax_t>(size) > std::numeric_limits<std::size_t>::max()) {
        return pugi::status_out_of_memory;
    }
    bytes.size = static_cast<std::size_t>(size);
    if (bytes.size == 0) {
        return pugi::status_ok;
    }
    bytes.data.reset(static_cast<char*>(pugi::get_memory_allocation_function()(bytes.size)));
    if (!bytes.data) {
        return pugi::status_out_of_memory;
    }
    file.read(bytes.data.get(), static_cast<std::streamsize>(size));
    return file.gcount() == size ? pugi::status_ok : pugi::status_io_error;
}

// The file's text as pugixml will decode it: in code units of one, two or
// four bytes. Every character that the checks below look for is ASCII, so a
// unit's value is compared with it directly.
struct CodeUnits {
    const unsigned char* bytes;
    std::size_t count;
    std::size_t width;
    bool bigEndian;
};

// pugixml takes UTF-32 or UTF-16 from a byte order mark, or from how the
// first "<" is written, as the XML standard's detection does; anything else
// it reads byte by byte (UTF-8, or Latin-1 when the declaration says so).
CodeUnits UnitsOf(const FileBytes& file)
{
    struct Pattern {
        const char* start;
        std::size_t length;
        std::size_t width;
        bool bigEndian;
    };
    static const Pattern patterns[] = {
        {"\0\0\xFE\xFF", 4, 4, true}, {"\xFF\xFE\0\0", 4, 4, false}, {"\xFE\xFF", 2, 2, true},
        {"\xFF\xFE", 2, 2, false},    {"\0\0\0<", 4, 4, true},       {"<\0\0\0", 4, 4, false},
        {"\0<", 2, 2, true},          {"<\0", 2, 2, false},
    };
    const auto* bytes = reinterpret_cast<const unsigned char*>(file.data.get());
    // Shorter files are taken as UTF-8 without a look.
    if (file.size >= 4) {
        for (const Pattern& pattern : patterns) {
            if (std::memcmp(bytes, pattern.start, pattern.length) == 0) {
                return {bytes, file.size / pattern.width, pattern.width, pattern.bigEndian};
            }
        }
    }
    return {bytes, file.size, 1, false};
}

std::uint32_t UnitAt(const CodeUnits& text, std::size_t i)
{
    const unsigned char* unit = text.bytes + i * text.width;
    std::uint32_t value = 0;
    for (std::size_t k = 0; k < text.width; ++k) {
        value = value << 8 | unit[text.bigEndian ? k : text.width - 1 - k];
    }
    return value;
}

bool IsSpace(std::uint32_t unit)
{
    return unit == ' ' || unit == '\t' || unit == '\n' || unit == '\r';
}

std::size_t SkipSpace(const CodeUnits& text, std::size_t i, std::size_t end)
{
    while (i < end && IsSpace(UnitAt(text, i))) {
        ++i;
    }
    return i;
}

bool StartsWith(const CodeUnits& text, std::size_t i, const char* ascii)
{
    for (; *ascii != '\0'; ++ascii, ++i) {
        if (i >= text.count || UnitAt(text, i) != static_cast<unsigned char>(*ascii)) {
            return false;
        }
    }
    return true;
}

// Just past the first closing mark at or after i; npos when there is none.
std::size_t PastMark(const CodeUnits& text, std::size_t i, const char* mark)
{
    for (; i < text.count; ++i) {
        if (StartsWith(text, i, mark)) {
            return i + std::strlen(mark);
        }
    }
    return npos;
}

// The first NUL character: pugixml takes it for the end of the text and
// drops all that follows, a whole catalog after a few NUL bytes included.
std::size_t FirstNul(const CodeUnits& text)
{
    if (text.width == 1) {
        const void* nul = std::memchr(text.bytes, 0, text.count);
        return nul == nullptr ? npos : static_cast<std::size_t>(static_cast<const unsigned char*>(nul) - text.bytes);
    }
    for (std::size_t i = 0; i < text.count; ++i) {
        if (UnitAt(text, i) == 0) {
            return i;
        }
    }
    return npos;
}

// What stands before the first element, in code units: where the value of
// the declaration's encoding begins and how long it is, and where the first
// thing begins that is neither a declaration, a comment, a processing
// instruction nor white space (npos when the file holds nothing else).
struct Prolog {
    std::size_t encodingStart = npos;
    std::size_t encodingLength = 0;
    std::size_t otherContent = npos;
};

// Reads the pseudo-attributes of a declaration, between its "<?xml" and its
// "?>", up to the encoding's value.
void ReadEncoding(const CodeUnits& text, std::size_t i, std::size_t end, Prolog& prolog)
{
    for (;;) {
        const std::size_t nameStart = SkipSpace(text, i, end);
        i = nameStart;
        while (i < end && !IsSpace(UnitAt(text, i)) && UnitAt(text, i) != '=') {
            ++i;
        }
        const bool isEncoding = i - nameStart == 8 && StartsWith(text, nameStart, "encoding");
        i = SkipSpace(text, i, end);
        if (i == end || UnitAt(text, i) != '=') {
            return;
        }
        i = SkipSpace(text, i + 1, end);
        if (i == end || (UnitAt(text, i) != '"' && UnitAt(text, i) != '\'')) {
            return;
        }
        const std::uint32_t quote = UnitAt(text, i);
        const std::size_t valueStart = ++i;
        while (i < end && UnitAt(text, i) != quote) {
            ++i;
        }
        if (i == end) {
            return;
        }
        if (isEncoding) {
            prolog.encodingStart = valueStart;
            prolog.encodingLength = i - valueStart;
            return;
        }
        ++i;
    }
}

// "<?xml" and then a blank or the "?" of "?>": a processing instruction
// named, say, "xml-stylesheet" declares nothing.
bool IsDeclarationAt(const CodeUnits& text, std::size_t i)
{
    if (!StartsWith(text, i, "<?xml") || i + 5 >= text.count) {
        return false;
    }
    const std::uint32_t next = UnitAt(text, i + 5);
    return IsSpace(next) || next == '?';
}

Prolog ReadProlog(const CodeUnits& text)
{
    Prolog prolog;
    std::size_t i = StartsWith(text, 0, "\xEF\xBB\xBF") ? 3 : (text.count > 0 && UnitAt(text, 0) == 0xFEFF ? 1 : 0);
    bool declarationSeen = false;
    for (;;) {
        i = SkipSpace(text, i, text.count);
        if (i == text.count) {
            return prolog;
        }
        std::size_t end = npos;
        if (StartsWith(text, i, "<!--")) {
            end = PastMark(text, i + 4, "-->");
        } else if (StartsWith(text, i, "<?")) {
            end = PastMark(text, i + 2, "?>");
        }
        if (end == npos) {
            prolog.otherContent = i;
            return prolog;
        }
        if (IsDeclarationAt(text, i) && !declarationSeen) {
            ReadEncoding(text, i + 5, end - 2, prolog);
            declarationSeen = true;
        }
        i = end;
    }
}

std::string Lowered(std::string text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

// The names that pugixml 1.13 converts from, in any letter case.
bool NamesLatin1(const std::string& lowered)
{
    return lowered == "iso-8859-1" || lowered == "latin1";
}

// Names under which pugixml reads a single-byte file rightly: as UTF-8, of
// which ASCII is a part; a file that only claims UTF-16 or UTF-32 in bytes of
// one is UTF-8 too, and a saved catalog declares no encoding. Latin-1 is
// converted only from the very start of the file, which is checked once
// pugixml has told which encoding it used.
bool MayBeRead(const std::string& lowered)
{
    return lowered == "utf-8" || lowered == "utf8" || lowered == "us-ascii" || lowered == "ascii" ||
           lowered.compare(0, 6, "utf-16") == 0 || lowered.compare(0, 6, "utf-32") == 0 || NamesLatin1(lowered);
}

// At most the given bytes of the text, never cut inside a UTF-8 character,
// marked where cut.
std::string Shortened(const std::string& text, std::size_t maxBytes)
{
    if (text.size() <= maxBytes) {
        return text;
    }
    return text.substr(0, Utf8PrefixLength(text, maxBytes)) + CutMark;
}

// What the bytes show, in byte offsets (npos: nothing found). Taken before
// the parse: pugixml converts a file that is not UTF-8 into a buffer of its
// own and frees the bytes.
struct Findings {
    std::size_t nul = npos;
    // The declared encoding of a file that pugixml reads byte by byte; in a
    // UTF-16 or UTF-32 file the declaration changes nothing.
    std::string encoding;
    std::size_t encodingOffset = npos;
    std::size_t otherContent = npos;
};

std::size_t ByteOffset(std::size_t unit, const CodeUnits& text)
{
    return unit == npos ? npos : unit * text.width;
}

Findings Inspect(const FileBytes& file)
{
    const CodeUnits text = UnitsOf(file);
    const Prolog prolog = ReadProlog(text);
    Findings findings;
    findings.nul = ByteOffset(FirstNul(text), text);
    findings.otherContent = ByteOffset(prolog.otherContent, text);
    if (text.width == 1 && prolog.encodingStart != npos) {
        findings.encoding.assign(file.data.get() + prolog.encodingStart, prolog.encodingLength);
        findings.encodingOffset = prolog.encodingStart;
    }
    return findings;
}

LoadFailure EncodingFailure(const Findings& findings)
{
    return {"Unsupported encoding \"" + Shortened(findings.encoding, MaxContextBytes) + "\": save the file as UTF-8",
            static_cast<std::ptrdiff_t>(findings.encodingOffset)};
}

// What the bytes show before any parsing: a NUL character, which would end
// the text early, or a declared encoding that pugixml would not honour.
std::optional<LoadFailure> DamageBeforeParsing(const Findings& findings)
{
    if (findings.nul != npos) {
        return LoadFailure{"Null character found: the file is damaged", static_cast<std::ptrdiff_t>(findings.nul)};
    }
    if (!findings.encoding.empty() && !MayBeRead(Lowered(findings.encoding))) {
        return EncodingFailure(findings);
    }
    return std::nullopt;
}

// The parse's verdict. A file without any element is an empty catalog only
// when it holds nothing but a declaration, comments, processing instructions
// and white space: pugixml passes over stray text and more at the top level.
std::optional<LoadFailure> ParseFailure(const pugi::xml_parse_result& result, const Findings& findings)
{
    if (result.status != pugi::status_ok && result.status != pugi::status_no_document_element) {
        return LibraryFailure(result.status, result.offset);
    }
    if (NamesLatin1(Lowered(findings.encoding)) && result.encoding != pugi::encoding_latin1) {
        return EncodingFailure(findings);
    }
    if (result.status == pugi::status_no_document_element && findings.otherContent != npos) {
        return LoadFailure{LibraryDescription(pugi::status_no_document_element),
                           static_cast<std::ptrdiff_t>(findings.otherContent)};
    }
    return std::nullopt;
}

std::optional<LoadFailure> Load(pugi::xml_document* document, const std::string& filePath)
{
    // Whatever the document held goes, also when the file is refused.
    document->reset();
    FileBytes bytes;
    const pugi::xml_parse_status read = ReadWholeFile(filePath, bytes);
    if (read != pugi::status_ok) {
        return LibraryFailure(read, 0);
    }
    if (bytes.size == 0) {
        return std::nullopt;
    }
    const Findings findings = Inspect(bytes);
    const std::optional<LoadFailure> damage = DamageBeforeParsing(findings);
    if (damage) {
        return damage;
    }
    // pugixml takes the buffer over, parses it in place where the file is
    // UTF-8, and frees it with the document.
    const pugi::xml_parse_result result = document->load_buffer_inplace_own(
        bytes.data.release(), bytes.size, pugi::parse_default, pugi::encoding_auto);
    const std::optional<LoadFailure> failure = ParseFailure(result, findings);
    if (failure) {
        // Nothing of a refused file is kept, not even what pugixml parsed.
        document->reset();
    }
    return failure;
}

// The line at the start of the window, without its line end and not past
// a NUL byte, shortened for the report.
std::string LineIn(std::string window)
{
    const std::size_t end = window.find_first_of(std::string("\n\0", 2));
    if (end != npos) {
        // A carriage return right before the line feed belongs to the line end.
        const bool crlf = window[end] == '\n' && end > 0 && window[end - 1] == '\r';
        window.resize(crlf ? end - 1 : end);
    }
    return Shortened(window, MaxContextBytes);
}

// The rest of the line at the byte offset, as the report quotes it. Only
// what can be quoted is read, the line end that may follow it included.
std::string ContextAt(const std::string& filePath, std::ptrdiff_t offset)
{
    std::ifstream file = OpenInputFile(filePath);
    if (offset < 0 || !file.is_open() || !file.seekg(offset, std::ios::beg)) {
        return std::string();
    }
    // Two bytes more than can be quoted: whether the line is longer, and a
    // carriage return and line feed right after the quotable part.
    std::string window(MaxContextBytes + 2, '\0');
    file.read(&window[0], static_cast<std::streamsize>(window.size()));
    window.resize(static_cast<std::size_t>(file.gcount()));
    return LineIn(window);
}

}  // namespace

std::string LoadXMLDocument(pugi::xml_document* document, const std::string& filePath)
{
    const std::optional<LoadFailure> failure = Load(document, filePath);
    if (!failure) {
        return std::string();
    }
    std::ostringstream report;
    report << "XML [" << filePath << "] parsed with errors.\n";
    report << "Error description: " << failure->description << "\n";
    report << "Error offset: " << failure->offset << " (error at [..." << ContextAt(filePath, failure->offset)
           << "...]\n\n";
    return report.str();
}
