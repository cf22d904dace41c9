#pragma once

#include <string>

#include <boost/regex.hpp>

// The vocabulary that template authors write into catalog files. Inline so
// that they are complete before any file-scope object reads them, and built in
// this order: each composed constant after the constants it is made of.
inline const std::string VariableDelimiter = "#";
inline const std::string DefaultValueSeparator = "=";
inline const std::string FormulaDelimiter = "=";
inline const std::string VariableNamePattern = "([\\w\\d\\h]+)";
inline const std::string DefaultValuePattern = "([^" + VariableDelimiter + DefaultValueSeparator + "]*)";
inline const std::string ForeachNodeName = "QOLT_foreach";
inline const std::string ForeachVarNameAttribute = "varName";
inline const std::string ForeachFromAttribute = "from";
inline const std::string ForeachToAttribute = "to";
inline const std::string RequiredVariablePattern = VariableDelimiter + VariableNamePattern + VariableDelimiter;
inline const std::string OptionalVariablePattern =
    VariableDelimiter + VariableNamePattern + DefaultValueSeparator + DefaultValuePattern + VariableDelimiter;
inline const std::string FormulaPattern = FormulaDelimiter + "([^" + FormulaDelimiter + "]+)" + FormulaDelimiter;
inline const std::string ShouldAlreadyExistAttribute = "QOLT_shouldAlreadyExist";
inline const std::string WhatToDoIfExistsAttribute = "QOLT_whatToDoIfExists";

// The words of the two object keywords; a word's index is the value that the
// merge reads from the keyword.
inline const std::string ShouldAlreadyExistValues[3] = {"yes", "no", "idc"};
inline const std::string WhatToDoIfExistsValues[3] = {"modify", "overwrite", "doNothing"};

// Compiled by Template::InitTemplates; empty until then.
extern boost::regex requiredVariableRegex;
extern boost::regex optionalVariableRegex;
extern boost::regex formulaRegex;
extern bool templatesInitialized;

// Compiles the pattern into the object; on a rejected pattern logs why and
// leaves the object as it was.
bool TryToAssignRegEx(boost::regex& regex, const std::string& pattern);
