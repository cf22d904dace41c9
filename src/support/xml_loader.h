#pragma once

#include <string>

#include <pugixml.hpp>

// Loads the file into the document. Returns the empty text on success, else a
// readable report: the file, why the load failed, the offset and the text of
// the file from that offset to the end of its line, cut when long.
//
// The file is read whole, and refused before it is parsed when it holds a NUL
// character (pugixml would end the text there and drop the rest) or declares
// an encoding that pugixml would read as UTF-8 without converting it. A file
// without any element is an empty catalog only when it holds nothing but a
// declaration, comments, processing instructions and white space.
std::string LoadXMLDocument(pugi::xml_document* document, const std::string& filePath);
