#include "templates/item_output.h"

#include <exception>
#include <fstream>
#include <memory>
#include <string>

#include <boost/filesystem/path.hpp>
#include <boost/functional/hash.hpp>
#include <boost/unordered_map.hpp>

#include "support/constants.h"
#include "support/log.h"
#include "support/path.h"
#include "templates/catalog_document.h"
#include "templates/item_data.h"
#include "templates/template_language.h"

namespace {

// The file's path text to its open stream, while a HeldOutputFiles lives.
// Several catalogs of the same file name share one stream, so their objects
// reach the file in the order in which they were written.
using OpenFileMap = boost::unordered_map<std::string, std::unique_ptr<std::ofstream>, boost::hash<std::string>>;
std::unique_ptr<OpenFileMap> heldFiles;

void LogOutputError(const std::string& problem, const boost::filesystem::path& file)
{
    LogError("ERROR: CustomItem::Output: " + problem + " \"" + file.string() + "\".");
}

std::unique_ptr<std::ofstream> OpenForAppending(const boost::filesystem::path& file)
{
    auto out = std::make_unique<std::ofstream>(file.string(), std::ios::out | std::ios::app);
    if (!out->is_open()) {
        LogOutputError("could not open", file);
        return nullptr;
    }
    return out;
}

// The keywords steer only the merge into a map, so they never reach "Output".
void RemoveKeywords(pugi::xml_node object)
{
    TakeAttribute(object, ShouldAlreadyExistAttribute);
    TakeAttribute(object, WhatToDoIfExistsAttribute);
}

void PrintObjects(pugi::xml_node catalog, std::ostream& out)
{
    for (pugi::xml_node object : catalog.children()) {
        RemoveKeywords(object);
        object.print(out, "\t", pugi::format_default, pugi::encoding_auto, 0);
    }
}

// Appends the objects of the catalog to the file, opened and closed for this
// call alone.
bool AppendObjectsOnce(pugi::xml_node catalog, const boost::filesystem::path& file)
{
    const std::unique_ptr<std::ofstream> out = OpenForAppending(file);
    if (!out) {
        return false;
    }
    PrintObjects(catalog, *out);
    out->close();
    if (out->fail()) {
        LogOutputError("could not write to", file);
        return false;
    }
    return true;
}

// Appends the objects of the catalog to the file's held stream, opening it on
// first use, and flushes them so that a failed write shows now.
bool AppendObjectsToHeldFile(pugi::xml_node catalog, const boost::filesystem::path& file)
{
    std::unique_ptr<std::ofstream>& held = (*heldFiles)[file.string()];
    if (!held) {
        held = OpenForAppending(file);
        if (!held) {
            heldFiles->erase(file.string());
            return false;
        }
    }
    PrintObjects(catalog, *held);
    held->flush();
    if (held->fail()) {
        LogOutputError("could not write to", file);
        // Closed like the stream of a single call, so nothing more of it
        // reaches the file.
        held->close();
        heldFiles->erase(file.string());
        return false;
    }
    return true;
}

bool AppendObjects(pugi::xml_node catalog, const boost::filesystem::path& file)
{
    return heldFiles ? AppendObjectsToHeldFile(catalog, file) : AppendObjectsOnce(catalog, file);
}

}  // namespace

HeldOutputFiles::HeldOutputFiles() : holds_(!heldFiles)
{
    if (holds_) {
        heldFiles = std::make_unique<OpenFileMap>();
    }
}

HeldOutputFiles::~HeldOutputFiles()
{
    // Every item's objects were flushed when it was written, so closing has
    // nothing left to report.
    if (holds_) {
        heldFiles.reset();
    }
}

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
