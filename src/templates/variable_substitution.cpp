/*
 * Walks a catalog tree in one of two modes. In template mode it records every variable reference
 * in attributes, with whether it is required or optional, and checks foreach elements and their
 * loop variables against that record; in item mode it replaces references with the row's values,
 * evaluates formulas, and expands each foreach element into copies of its children, one set per
 * loop value, before removing it. A loop variable enters the variable map when its element is
 * reached and leaves it afterwards, so references are checked against the enclosing loops. The
 * visited set marks copies already processed so that the walk of their parent does not process
 * them twice.
 */
#include "templates/variable_substitution.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <boost/lexical_cast.hpp>

#include "support/log.h"
#include "support/throwing_xml_edits.h"
#include "templates/item_data.h"
#include "templates/template_language.h"
#include "templates/tokenizer.h"

namespace {

bool IsRepetitionElement(pugi::xml_node node)
{
    return ForeachNodeName == node.name();
}

std::string Quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

std::string MissingRepetitionAttributeMessage()
{
    return "ERROR: ItemData::SetVariablesInXMLNode: " + Quoted(ForeachNodeName) +
           " nodes must have three attributes: " + ForeachVarNameAttribute + ", " + ForeachFromAttribute + ", " +
           "and " + ForeachToAttribute + ".";
}

std::string LoopNameNotTokenizedMessage(const std::string& name)
{
    return "ERROR: Template::SetVariablesInXMLNode: had trouble tokenizing variables in " + Quoted(name) + ".";
}

std::string LoopNameNotPlainMessage()
{
    return "ERROR: ItemData::SetVariablesInXMLNode: the " + Quoted(ForeachVarNameAttribute) +
           " attribute must have a plain-text value (cannot contain variables or formulas).";
}

std::string LoopNameTakenMessage(const std::string& name)
{
    return "ERROR: Template::SetVariablesInXMLNode: foreach variable " + name + " must be a unique variable name.";
}

std::string AttributeNotTokenizedMessage()
{
    return "ERROR: Template::SetVariablesInAttrsOfXMLNode: had trouble tokenizing variables.";
}

std::string LoopVariableOutOfScopeMessage(const std::string& name)
{
    return "ERROR: Template::SetVariablesInXMLNode: variable " + Quoted(name) +
           " cannot be used as both a required variable and a " + ForeachNodeName + " variable.";
}

std::string OptionalLoopVariableMessage(const std::string& name)
{
    return "ERROR: Template::SetVariablesInXMLNode: variable " + Quoted(name) + " cannot be optional, since it is  a " +
           ForeachNodeName + " variable.";
}

std::string BothFormsMessage(const std::string& name)
{
    return "ERROR: Template::FindVariablesInXMLNode: cannot have variable with name " + name +
           " that is both required and optional.";
}

std::string UnassignedRequiredVariableMessage(const std::string& name)
{
    return "ERROR: ItemData::SetVariablesInAttrsOfXMLNode: required variable " + Quoted(name) +
           " was not assigned a value.";
}

std::string LoopNameInValuesMessage(const std::string& name)
{
    return "ERROR: ItemData::SetVariablesInXMLNode: the value of the " + Quoted(ForeachVarNameAttribute) +
           " attribute must name a unique variable. The variable name " + Quoted(name) + " is already in use.";
}

std::string BoundNotIntegralMessage(const std::string& description)
{
    return "ERROR: ItemData::SetVariablesInXMLNode: " + ForeachFromAttribute + " and " + ForeachToAttribute +
           " must have integral values. " + description + ".";
}

// Checks a repetition element's attributes and puts its loop variable in
// scope under the name that loopVariable receives.
bool DeclareLoopVariable(VariableMap& variables, pugi::xml_node node, std::string& loopVariable)
{
    // All three attributes must be present; the bound values are checked only later, in item mode.
    const pugi::xml_attribute varName = node.attribute(ForeachVarNameAttribute.c_str());
    if (!varName || !node.attribute(ForeachFromAttribute.c_str()) || !node.attribute(ForeachToAttribute.c_str())) {
        LogError(MissingRepetitionAttributeMessage());
        return false;
    }
    loopVariable = varName.value();
    std::vector<Token> tokens;
    if (!TokenizeVariables(loopVariable, tokens)) {
        LogError(LoopNameNotTokenizedMessage(loopVariable));
        return false;
    }
    // The name must tokenize to exactly one plain piece; an empty name yields no tokens and is
    // refused here too.
    if (tokens.size() != 1 || tokens.front().kind != TokenKind::PlainText) {
        LogError(LoopNameNotPlainMessage());
        return false;
    }
    const auto entry = variables.find(loopVariable);
    // An entry already tied to this same element is accepted again; a required variable or another
    // element's loop variable of that name is refused.
    if (entry != variables.end() && (entry->second.required || entry->second.foreachNode != node)) {
        LogError(LoopNameTakenMessage(loopVariable));
        return false;
    }
    // Marked optional and tied to its element, which RegisterReference uses to check later
    // references to the name.
    VariableInfo& info = variables[loopVariable];
    info.required = false;
    info.foreachNode = node;
    return true;
}

// Template mode: registers one reference in the node's attributes, or
// refuses it when it conflicts with what is known of the name.
bool RegisterReference(VariableMap& variables, pugi::xml_node node, const std::string& name, bool required)
{
    const auto entry = variables.find(name);
    // The first sighting of a name decides its form.
    if (entry == variables.end()) {
        VariableInfo& info = variables[name];
        info.required = required;
        return true;
    }
    const VariableInfo& info = entry->second;
    // A loop variable may be used only inside its element and only as a required reference: #i# in
    // a child of the element declaring i passes, #i=0# there is refused.
    if (info.foreachNode) {
        if (!IsStrictDescendantOf(node, info.foreachNode)) {
            LogError(LoopVariableOutOfScopeMessage(name));
            return false;
        }
        if (!required) {
            LogError(OptionalLoopVariableMessage(name));
            return false;
        }
        return true;
    }
    // Otherwise a name keeps one form throughout: #a# and #a=1# in the same template conflict.
    if (info.required != required) {
        LogError(BothFormsMessage(name));
        return false;
    }
    return true;
}

// Item mode: puts the value of one reference in place of its text.
bool ReplaceReference(Token& token, bool required, const CustomItemRow& values)
{
    const auto entry = values.find(token.name);
    if (entry == values.end()) {
        if (required) {
            LogError(UnassignedRequiredVariableMessage(token.name));
            return false;
        }
        // An absent optional value falls back to the default below.
        token.text.clear();
    } else {
        token.text = entry->second;
    }
    // An empty value, given or absent, gives the default for an optional reference: with no b in
    // the row, #b=5# becomes 5; a required reference with an empty value is written empty.
    if (!required && token.text.empty()) {
        token.text = token.defaultValue;
    }
    return true;
}

// A bound must be a sign and decimal digits whatever the locale, in the
// 32-bit signed range; anything else raises boost::bad_lexical_cast.
std::int32_t ReadBound(const std::string& text)
{
    // One leading sign is allowed, and at least one digit must follow: "" and "-" are refused,
    // "+12" reads as 12.
    std::size_t digits = (!text.empty() && (text[0] == '+' || text[0] == '-')) ? 1 : 0;
    if (digits == text.size()) {
        throw boost::bad_lexical_cast();
    }
    for (; digits < text.size(); ++digits) {
        if (text[digits] < '0' || text[digits] > '9') {
            throw boost::bad_lexical_cast();
        }
    }
    // With the digits checked above, the cast refuses only values outside the 32-bit range, such
    // as 2147483648.
    return boost::lexical_cast<std::int32_t>(text);
}

bool ReadBounds(pugi::xml_node node, std::int32_t& from, std::int32_t& to)
{
    try {
        // The element's attributes were substituted before expansion, so bounds written with
        // references arrive here as values.
        from = ReadBound(node.attribute(ForeachFromAttribute.c_str()).value());
        to = ReadBound(node.attribute(ForeachToAttribute.c_str()).value());
    } catch (const boost::bad_lexical_cast& error) {
        LogError(BoundNotIntegralMessage(error.what()));
        return false;
    }
    return true;
}

// Item mode: appends the element's children once per loop value to the
// element's parent, processes each copy right away and removes the element.
bool ExpandRepetition(ItemData& item, pugi::xml_node node, const std::string& loopVariable,
                      const CustomItemRow& values, VisitedNodes& visitedNodes)
{
    // Reported but not refused: in the copies the loop value simply takes the
    // place of the row's value of that name.
    if (values.count(loopVariable) != 0) {
        LogError(LoopNameInValuesMessage(loopVariable));
    }
    std::int32_t from = 0;
    std::int32_t to = 0;
    if (!ReadBounds(node, from, to)) {
        return false;
    }
    const pugi::xml_node parent = node.parent();
    // A copy of the row, so the loop value shadows a row value of that name only inside the
    // copies.
    CustomItemRow passValues = values;
    // A wider counter lets the pass for the largest 32-bit value be the last.
    for (std::int64_t i = from; i <= to; ++i) {
        passValues[loopVariable] = std::to_string(i);
        // Copies are made from the element's own children, which item mode never processes in
        // place, so each pass starts from the same template text.
        for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
            const pugi::xml_node copy = AppendCompleteCopy(parent, child);
            // A repetition copy removes itself while it is processed; its
            // handle must not be used afterwards.
            const bool removesItself = IsRepetitionElement(copy);
            // Each copy is processed right away with this pass's value, before the next pass
            // overwrites it.
            if (!item.SetVariablesInXMLNode(copy, passValues, visitedNodes, false)) {
                return false;
            }
            if (!removesItself) {
                // The copies are appended to the parent, so the parent's walk reaches them later;
                // marking them makes it skip them.
                visitedNodes.Add(copy);
            }
        }
    }
    // Removed after all passes, also when from exceeds to and no copy was made; from=1 to=3 with
    // two children appends six copies to the parent.
    visitedNodes.RemoveFromDocument(node);
    return true;
}

}  // namespace

