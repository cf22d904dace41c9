#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include <pugixml.hpp>

// Parses a document from text the way catalog files are loaded; a parse error
// fails the current test.
std::unique_ptr<pugi::xml_document> ParseDocument(const std::string& text);

// Prints a node or document compactly (no indentation, no line ends, no
// declaration), for comparing a whole tree with one literal.
std::string Compact(pugi::xml_node node);

// The given number of elements named "e", each inside the one before, with
// the innermost text (or markup) inside the last: 2 and "x" give
// "<e><e>x</e></e>".
std::string NestedElements(std::size_t levels, const std::string& innermost);
