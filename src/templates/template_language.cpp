#include "templates/template_language.h"

#include "support/log.h"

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
