#pragma once

#include <pugixml.hpp>

// Whether an object must already have a counterpart in the map; the value is
// the index of its word in ShouldAlreadyExistValues.
enum class ShouldAlreadyExist { Yes = 0, No = 1, Idc = 2 };

// What happens to a counterpart that exists; the value is the index of its
// word in WhatToDoIfExistsValues.
enum class WhatToDoIfExists { Modify = 0, Overwrite = 1, DoNothing = 2 };

// Read the object's keyword and remove it from the object; an absent keyword,
// an empty value or any other word gives No and DoNothing.
ShouldAlreadyExist ReadShouldAlreadyExist(pugi::xml_node object);
WhatToDoIfExists ReadWhatToDoIfExists(pugi::xml_node object);

// Merges the item node into the existing map node: the item's attributes
// replace the existing ones, children with a counterpart are merged into it,
// the others are appended. The item node is not changed.
void ModifyNode(pugi::xml_node existing, pugi::xml_node item);
