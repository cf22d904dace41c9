#include "templates/template_language.h"

#include "support/log.h"
#include "templates/item_data.h"
#include "templates/tokenizer.h"

boost::regex requiredVariableRegex;
boost::regex optionalVariableRegex;
boost::regex formulaRegex;
bool templatesInitialized = false;

bool TryToAssignRegEx(boost::regex& regex, const std::string& pattern)
{
    // Compiling into a scratch object leaves the target untouched when the
    // pattern is rejected.
    boost::regex compiled;
    try {
        compiled.assign(pattern);
    } catch (const boost::regex_error& error) {
        LogError("ERROR: TryToAssignRegEx: " + pattern + " is not a valid regular expression: \"" + error.what() +
                 "\"");
        return false;
    }
    regex.swap(compiled);
    return true;
}

bool Template::InitTemplates()
{
    if (!TryToAssignRegEx(requiredVariableRegex, RequiredVariablePattern) ||
        !TryToAssignRegEx(optionalVariableRegex, OptionalVariablePattern) ||
        !TryToAssignRegEx(formulaRegex, FormulaPattern)) {
        LogError("ERROR: Template::InitTemplates: failed to assign a regex.");
        return false;
    }
    LearnPatternBytes();
    templatesInitialized = true;
    return true;
}
