#include "driver/batch.h"

#include "support/log.h"

bool ReadAndCreateCustomItems(MapManager*)
{
    LogError("ERROR: ReadAndCreateCustomItems: not built yet.");
    return false;
}