bool IsStrictDescendantOf(pugi::xml_node node, pugi::xml_node ancestor)
{
    // A node without a parent, or a null ancestor, has no strict ancestor to match.
    if (!node.parent() || !ancestor) {
        return false;
    }
    // Climbs from the parent and stops before the document node, so the node itself never counts.
    for (pugi::xml_node current = node.parent(); current && current.type() != pugi::node_document;
         current = current.parent()) {
        if (current == ancestor) {
            return true;
        }
    }
    return false;
}

bool ItemData::SetVariablesInXMLNode(pugi::xml_node node, const CustomItemRow& values, VisitedNodes& visitedNodes,
                                     bool templateMode)
{
    // Copies already processed by an expansion are skipped when the parent's walk reaches them.
    if (visitedNodes.Contains(node)) {
        return true;
    }
    const bool repetition = IsRepetitionElement(node);
    std::string loopVariable;
    if (repetition && !DeclareLoopVariable(variables, node, loopVariable)) {
        return false;
    }
    // Attributes come before any expansion, so a foreach element's bounds may use references to
    // outer variables.
    if (!SetVariablesInAttrsOfXMLNode(node, values, templateMode)) {
        return false;
    }
    if (!templateMode) {
        // Formulas are evaluated only in item mode, once references have become values.
        if (!EvaluateFormulasInXMLNode(node)) {
            return false;
        }
        if (repetition) {
            if (!ExpandRepetition(*this, node, loopVariable, values, visitedNodes)) {
                return false;
            }
            // The loop variable leaves scope once its copies are done; the element's children were
            // walked only as copies.
            variables.erase(loopVariable);
            return true;
        }
    }
    // The next sibling is taken first, since in item mode processing a foreach child removes it
    // from the tree.
    for (pugi::xml_node child = node.first_child(); child;) {
        const pugi::xml_node next = child.next_sibling();
        if (!SetVariablesInXMLNode(child, values, visitedNodes, templateMode)) {
            return false;
        }
        child = next;
    }
    // In template mode the loop variable leaves scope after the element's subtree, so a later
    // reference of that name outside it is recorded as an ordinary variable.
    if (repetition) {
        variables.erase(loopVariable);
    }
    return true;
}

