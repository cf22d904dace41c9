#include "support/log.h"
#include "templates/item_data.h"

// Placeholder until the merge into the map lands; a run reaches it only with
// a target map, which the map manager does not load yet either.
bool CustomItem::AddToMap(MapManager*)
{
    LogError("ERROR: CustomItem::AddToMap: not built yet.");
    return false;
}
