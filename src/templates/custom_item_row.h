#pragma once

#include <map>
#include <string>

// One data row of a csv file: column name to field text. std::string orders
// its keys by unsigned byte value, a prefix before the longer key.
using CustomItemRow = std::map<std::string, std::string>;