bool ItemData::SetVariablesInAttrsOfXMLNode(pugi::xml_node node, const CustomItemRow& values, bool templateMode)
{
    std::vector<Token> tokens;
    for (pugi::xml_attribute attribute = node.first_attribute(); attribute; attribute = attribute.next_attribute()) {
        // Without the delimiter the value is one plain piece: it holds no
        // reference to register or replace.
        if (std::strchr(attribute.value(), VariableDelimiter[0]) == nullptr) {
            continue;
        }
        tokens.clear();
        if (!TokenizeVariables(attribute.value(), tokens)) {
            LogError(AttributeNotTokenizedMessage());
            return false;
        }
        bool referenced = false;
        for (Token& token : tokens) {
            if (token.kind != TokenKind::PlainText) {
                referenced = true;
                const bool required = token.kind == TokenKind::RequiredVariable;
                // Template mode only records each reference; item mode rewrites the token texts,
                // and the first failure stops the node.
                if (templateMode ? !RegisterReference(variables, node, token.name, required)
                                 : !ReplaceReference(token, required, values)) {
                    return false;
                }
            }
        }
        // Without a reference the tokens join to the value as it stands, and
        // writing it back would change nothing.
        if (!templateMode && referenced) {
            WriteAttributeValue(attribute, JoinTexts(tokens));
        }
    }
    return true;
}
