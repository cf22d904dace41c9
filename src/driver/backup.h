#pragma once

#include <boost/filesystem/path.hpp>

// Copies the map folder into "Backup Files", replacing an earlier copy.
bool BackupMap(const boost::filesystem::path& mapPath);
