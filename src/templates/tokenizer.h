#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class TokenKind : std::int32_t {
    RequiredVariable = 0,
    OptionalVariable = 1,
    Formula = 2,
    PlainText = 3,
};

// One piece of an attribute value. The texts of a value's tokens, joined in
// order, give back the value; callers overwrite the text of a reference or a
// formula with its replacement and join again.
struct Token {
    Token(TokenKind tokenKind, const std::string& tokenText);

    TokenKind kind;
    // The piece as written, delimiters included.
    std::string text;
    // Set for variable references only.
    std::string name;
    // Set for optional variable references only; may be empty.
    std::string defaultValue;
    // The expression between the delimiters; set for formulas only.
    std::string formula;
};

// Reads which bytes the names, defaults and expressions of the compiled
// patterns admit; Template::InitTemplates calls it once they are compiled.
void LearnPatternBytes();

// Cut the value into variable references (or formulas) and the plain text
// around them, appending to tokens. Delimiters pair from the left. Both need
// the patterns compiled by Template::InitTemplates and always return true.
bool TokenizeVariables(const std::string& value, std::vector<Token>& tokens);
bool TokenizeFormulas(const std::string& value, std::vector<Token>& tokens);

// The texts of the tokens joined in order: the value again, or the value with
// its pieces replaced.
std::string JoinTexts(const std::vector<Token>& tokens);
