#include "driver/parameters.h"

#include "support/constants.h"

const boost::regex mapPathRegex(MapPathPattern);

bool ReadArgs(boost::filesystem::path& mapPath)
{
    mapPath.clear();
    return true;
}
