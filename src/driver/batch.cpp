#include "driver/batch.h"

#include <cstdint>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <boost/filesystem/operations.hpp>

#include "map/map_manager.h"
#include "support/constants.h"
#include "support/log.h"
#include "support/path.h"
#include "templates/custom_item_reader.h"
#include "templates/item_data.h"
#include "templates/item_output.h"

namespace fs = boost::filesystem;

namespace {

// Made by the first batch and kept until the program ends.
std::unique_ptr<CustomItemReader> customItemReader;

void LogBatchError(const std::string& details)
{
    LogError("ERROR: ReadAndCreateCustomItems: " + details);
}

// The entries of "Custom Items" in the order the file system lists them;
// false after a logged error when the folder is missing or cannot be listed.
bool ListCustomItemFiles(std::vector<fs::path>& files)
{
    const std::string folder = CustomItemsFolder.string();
    boost::system::error_code error;
    const fs::file_status status = fs::status(CustomItemsFolder, error);
    if (status.type() == fs::file_not_found) {
        LogBatchError("folder \"" + folder + "\" does not exist. No items were created.");
        return false;
    }
    if (status.type() != fs::status_error && !fs::is_directory(status)) {
        LogBatchError("\"" + folder + "\" is not a folder. No items were created.");
        return false;
    }
    fs::directory_iterator entry(CustomItemsFolder, error);
    for (; !error && entry != fs::directory_iterator(); entry.increment(error)) {
        files.push_back(AppendToPath(CustomItemsFolder, entry->path().filename().string()));
    }
    if (error) {
        LogBatchError("cannot list folder \"" + folder + "\": " + error.message() + ". No items were created.");
        return false;
    }
    return true;
}

// The file's name up to its last dot: "Units.old.csv" uses the template
// "Units.old", "Units" the template "Units", ".csv" the empty name.
std::string TemplateNameOf(const fs::path& csvFile)
{
    const std::string fileName = csvFile.filename().string();
    return fileName.substr(0, fileName.rfind('.'));
}

// A value that no XML reader would accept in a catalog (a vertical tab as
// FileMaker writes it, a file saved in a Windows code page, a NUL byte that
// would cut the value short) fails its item before anything is made of it;
// the message says where in the file to look. The first such value counts,
// in the row's column order.
bool RowFitsACatalog(const fs::path& csvFile, std::size_t lineNumber, const CustomItemRow& row)
{
    for (const auto& column : row) {
        const std::string problem = UnfitFieldProblem(column.second);
        if (!problem.empty()) {
            LogBatchError("line " + std::to_string(lineNumber) + " of " + csvFile.string() + ": the value of column \"" +
                          column.first + "\" holds " + problem);
            return false;
        }
    }
    return true;
}

// Makes, merges and outputs the items of one csv file; a file without rows
// loads no template.
bool CreateItemsOfFile(const fs::path& csvFile, MapManager* map, std::uint32_t& itemCount)
{
    std::vector<CustomItemRow> rows;
    std::vector<std::size_t> lineNumbers;
    if (!customItemReader->ReadCustomItems(csvFile, rows, &lineNumbers)) {
        return false;
    }
    if (rows.empty()) {
        return true;
    }
    Template itemTemplate;
    if (!itemTemplate.Create(AppendToPath(TemplatesFolder, TemplateNameOf(csvFile)))) {
        return false;
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const CustomItemRow& row = rows[i];
        if (!RowFitsACatalog(csvFile, lineNumbers[i], row)) {
            return false;
        }
        CustomItem item;
        if (!itemTemplate.CreateCustomItem(row, item)) {
            return false;
        }
        if (map != nullptr && !item.AddToMap(map)) {
            return false;
        }
        if (!item.Output()) {
            return false;
        }
        ++itemCount;
    }
    return true;
}

}  // namespace

bool ReadAndCreateCustomItems(MapManager* map)
{
    if (!customItemReader) {
        customItemReader = std::make_unique<CustomItemReader>();
    }
    std::vector<fs::path> csvFiles;
    if (!ListCustomItemFiles(csvFiles)) {
        return false;
    }
    if (csvFiles.empty()) {
        LogBatchError("folder \"" + CustomItemsFolder.string() + "\" is empty. No items were created.");
        return false;
    }
    // Until the batch ends only the merges change the map, so each catalog's
    // index is made once for all items rather than once per item.
    const CatalogIndexScope keptIndexes(map);
    std::uint32_t itemCount = 0;
    // The "Output" files stay open from item to item until the batch ends.
    HeldOutputFiles heldOutputFiles;
    for (const fs::path& csvFile : csvFiles) {
        if (!CreateItemsOfFile(csvFile, map, itemCount)) {
            return false;
        }
    }
    // The last writes may fail only at the close, so the batch, and with it
    // the save of the map, succeeds only once every "Output" file is closed.
    if (!heldOutputFiles.Close()) {
        return false;
    }
    if (itemCount > 0) {
        std::cout << std::endl;
        std::cout << "Total number of items created: " << itemCount << std::endl;
    } else {
        std::cout << "WARNING: No items created! Define items in the csv files of the Custom Items directory."
                  << std::endl;
    }
    return true;
}
