#pragma once

class MapManager;

// Turns every csv file of "Custom Items" into custom items; map is null when
// the run has no target map.
bool ReadAndCreateCustomItems(MapManager* map);
