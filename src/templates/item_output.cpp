#include <exception>
#include <fstream>
#include <string>

#include <boost/filesystem/path.hpp>

#include "support/constants.h"
#include "support/log.h"
#include "support/path.h"
#include "templates/attribute_value.h"
#include "templates/catalog_document.h"
#include "templates/item_data.h"
#include "templates/template_language.h"

namespace {

void LogOutputError(const std::string& problem, const boost::filesystem::path& file)
{
    LogError("ERROR: CustomItem::Output: " + problem + " \"" + file.string() + "\".");
}

// Appends the objects of the catalog to the file. The keywords steer only the
// merge into a map, so they never reach "Output".
bool AppendObjects(pugi::xml_node catalog, const boost::filesystem::path& file)
{
    std::ofstream out(file.string(), std::ios::out | std::ios::app);
    if (!out.is_open()) {
        LogOutputError("could not open", file);
        return false;
    }
    for (pugi::xml_node object : catalog.children()) {
        TakeAttribute(object, ShouldAlreadyExistAttribute);
        TakeAttribute(object, WhatToDoIfExistsAttribute);
        object.print(out, "\t", pugi::format_default, pugi::encoding_auto, 0);
    }
    out.close();
    if (out.fail()) {
        LogOutputError("could not write to", file);
        return false;
    }
    return true;
}

}  // namespace

bool CustomItem::Output()
{
    try {
        for (const auto& entry : catalogDocuments) {
            const pugi::xml_node catalog = FirstCatalogElement(*entry.second);
            if (!catalog) {
                continue;
            }
            if (!AppendObjects(catalog, AppendToPath(OutputFolder, entry.first))) {
                return false;
            }
        }
    } catch (const std::exception& error) {
        LogError(std::string("ERROR: CustomItem::Output: ") + error.what());
        return false;
    }
    return true;
}
