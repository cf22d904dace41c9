#include "templates/tokenizer.h"

#include <array>
#include <cstddef>

#include <boost/regex.hpp>

#include "templates/template_language.h"

// The three patterns define the syntax, but searching with them cost most of
// the time of making an item. Each of them is a delimiter, a run of bytes of
// one class, for the optional reference a separator and a run of a second
// class, and a closing delimiter; each class excludes the delimiter and the
// separator that may follow its run. So a run that admits every byte it can
// is the only one that can be followed by the closing character (a shorter
// run would leave one of its own bytes there), and a pattern matches at a
// position exactly when the longest run there is followed by the right byte
// and, for a name or an expression, is not empty. The scanner below tries the
// positions of the opening delimiter from left to right in that way, which is
// the leftmost match that the search would give. Which bytes each class
// admits is read off the compiled patterns themselves.

namespace {

using ByteClass = std::array<bool, 256>;

struct PatternBytes {
    ByteClass name{};
    ByteClass defaultValue{};
    ByteClass expression{};
};

PatternBytes patternBytes;

unsigned char ByteAt(const std::string& value, std::size_t at)
{
    return static_cast<unsigned char>(value[at]);
}

// Each byte in turn as the whole run of a pattern that would match with it.
ByteClass BytesAdmitted(const boost::regex& pattern, const std::string& before, const std::string& after)
{
    ByteClass admitted{};
    for (std::size_t byte = 0; byte < admitted.size(); ++byte) {
        admitted[byte] = boost::regex_match(before + static_cast<char>(byte) + after, pattern);
    }
    return admitted;
}

// The end of the longest run of the class from the position on.
std::size_t EndOfRun(const std::string& value, std::size_t from, const ByteClass& admitted)
{
    while (from < value.size() && admitted[ByteAt(value, from)]) {
        ++from;
    }
    return from;
}

bool IsAt(const std::string& value, std::size_t at, const std::string& delimiter)
{
    return at < value.size() && value[at] == delimiter[0];
}

void AppendPlainText(const std::string& value, std::size_t from, std::size_t to, std::vector<Token>& tokens)
{
    if (from < to) {
        tokens.emplace_back(TokenKind::PlainText, value.substr(from, to - from));
    }
}

// A reference or formula found at a position: its kind, where it ends, and
// its name or expression and, for an optional reference, its default.
struct Piece {
    TokenKind kind = TokenKind::PlainText;
    std::size_t end = 0;
    std::size_t groupEnd = 0;
    std::size_t defaultEnd = 0;
};

// Whether a variable reference starts at the position (a "#").
bool VariableAt(const std::string& value, std::size_t start, Piece& piece)
{
    piece.groupEnd = EndOfRun(value, start + 1, patternBytes.name);
    if (piece.groupEnd == start + 1) {
        return false;
    }
    if (IsAt(value, piece.groupEnd, VariableDelimiter)) {
        piece.kind = TokenKind::RequiredVariable;
        piece.end = piece.groupEnd + 1;
        return true;
    }
    if (!IsAt(value, piece.groupEnd, DefaultValueSeparator)) {
        return false;
    }
    piece.defaultEnd = EndOfRun(value, piece.groupEnd + 1, patternBytes.defaultValue);
    if (!IsAt(value, piece.defaultEnd, VariableDelimiter)) {
        return false;
    }
    piece.kind = TokenKind::OptionalVariable;
    piece.end = piece.defaultEnd + 1;
    return true;
}

// Whether a formula starts at the position (a "=").
bool FormulaAt(const std::string& value, std::size_t start, Piece& piece)
{
    piece.groupEnd = EndOfRun(value, start + 1, patternBytes.expression);
    if (piece.groupEnd == start + 1 || !IsAt(value, piece.groupEnd, FormulaDelimiter)) {
        return false;
    }
    piece.kind = TokenKind::Formula;
    piece.end = piece.groupEnd + 1;
    return true;
}

void AppendPiece(const std::string& value, std::size_t start, const Piece& piece, std::vector<Token>& tokens)
{
    tokens.emplace_back(piece.kind, value.substr(start, piece.end - start));
    Token& token = tokens.back();
    const std::string group = value.substr(start + 1, piece.groupEnd - start - 1);
    if (piece.kind == TokenKind::Formula) {
        token.formula = group;
        return;
    }
    token.name = group;
    if (piece.kind == TokenKind::OptionalVariable) {
        token.defaultValue = value.substr(piece.groupEnd + 1, piece.defaultEnd - piece.groupEnd - 1);
    }
}

// Cuts the value at every piece that pieceAt finds at a position of the
// opening delimiter, trying them from the left; a piece's closing delimiter
// is never tried as the opening of the next. A value without the delimiter
// is one plain piece, or none when empty.
template <typename PieceAt>
void Tokenize(const std::string& value, const std::string& opening, PieceAt pieceAt, std::vector<Token>& tokens)
{
    std::size_t rest = 0;
    std::size_t start = value.find(opening[0]);
    while (start != std::string::npos) {
        Piece piece;
        if (!pieceAt(value, start, piece)) {
            start = value.find(opening[0], start + 1);
            continue;
        }
        AppendPlainText(value, rest, start, tokens);
        AppendPiece(value, start, piece, tokens);
        rest = piece.end;
        start = value.find(opening[0], rest);
    }
    AppendPlainText(value, rest, value.size(), tokens);
}

}  // namespace

Token::Token(TokenKind tokenKind, const std::string& tokenText) : kind(tokenKind), text(tokenText) {}

void LearnPatternBytes()
{
    patternBytes.name = BytesAdmitted(requiredVariableRegex, VariableDelimiter, VariableDelimiter);
    patternBytes.expression = BytesAdmitted(formulaRegex, FormulaDelimiter, FormulaDelimiter);
    // A default needs a name before it: any byte that a name admits will do.
    for (std::size_t byte = 0; byte < patternBytes.name.size(); ++byte) {
        if (patternBytes.name[byte]) {
            patternBytes.defaultValue = BytesAdmitted(
                optionalVariableRegex, VariableDelimiter + static_cast<char>(byte) + DefaultValueSeparator,
                VariableDelimiter);
            break;
        }
    }
}

bool TokenizeVariables(const std::string& value, std::vector<Token>& tokens)
{
    Tokenize(value, VariableDelimiter, VariableAt, tokens);
    return true;
}

bool TokenizeFormulas(const std::string& value, std::vector<Token>& tokens)
{
    Tokenize(value, FormulaDelimiter, FormulaAt, tokens);
    return true;
}

std::string JoinTexts(const std::vector<Token>& tokens)
{
    std::string joined;
    for (const Token& token : tokens) {
        joined += token.text;
    }
    return joined;
}
