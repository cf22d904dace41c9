#include "map/catalog_index.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <string_view>

#include <boost/functional/hash.hpp>

#include "map/node_matcher.h"
#include "support/throwing_xml_edits.h"

namespace {

// Different seeds keep a name-only key apart from the keys of attributes.
const std::size_t NameKeySeed = 0x6e616d65;
const std::size_t AttributeKeySeed = 0x61747472;

std::size_t TextHash(std::string_view text)
{
    return std::hash<std::string_view>()(text);
}

// The key under which a step on the bare name finds every object of that name.
std::size_t NameKey(std::string_view elementName)
{
    std::size_t seed = NameKeySeed;
    boost::hash_combine(seed, TextHash(elementName));
    return seed;
}

// The key under which a step on (name, value) finds every object of that
// element name carrying some attribute of that name with that value.
std::size_t AttributeKey(std::string_view elementName, std::string_view name, std::string_view value)
{
    std::size_t seed = AttributeKeySeed;
    boost::hash_combine(seed, TextHash(elementName));
    boost::hash_combine(seed, TextHash(name));
    boost::hash_combine(seed, TextHash(value));
    return seed;
}

// Every key the object can be found by, each once: an attribute that stands
// twice with one value is one key.
std::vector<std::size_t> KeysOf(pugi::xml_node object)
{
    std::vector<std::size_t> keys{NameKey(object.name())};
    for (pugi::xml_attribute attribute : object.attributes()) {
        keys.push_back(AttributeKey(object.name(), attribute.name(), attribute.value()));
    }
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    return keys;
}

// Only elements are candidates; text and other children never match.
bool IsCandidate(pugi::xml_node node)
{
    return node.type() == pugi::node_element;
}

}  // namespace

CatalogIndex::CatalogIndex(pugi::xml_node catalog) : catalog_(catalog) {}

pugi::xml_node CatalogIndex::Find(pugi::xml_node generated)
{
    const XPathStep step = BuildXPathStep(generated);
    if (step.elementName.empty()) {
        return pugi::xml_node();
    }
    if (!built_) {
        Build();
    }
    // Every object that matches carries each key of the step, so the
    // shortest list of candidates holds them all.
    std::vector<std::size_t> keys;
    if (step.attributes.empty()) {
        keys.push_back(NameKey(step.elementName));
    }
    for (const auto& attribute : step.attributes) {
        keys.push_back(AttributeKey(step.elementName, attribute.first, attribute.second));
    }
    Candidates* fewest = nullptr;
    for (const std::size_t key : keys) {
        const auto found = candidates_.find(key);
        if (found == candidates_.end()) {
            return pugi::xml_node();
        }
        Candidates& candidates = found->second;
        if (!fewest || candidates.entries.size() - candidates.left < fewest->entries.size() - fewest->left) {
            fewest = &candidates;
        }
    }
    std::vector<Entry>& entries = fewest->entries;
    while (!entries[fewest->firstLive].object) {
        ++fewest->firstLive;
    }
    for (std::size_t position = fewest->firstLive; position < entries.size(); ++position) {
        const pugi::xml_node object = entries[position].object;
        if (object && MatchesStep(object, step)) {
            return object;
        }
    }
    return pugi::xml_node();
}

pugi::xml_node CatalogIndex::AppendCopy(pugi::xml_node original)
{
    try {
        const pugi::xml_node copy = AppendCompleteCopy(catalog_, original);
        // Unbuilt, the index will find the copy in the document when it is made.
        if (built_ && IsCandidate(copy)) {
            Add(copy, nextNumber_++);
        }
        return copy;
    } catch (...) {
        Invalidate();
        throw;
    }
}

pugi::xml_node CatalogIndex::Replace(pugi::xml_node object, pugi::xml_node replacement)
{
    try {
        if (!built_) {
            Build();
        }
        // pugixml reuses a removed node's memory, so the object leaves the
        // index before it leaves the document.
        Remove(object);
        catalog_.remove_child(object);
    } catch (...) {
        Invalidate();
        throw;
    }
    return AppendCopy(replacement);
}

