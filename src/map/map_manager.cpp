#include "map/map_manager.h"

#include "support/log.h"

MapManager::MapManager() = default;

bool MapManager::Create(const boost::filesystem::path& mapFolder)
{
    LogError("ERROR: MapManager::Create: not built yet (" + mapFolder.string() + ").");
    return false;
}

bool MapManager::Save()
{
    LogError("ERROR: MapManager::Save: not built yet.");
    return false;
}
