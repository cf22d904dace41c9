/*
 * Holds the constructors of the item classes and the deep copy of an item's data, which gives the
 * copy a document of its own for each catalog file.
 */
#include "templates/item_data.h"

#include "support/throwing_xml_edits.h"

namespace {

// Sizes the hash maps as every item and template starts them.
template <typename Map>
void StartEmpty(Map& map)
{
    // With at least 11 buckets and a load factor of 1, about eleven entries fit before the map has
    // to grow.
    map.max_load_factor(1.0f);
    map.rehash(11);
}

}  // namespace

ItemData::ItemData()
{
    StartEmpty(variables);
    StartEmpty(catalogDocuments);
}

void ItemData::DeepCopyFrom(const ItemData& source)
{
    name = source.name;
    variables = source.variables;
    // Drops any documents already held, so that only the source's catalog files remain.
    catalogDocuments.clear();
    for (const auto& entry : source.catalogDocuments) {
        auto copy = std::make_unique<pugi::xml_document>();
        ResetToCompleteCopy(*copy, *entry.second);
        catalogDocuments.emplace(entry.first, std::move(copy));
    }
}

Template::Template() = default;

CustomItem::CustomItem() = default;
