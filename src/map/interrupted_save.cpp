#include "map/interrupted_save.h"

#include <algorithm>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <boost/filesystem/operations.hpp>

#include "map/catalog_saving.h"
#include "support/constants.h"
#include "support/file_status.h"
#include "support/log.h"
#include "support/path.h"

namespace fs = boost::filesystem;

namespace {

// One file that catalogs of the map lead to, with the working files of it
// that a save left; a path is empty where there is none.
struct CatalogFile {
    std::vector<std::string> catalogs;
    fs::path newFile;
    fs::path keptFile;
};

// What an interrupted save left: the working files of the map's catalog
// files, and in the data folder those of catalogs that the save was adding
// and had not put in place.
struct Leftovers {
    std::map<fs::path, CatalogFile> files;
    std::vector<fs::path> strayNewFiles;
    std::vector<fs::path> strayKeptFiles;
};

void LogRecoveryError(const std::string& action, const std::string& paths, const boost::system::error_code& error)
{
    LogError("ERROR: RecoverInterruptedSave: could not " + action + "(" + paths + "): " + error.message() + ".");
}

bool IsFolder(const fs::path& path)
{
    boost::system::error_code error;
    return fs::is_directory(StatusOf(path, error));
}

bool ListFolder(const fs::path& folder, std::vector<std::string>& names)
{
    boost::system::error_code error;
    fs::directory_iterator entry(folder, error);
    while (!error && entry != fs::directory_iterator()) {
        names.push_back(entry->path().filename().string());
        entry.increment(error);
    }
    if (error) {
        LogRecoveryError("list folder", folder.string(), error);
    }
    return !error;
}

// Every catalog of the data folder, by the file it leads to, as the save
// finds it. A catalog whose links lead to no file was never written.
bool FindCatalogFiles(const fs::path& dataFolder, std::map<fs::path, CatalogFile>& files)
{
    std::vector<std::string> names;
    if (!ListFolder(dataFolder, names)) {
        return false;
    }
    for (const std::string& name : names) {
        fs::path target;
        if (ExtensionOf(name) == CatalogExtension && ResolveCatalogFile(AppendToPath(dataFolder, name), target)) {
            files[target].catalogs.push_back(name);
        }
    }
    return true;
}

// A working file whose preferred name belongs to no catalog of the map, in
// the data folder, is what a save left of a catalog it was adding: such a
// catalog is named like every catalog, or its name was cut short.
bool IsStrayOfThisMap(const std::string& fileName)
{
    const std::string stem = fileName.substr(0, fileName.size() - WorkingSuffixOf(fileName).size());
    return IsShortenedName(fileName) || ExtensionOf(stem) == CatalogExtension;
}

void LogUnattributable(const fs::path& file)
{
    LogError("ERROR: RecoverInterruptedSave: cannot tell which catalog the file(" + file.string() +
             ") that an interrupted save left belongs to, so the map was left as it is.");
}

// Finds the working files inside one folder. Only regular files under the
// working names are the save's own; a catalog's file is never one.
bool FindWorkingFiles(const fs::path& folder, bool isDataFolder, const std::map<fs::path, std::vector<fs::path>>& owners,
                      Leftovers& leftovers)
{
    std::vector<std::string> names;
    if (!ListFolder(folder, names)) {
        return false;
    }
    for (const std::string& name : names) {
        const std::string suffix = WorkingSuffixOf(name);
        const fs::path file = AppendToPath(folder, name);
        if (suffix.empty() || leftovers.files.count(file) != 0) {
            continue;
        }
        boost::system::error_code error;
        const fs::file_type type = fs::symlink_status(file, error).type();
        if (error) {
            LogRecoveryError("test file", file.string(), error);
            return false;
        }
        if (type != fs::regular_file) {
            continue;
        }
        const auto owner = owners.find(file);
        const std::size_t candidates = owner == owners.end() ? 0 : owner->second.size();
        if (candidates > 1 || (candidates == 0 && IsFallbackName(name))) {
            LogUnattributable(file);
            return false;
        }
        const bool isNewFile = suffix == NewFileSuffix;
        if (candidates == 1) {
            CatalogFile& catalogFile = leftovers.files.at(owner->second.front());
            (isNewFile ? catalogFile.newFile : catalogFile.keptFile) = file;
        } else if (isDataFolder && IsStrayOfThisMap(name)) {
            (isNewFile ? leftovers.strayNewFiles : leftovers.strayKeptFiles).push_back(file);
        }
    }
    return true;
}

bool FindLeftovers(const fs::path& dataFolder, NameHash hash, Leftovers& leftovers)
{
    boost::system::error_code error;
    const fs::path canonicalDataFolder = fs::canonical(dataFolder, error);
    if (error) {
        LogRecoveryError("test folder", dataFolder.string(), error);
        return false;
    }
    if (!FindCatalogFiles(dataFolder, leftovers.files)) {
        return false;
    }
    // Whose each preferred working name is; a name that two files could have
    // is only ever met when it was crafted to collide.
    std::map<fs::path, std::vector<fs::path>> owners;
    std::set<fs::path> folders = {canonicalDataFolder};
    for (const auto& entry : leftovers.files) {
        for (const std::string* suffix : {&NewFileSuffix, &KeptFileSuffix}) {
            owners[PreferredWorkingName(entry.first, *suffix, hash)].push_back(entry.first);
        }
        folders.insert(entry.first.parent_path());
    }
    for (const fs::path& folder : folders) {
        if (!FindWorkingFiles(folder, folder == canonicalDataFolder, owners, leftovers)) {
            return false;
        }
    }
    return true;
}

bool Remove(const fs::path& file)
{
    boost::system::error_code error;
    fs::remove(file, error);
    if (error) {
        LogRecoveryError("remove", file.string(), error);
    }
    return !error;
}

bool RemoveAll(const std::vector<fs::path>& files)
{
    return std::all_of(files.begin(), files.end(), Remove);
}

// The kept file and the target are one file: the save had not replaced the
// catalog, or it made the catalog itself.
bool IsSameFile(const fs::path& keptFile, const fs::path& target, bool& same)
{
    boost::system::error_code error;
    same = fs::equivalent(keptFile, target, error);
    if (error) {
        LogRecoveryError("compare files", keptFile.string() + ", " + target.string(), error);
    }
    return !error;
}

// Gives the catalog file what it held before the save: the kept file over a
// catalog the save replaced; no file where the save made the catalog. Adds
// the catalogs it changed.
bool PutBack(const fs::path& target, CatalogFile& file, std::vector<std::string>& changed)
{
    if (file.keptFile.empty()) {
        return true;
    }
    boost::system::error_code error;
    const fs::file_status status = fs::symlink_status(target, error);
    if (error && status.type() != fs::file_not_found) {
        LogRecoveryError("test file", target.string(), error);
        return false;
    }
    // Without a catalog file there is nothing to put back: the kept file
    // goes with the others.
    if (!fs::exists(status)) {
        return true;
    }
    bool same = false;
    if (!IsSameFile(file.keptFile, target, same)) {
        return false;
    }
    if (same && !file.newFile.empty()) {
        return true;  // the catalog is still the old one
    }
    if (same) {
        if (!Remove(target)) {
            return false;
        }
    } else {
        fs::rename(file.keptFile, target, error);
        if (error) {
            LogRecoveryError("rename", file.keptFile.string() + ", " + target.string(), error);
            return false;
        }
        file.keptFile.clear();
    }
    changed.insert(changed.end(), file.catalogs.begin(), file.catalogs.end());
    return true;
}

// Every catalog first, then the kept files, then the new files: a recovery
// that is itself ended part-way leaves a new file waiting until every
// catalog is old again, so the next run goes back too.
bool Undo(Leftovers& leftovers, std::vector<std::string>& changed)
{
    std::vector<fs::path> keptFiles = leftovers.strayKeptFiles;
    std::vector<fs::path> newFiles = leftovers.strayNewFiles;
    for (auto& entry : leftovers.files) {
        if (!PutBack(entry.first, entry.second, changed)) {
            return false;
        }
        if (!entry.second.keptFile.empty()) {
            keptFiles.push_back(entry.second.keptFile);
        }
        if (!entry.second.newFile.empty()) {
            newFiles.push_back(entry.second.newFile);
        }
    }
    return RemoveAll(keptFiles) && RemoveAll(newFiles);
}

// Every catalog is new: only the kept files are left to go.
bool Finish(const Leftovers& leftovers, std::vector<std::string>& completed)
{
    for (const auto& entry : leftovers.files) {
        if (!entry.second.keptFile.empty()) {
            if (!Remove(entry.second.keptFile)) {
                return false;
            }
            completed.insert(completed.end(), entry.second.catalogs.begin(), entry.second.catalogs.end());
        }
    }
    return RemoveAll(leftovers.strayKeptFiles);
}

bool AnyNewFileWaits(const Leftovers& leftovers)
{
    return !leftovers.strayNewFiles.empty() ||
           std::any_of(leftovers.files.begin(), leftovers.files.end(),
                       [](const auto& entry) { return !entry.second.newFile.empty(); });
}

// The line that tells the user what became of the catalogs, each named once
// and in sorted order, said of one catalog or of several.
std::string RecoveryLine(const std::string& mapName, bool undone, std::vector<std::string> catalogs)
{
    std::sort(catalogs.begin(), catalogs.end());
    catalogs.erase(std::unique(catalogs.begin(), catalogs.end()), catalogs.end());
    std::string named;
    for (const std::string& name : catalogs) {
        named += (named.empty() ? "" : ", ") + name;
    }
    const bool one = catalogs.size() == 1;
    const std::string state = undone ? (one ? " is as it was before it." : " are as they were before it.")
                                     : (one ? " is as it wrote it." : " are as it wrote them.");
    return "Warning: the interrupted save of map(" + mapName + ") was " + (undone ? "undone: " : "finished: ") +
           named + state;
}

}  // namespace

bool RecoverInterruptedSave(const fs::path& mapPath, NameHash hash)
{
    const fs::path dataFolder = AppendToPath(mapPath, GameDataFolder.string());
    if (!IsFolder(mapPath) || !IsFolder(dataFolder)) {
        return true;
    }
    Leftovers leftovers;
    if (!FindLeftovers(dataFolder, hash, leftovers)) {
        return false;
    }
    const bool undo = AnyNewFileWaits(leftovers);
    std::vector<std::string> catalogs;
    if (!(undo ? Undo(leftovers, catalogs) : Finish(leftovers, catalogs))) {
        return false;
    }
    if (!catalogs.empty()) {
        std::cout << RecoveryLine(LastNameComponent(mapPath), undo, catalogs) << std::endl;
    }
    return true;
}
