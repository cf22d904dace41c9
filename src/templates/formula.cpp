#include <string>
#include <vector>

#include <muParser.h>

#include "support/log.h"
#include "templates/attribute_value.h"
#include "templates/item_data.h"
#include "templates/number_format.h"
#include "templates/tokenizer.h"

namespace {

// A parser of its own for every formula, so nothing carries over from one
// formula to the next.
bool EvaluateFormula(const std::string& formula, pugi::xml_node node, double& value)
{
    try {
        mu::Parser parser;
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
    for (pugi::xml_attribute attribute = node.first_attribute(); attribute; attribute = attribute.next_attribute()) {
        std::vector<Token> tokens;
        if (!TokenizeFormulas(attribute.value(), tokens)) {
            LogError("ERROR: Template::EvaluateFormulasInXMLNode: had trouble tokenizing formulas.");
            return false;
        }
        std::string evaluated;
        for (Token& token : tokens) {
            if (token.kind == TokenKind::Formula) {
                double value = 0.0;
                if (!EvaluateFormula(token.formula, node, value)) {
                    return false;
                }
                token.text = FormatNumber(value);
            }
            evaluated += token.text;
        }
        WriteAttributeValue(attribute, evaluated);
    }
    return true;
}
