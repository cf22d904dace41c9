#include <string>
#include <vector>

#include <muParser.h>

#include "support/log.h"
#include "support/throwing_xml_edits.h"
#include "templates/item_data.h"
#include "templates/number_format.h"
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

}  // namespace

bool ItemData::EvaluateFormulasInXMLNode(pugi::xml_node node)
{
    std::vector<Token> tokens;
    for (pugi::xml_attribute attribute = node.first_attribute(); attribute; attribute = attribute.next_attribute()) {
        tokens.clear();
        if (!TokenizeFormulas(attribute.value(), tokens)) {
            LogError("ERROR: Template::EvaluateFormulasInXMLNode: had trouble tokenizing formulas.");
            return false;
        }
        bool evaluated = false;
        for (Token& token : tokens) {
            if (token.kind == TokenKind::Formula) {
                double value = 0.0;
                if (!EvaluateFormula(token.formula, node, value)) {
                    return false;
                }
                token.text = FormatNumber(value);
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
