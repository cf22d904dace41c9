#include "support/xml_loader.h"

#include <fstream>
#include <sstream>

#include "support/file_status.h"
#include "support/input_file.h"

namespace {

pugi::xml_parse_result Load(pugi::xml_document* document, const std::string& filePath)
{
    // A folder opens as a file on this platform, and a named pipe or a device
    // could keep the load waiting for ever: each must read as a file that
    // cannot be opened.
    if (!MayOpenForReading(filePath)) {
        document->reset();
        pugi::xml_parse_result notFound;
        notFound.status = pugi::status_file_not_found;
        notFound.offset = 0;
        return notFound;
    }
    pugi::xml_parse_result result = document->load_file(filePath.c_str(), pugi::parse_default, pugi::encoding_auto);
    // A file without any element (empty, or only a declaration, comments or
    // blanks) is a valid empty catalog.
    if (result.status == pugi::status_no_document_element) {
        result.status = pugi::status_ok;
    }
    return result;
}

std::string Description(const pugi::xml_parse_result& result)
{
    if (result.status >= pugi::status_file_not_found && result.status <= pugi::status_end_element_mismatch) {
        return result.description();
    }
    return "Unknown error";
}

// The rest of the line at the byte offset, without its line end.
std::string ContextAt(const std::string& filePath, std::ptrdiff_t offset)
{
    std::ifstream file = OpenInputFile(filePath);
    if (!file.is_open()) {
        return std::string();
    }
    file.seekg(0, std::ios::end);
    const std::streamoff size = file.tellg();
    if (offset < 0 || size < 0 || offset >= size) {
        return std::string();
    }
    file.seekg(offset, std::ios::beg);
    std::string line;
    ReadTextLine(file, line);
    return line;
}

}  // namespace

std::string LoadXMLDocument(pugi::xml_document* document, const std::string& filePath)
{
    const pugi::xml_parse_result result = Load(document, filePath);
    if (result.status == pugi::status_ok) {
        return std::string();
    }
    std::ostringstream report;
    report << "XML [" << filePath << "] parsed with errors.\n";
    report << "Error description: " << Description(result) << "\n";
    report << "Error offset: " << result.offset << " (error at [..." << ContextAt(filePath, result.offset) << "...]\n\n";
    return report.str();
}