void CatalogIndex::ReplaceAttributes(pugi::xml_node object, pugi::xml_node source)
{
    try {
        if (!built_) {
            Build();
        }
        // Every element child of the catalog has a number once the index is
        // built; any other node is no candidate and needs no entries.
        const auto found = numbers_.find(object.internal_object());
        if (found == numbers_.end()) {
            ReplaceAttributesWithCopies(object, source);
            return;
        }
        const std::uint64_t number = found->second;
        const std::vector<std::size_t> before = KeysOf(object);
        ReplaceAttributesWithCopies(object, source);
        const std::vector<std::size_t> after = KeysOf(object);
        // Keys that the object keeps keep their entries: the object's number
        // and node stay the same.
        std::vector<std::size_t> changed;
        std::set_difference(before.begin(), before.end(), after.begin(), after.end(), std::back_inserter(changed));
        for (const std::size_t key : changed) {
            RemoveKey(key, number);
        }
        changed.clear();
        std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(changed));
        for (const std::size_t key : changed) {
            AddKey(key, object, number);
        }
    } catch (...) {
        Invalidate();
        throw;
    }
}

void CatalogIndex::Build()
{
    try {
        for (pugi::xml_node child : catalog_.children()) {
            if (IsCandidate(child)) {
                Add(child, nextNumber_++);
            }
        }
        built_ = true;
    } catch (...) {
        Invalidate();
        throw;
    }
}

void CatalogIndex::Invalidate() noexcept
{
    candidates_.clear();
    numbers_.clear();
    nextNumber_ = 0;
    built_ = false;
}

void CatalogIndex::Add(pugi::xml_node object, std::uint64_t number)
{
    numbers_.emplace(object.internal_object(), number);
    for (const std::size_t key : KeysOf(object)) {
        AddKey(key, object, number);
    }
}

void CatalogIndex::Remove(pugi::xml_node object)
{
    const auto found = numbers_.find(object.internal_object());
    if (found == numbers_.end()) {
        return;
    }
    const std::uint64_t number = found->second;
    for (const std::size_t key : KeysOf(object)) {
        RemoveKey(key, number);
    }
    numbers_.erase(found);
}

bool CatalogIndex::NumberBefore(const Entry& entry, std::uint64_t number)
{
    return entry.number < number;
}

void CatalogIndex::AddKey(std::size_t key, pugi::xml_node object, std::uint64_t number)
{
    Candidates& candidates = candidates_[key];
    std::vector<Entry>& entries = candidates.entries;
    if (entries.empty() || entries.back().number < number) {
        entries.push_back(Entry{number, object});
        return;
    }
    // Only an object whose attributes were replaced comes back with an older
    // number than the key's last object; when it had left this key before,
    // its marked entry is taken again, so that a number stands once a list.
    const auto place = std::lower_bound(entries.begin(), entries.end(), number, NumberBefore);
    const std::size_t position = static_cast<std::size_t>(place - entries.begin());
    if (place != entries.end() && place->number == number) {
        place->object = object;
        --candidates.left;
    } else {
        entries.insert(place, Entry{number, object});
    }
    candidates.firstLive = std::min(candidates.firstLive, position);
}

void CatalogIndex::RemoveKey(std::size_t key, std::uint64_t number)
{
    const auto found = candidates_.find(key);
    Candidates& candidates = found->second;
    std::vector<Entry>& entries = candidates.entries;
    const auto entry = std::lower_bound(entries.begin(), entries.end(), number, NumberBefore);
    // Leaving marks the entry rather than erasing it, so that removing from a
    // long list costs no shift; the list is compacted once half has left.
    entry->object = pugi::xml_node();
    ++candidates.left;
    if (candidates.left == entries.size()) {
        candidates_.erase(found);
        return;
    }
    if (2 * candidates.left > entries.size()) {
        entries.erase(std::remove_if(entries.begin(), entries.end(), [](const Entry& each) { return !each.object; }),
                      entries.end());
        candidates.firstLive = 0;
        candidates.left = 0;
    }
}
