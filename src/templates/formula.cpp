#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include <muParser.h>

#include "support/log.h"
#include "support/throwing_xml_edits.h"
#include "templates/item_data.h"
#include "templates/number_format.h"
#include "templates/template_language.h"
#include "templates/tokenizer.h"

namespace {

// Constructing a parser sets up every built-in function, constant and
// operator, which costs far more than most formulas take to evaluate. One
// parser therefore serves every formula: SetExpr starts it afresh each time,
// and since nothing of the system's own is ever defined on it, no formula can
// leave anything behind for the next.
mu::Parser& SharedParser()
{
    static mu::Parser parser;
    return parser;
}

bool EvaluateFormula(const std::string& formula, pugi::xml_node node, double& value)
{
    try {
        mu::Parser& parser = SharedParser();
        parser.SetExpr(formula);
        value = parser.Eval();
    } catch (const mu::ParserError& error) {
        LogError("ERROR: ItemData::EvaluateFormulasInXMLNode: failed to parse expression \"" + formula +
                 "\" in node \"" + node.name() + "\". details: " + error.GetMsg());
        return false;
    }
    return true;
}

// The written result of every formula evaluated so far, by its expression.
// With nothing of the system's own defined on the parser, a result depends on
// the expression's text alone, and the rows of a csv file repeat the same few
// values, so most formulas of a batch have been met before. A failed formula
// is never kept: it goes to the parser, which reports it.
using FormulaResults = std::unordered_map<std::string, std::string>;
// Enough for every formula of a large batch; beyond it the results start
// afresh, so that a batch of all-different formulas cannot grow it unbounded.
const std::size_t MaxKeptResults = std::size_t(1) << 14;

FormulaResults& KeptResults()
{
    static FormulaResults results;
    return results;
}

// The text that the formula takes in the value; false after a logged error.
bool FormulaResult(const std::string& formula, pugi::xml_node node, std::string& text)
{
    FormulaResults& kept = KeptResults();
    const auto found = kept.find(formula);
    if (found != kept.end()) {
        text = found->second;
        return true;
    }
    double value = 0.0;
    if (!EvaluateFormula(formula, node, value)) {
        return false;
    }
    text = FormatNumber(value);
    if (kept.size() >= MaxKeptResults) {
        kept.clear();
    }
    kept.emplace(formula, text);
    return true;
}

}  // namespace

bool ItemData::EvaluateFormulasInXMLNode(pugi::xml_node node)
{
    std::vector<Token> tokens;
    for (pugi::xml_attribute attribute = node.first_attribute(); attribute; attribute = attribute.next_attribute()) {
        // Without the delimiter the value is one plain piece: no formula.
        if (std::strchr(attribute.value(), FormulaDelimiter[0]) == nullptr) {
            continue;
        }
        tokens.clear();
        if (!TokenizeFormulas(attribute.value(), tokens)) {
            LogError("ERROR: Template::EvaluateFormulasInXMLNode: had trouble tokenizing formulas.");
            return false;
        }
        bool evaluated = false;
        for (Token& token : tokens) {
            if (token.kind == TokenKind::Formula) {
                if (!FormulaResult(token.formula, node, token.text)) {
                    return false;
                }
                evaluated = true;
            }
        }
        // Without a formula the tokens join to the value as it stands, and
        // writing it back would change nothing.
        if (evaluated) {
            WriteAttributeValue(attribute, JoinTexts(tokens));
        }
    }
    return true;
}
