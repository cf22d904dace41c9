#pragma once

#include <string>

#include <boost/filesystem/path.hpp>

#include "support/path.h"

// Fixed names shared by every module. The folder and file names are relative
// to the working directory; GameDataFolder is relative to a map folder.
// They are inline so that any file-scope object built from them (such as the
// compiled map-path pattern) sees them complete, and they are built in this
// order: every composed constant after the constants it is made of.
inline const std::string IdAttribute = "id";
inline const std::string CatalogNodeName = "Catalog";
inline const boost::filesystem::path GameDataFolder = AppendToPath(boost::filesystem::path(), "Base.SC2Data/GameData");
inline const std::string MapExtension = ".SC2Map";
inline const std::string CatalogExtension = ".xml";
inline const boost::filesystem::path RootFolder = boost::filesystem::path("");
inline const boost::filesystem::path TemplatesFolder = AppendToPath(RootFolder, "Templates");
inline const boost::filesystem::path CustomItemsFolder = AppendToPath(RootFolder, "Custom Items");
inline const boost::filesystem::path BackupFolder = AppendToPath(RootFolder, "Backup Files");
inline const boost::filesystem::path MapsFolder = AppendToPath(RootFolder, "Maps");
inline const boost::filesystem::path OutputFolder = AppendToPath(RootFolder, "Output");
inline const boost::filesystem::path ParametersFile = AppendToPath(RootFolder, "parameters.txt");
inline const boost::filesystem::path ErrorLogFile = AppendToPath(RootFolder, "errorLog.txt");
inline const boost::filesystem::path ReadmeFile = AppendToPath(RootFolder, "README.txt");
inline const std::string MapPathKey = "MapPath";
inline const std::string ParameterSeparator = "=";
inline const std::string MapPathPattern = "(" + MapPathKey + ")" + ParameterSeparator + "(.*)";
inline const std::string CsvSeparator = ",";
