/*
 * Builds templates from folders of catalog files, and items from templates. InitTemplates compiles
 * the three reference patterns and must succeed before Create. Create loads each catalog file of
 * the folder, refuses one nested too deep, and walks it in template mode to record which variables
 * it uses and in which form. CreateCustomItem starts the item from this template and names it;
 * SetVariable then checks the row against the item's variables and walks each of its documents in
 * item mode to put the values in place.
 */
#include <iostream>
#include <memory>
#include <string>

#include <boost/filesystem/operations.hpp>
#include <boost/lexical_cast.hpp>

#include "support/constants.h"
#include "support/log.h"
#include "support/nesting_depth.h"
#include "support/path.h"
#include "support/xml_loader.h"
#include "templates/item_data.h"
#include "templates/template_language.h"
#include "templates/tokenizer.h"
#include "templates/visited_nodes.h"

namespace fs = boost::filesystem;

namespace {

// The walk starts at the document's first top-level element; a document
// without one gives the null node, which leaves nothing to do.
pugi::xml_node FirstElement(const pugi::xml_document& document)
{
    // Skips any top-level node that is not an element, such as a comment.
    for (pugi::xml_node child : document.children()) {
        if (child.type() == pugi::node_element) {
            return child;
        }
    }
    return pugi::xml_node();
}

}  // namespace

bool Template::InitTemplates()
{
    if (!TryToAssignRegEx(requiredVariableRegex, RequiredVariablePattern) ||
        !TryToAssignRegEx(optionalVariableRegex, OptionalVariablePattern) ||
        !TryToAssignRegEx(formulaRegex, FormulaPattern)) {
        LogError("ERROR: Template::InitTemplates: failed to assign a regex.");
        return false;
    }
    // The scanner's byte classes are read off the regexes just compiled, so this must follow a
    // successful compile.
    LearnPatternBytes();
    templatesInitialized = true;
    return true;
}

bool Template::Create(const fs::path& templateFolder)
{
    std::cout << "Creating template from path " << templateFolder.string() << "..." << std::flush;
    // Without InitTemplates every byte class of the scanner is still empty, so no reference would
    // be found in the walk below.
    if (!templatesInitialized) {
        EndProgressLineAndLogError(
            "ERROR: Template::Create: Template system has not been initialized! Please call InitTemplates.");
        return false;
    }
    try {
        if (!fs::exists(templateFolder)) {
            EndProgressLineAndLogError("ERROR: Template::Create: " + templateFolder.string() + " does not exist!");
            return false;
        }
        // Reset here, so item numbering starts at 0 again each time a folder is loaded into this
        // template.
        instanceCount = 0;
        templateName = LastNameComponent(templateFolder);
        name = templateName;

        // Only files with the catalog extension are read; a failing file stops the loop with the
        // files before it already stored.
        for (const fs::directory_entry& entry : fs::directory_iterator(templateFolder)) {
            const std::string fileName = entry.path().filename().string();
            if (ExtensionOf(fileName) != CatalogExtension) {
                continue;
            }
            // Stored before the load, so the template owns it whatever the
            // load leaves in it.
            pugi::xml_document& document =
                *catalogDocuments.emplace(fileName, std::make_unique<pugi::xml_document>()).first->second;
            const std::string filePath = AppendToPath(templateFolder, fileName).string();
            const std::string report = LoadXMLDocument(&document, filePath);
            if (!report.empty()) {
                EndProgressLineAndLogError("ERROR: Template::Create: " + report);
                return false;
            }
            // Checked before the walk below, which recurses once per level of the tree.
            const std::string depthProblem = NestingDepthProblem(document, filePath);
            if (!depthProblem.empty()) {
                EndProgressLineAndLogError("ERROR: Template::Create: " + depthProblem);
                return false;
            }
            // Each document gets a fresh visited set; the empty row is never read in template
            // mode, where references are only recorded.
            VisitedNodes visitedNodes;
            if (!SetVariablesInXMLNode(FirstElement(document), CustomItemRow(), visitedNodes, true)) {
                return false;
            }
        }
    } catch (const fs::filesystem_error& error) {
        EndProgressLineAndLogError("ERROR: Template::Create: cannot read template folder " + templateFolder.string() +
                                   ": " + error.code().message() + ".");
        return false;
    }
    std::cout << " done." << std::endl << std::endl;
    return true;
}

bool Template::CreateCustomItem(const CustomItemRow& row, CustomItem& item)
{
    // Each item is built from the template afresh before its row is applied.
    item.DeepCopyFrom(*this);
    const auto id = row.find(IdAttribute);
    // The row's id value, or failing that the number of earlier calls, is appended after a colon:
    // with no id column the third call appends ":2".
    item.name += ":" + (id != row.end() ? id->second : boost::lexical_cast<std::string>(instanceCount));
    // Not flushed: a flush per line costs a write per item, and standard
    // error, to which every message of the item goes, flushes standard
    // output before it writes, so a console that shows both keeps the order.
    std::cout << "Creating CustomItem \"" << item.name << "\"...";
    // Failed items count too: the counter numbers the calls, not the successes.
    ++instanceCount;
    const bool created = item.SetVariable(row);
    std::cout << (created ? "done." : "failed.") << '\n';
    return created;
}

bool ItemData::SetVariable(const CustomItemRow& row)
{
    // Both checks report every problem before the item is refused.
    bool accepted = true;
    // Every column must name a variable known to the item; an unknown column is logged and
    // refused.
    for (const auto& column : row) {
        if (variables.find(column.first) == variables.end()) {
            LogError("ERROR: ItemData::SetVariable: custom item \"" + name + "\" cannot set variable \"" +
                     column.first + "\" because it does not exist in the template.");
            accepted = false;
        }
    }
    // Optional variables are not checked here: a missing value falls back to the reference's
    // default during the walk.
    for (const auto& variable : variables) {
        if (!variable.second.required) {
            continue;
        }
        const auto value = row.find(variable.first);
        if (value == row.end() || value->second.empty()) {
            LogError("ERROR: ItemData::SetVariable: custom item \"" + name +
                     "\" is missing value for required variable \"" + variable.first + "\".");
            accepted = false;
        }
    }
    if (!accepted) {
        return false;
    }
    // The first failing document stops the rest, leaving the documents before it already
    // substituted.
    for (const auto& entry : catalogDocuments) {
        VisitedNodes visitedNodes;
        if (!SetVariablesInXMLNode(FirstElement(*entry.second), row, visitedNodes, false)) {
            return false;
        }
    }
    return true;
}
