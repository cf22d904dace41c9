#include "templates/tokenizer.h"

#include <boost/regex.hpp>

#include "templates/template_language.h"

namespace {

// The leftmost match of one pattern in the value from a given position on,
// each search taking that position as the start of a text of its own.
struct PatternMatch {
    bool found = false;
    std::size_t position = 0;
    std::size_t end = 0;
    std::string text;
    std::string group1;
    std::string group2;
};

PatternMatch Search(const boost::regex& pattern, const std::string& value, std::size_t from)
{
    PatternMatch result;
    boost::smatch match;
    if (!boost::regex_search(value.begin() + from, value.end(), match, pattern)) {
        return result;
    }
    result.found = true;
    result.position = static_cast<std::size_t>(match[0].first - value.begin());
    result.end = static_cast<std::size_t>(match[0].second - value.begin());
    result.text = match.str(0);
    result.group1 = match.str(1);
    if (match.size() > 2) {
        result.group2 = match.str(2);
    }
    return result;
}

void AppendPlainText(const std::string& value, std::size_t from, std::size_t to, std::vector<Token>& tokens)
{
    if (from < to) {
        tokens.emplace_back(TokenKind::PlainText, value.substr(from, to - from));
    }
}

// The patterns look at nothing before the start of their match, so a match
// found from an earlier position that still starts inside the new rest is
// the leftmost match of the new rest as well, and a failed search stays
// failed for every later rest. Reusing those results keeps a long value with
// many references linear instead of searching its whole rest again and again.
void SearchAgainIfStale(const boost::regex& pattern, const std::string& value, std::size_t rest,
                        PatternMatch& match)
{
    if (match.found && match.position < rest) {
        match = Search(pattern, value, rest);
    }
}

// Every match of a pattern holds its opening delimiter, so a value without it
// is one plain piece, or none when empty, and needs no search at all. Most
// attribute values of a catalog hold neither delimiter.
bool CannotMatch(const std::string& value, const std::string& delimiter)
{
    return value.find(delimiter) == std::string::npos;
}

}  // namespace

Token::Token(TokenKind kind, const std::string& text) : kind(kind), text(text) {}

bool TokenizeVariables(const std::string& value, std::vector<Token>& tokens)
{
    if (CannotMatch(value, VariableDelimiter)) {
        AppendPlainText(value, 0, value.size(), tokens);
        return true;
    }
    std::size_t rest = 0;
    PatternMatch required = Search(requiredVariableRegex, value, rest);
    PatternMatch optional = Search(optionalVariableRegex, value, rest);
    while (required.found || optional.found) {
        const bool chooseRequired = required.found && (!optional.found || required.position < optional.position);
        const PatternMatch& chosen = chooseRequired ? required : optional;
        AppendPlainText(value, rest, chosen.position, tokens);
        Token token(chooseRequired ? TokenKind::RequiredVariable : TokenKind::OptionalVariable, chosen.text);
        token.name = chosen.group1;
        if (!chooseRequired) {
            token.defaultValue = chosen.group2;
        }
        tokens.push_back(token);
        rest = chosen.end;
        SearchAgainIfStale(requiredVariableRegex, value, rest, required);
        SearchAgainIfStale(optionalVariableRegex, value, rest, optional);
    }
    AppendPlainText(value, rest, value.size(), tokens);
    return true;
}

bool TokenizeFormulas(const std::string& value, std::vector<Token>& tokens)
{
    if (CannotMatch(value, FormulaDelimiter)) {
        AppendPlainText(value, 0, value.size(), tokens);
        return true;
    }
    std::size_t rest = 0;
    for (PatternMatch match = Search(formulaRegex, value, rest); match.found;
         match = Search(formulaRegex, value, rest)) {
        AppendPlainText(value, rest, match.position, tokens);
        Token token(TokenKind::Formula, match.text);
        token.formula = match.group1;
        tokens.push_back(token);
        rest = match.end;
    }
    AppendPlainText(value, rest, value.size(), tokens);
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
