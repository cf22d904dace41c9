/*
 * Walks the tree in document order without recursion, keeping the current level in one counter and
 * the highest level reached in another.
 */
#include "templates/nesting_depth.h"

std::size_t NestingDepth(pugi::xml_node root)
{
    std::size_t deepest = 0;
    std::size_t depth = 0;
    pugi::xml_node node = root.first_child();
    while (node) {
        ++depth;
        if (depth > deepest) {
            deepest = depth;
        }
        if (node.first_child()) {
            node = node.first_child();
            continue;
        }
        while (depth > 0 && !node.next_sibling()) {
            node = node.parent();
            --depth;
        }
        if (depth == 0) {
            break;
        }
        node = node.next_sibling();
        // The sibling shares this level; the next pass adds it back.
        --depth;
    }
    return deepest;
}
