#pragma once

#include <string>

#include <pugixml.hpp>

// Loads the file into the document. Returns the empty text on success, else a
// readable report: the file, the parser's description, the offset and the
// text of the file from that offset to the end of its line.
std::string LoadXMLDocument(pugi::xml_document* document, const std::string& filePath);
