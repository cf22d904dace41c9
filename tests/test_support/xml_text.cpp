/*
 * Test helpers around pugixml: parse text into a heap-owned document, print a node with no
 * formatting so a whole tree compares against one literal, and build markup nested to a chosen
 * depth.
 */
#include "xml_text.h"

#include <sstream>

#include <gtest/gtest.h>

std::unique_ptr<pugi::xml_document> ParseDocument(const std::string& text)
{
    auto document = std::make_unique<pugi::xml_document>();
    const pugi::xml_parse_result result = document->load_string(text.c_str(), pugi::parse_default);
    // EXPECT rather than ASSERT, since ASSERT cannot return a value here; the test goes on with
    // whatever partial document was parsed.
    EXPECT_TRUE(result) << "fixture does not parse: " << result.description() << " at " << result.offset << "\n"
                        << text;
    return document;
}

std::string Compact(pugi::xml_node node)
{
    std::ostringstream out;
    node.print(out, "", pugi::format_raw | pugi::format_no_declaration);
    return out.str();
}

std::string NestedElements(std::size_t levels, const std::string& innermost)
{
    std::string text;
    // Each level adds "<e>" and "</e>", 3 + 4 = 7 characters: 2 levels around "x" need 15.
    text.reserve(levels * 7 + innermost.size());
    for (std::size_t i = 0; i < levels; ++i) {
        text += "<e>";
    }
    text += innermost;
    for (std::size_t i = 0; i < levels; ++i) {
        text += "</e>";
    }
    return text;
}
