#pragma once

#include "content/CatalogueTree.h"

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace kb {

// A catalogue as read from the server's list.
struct Catalogue {
    CatalogueTree tree;
    // The version the first version record announces, when it is later than the program's.
    std::optional<std::string> newerVersion;
    // The list had more nodes than CatalogueTree::kMaxNodes; those past it were left out.
    bool cut = false;
    // Why reading ended at a damaged line, when it did.
    std::optional<std::string> damage;
};

// Reads the catalogue from its list, walking the lines as they are. A line that cannot be read
// ends the reading; what came before it stays. A stop request ends it too, with what was read.
//   -1|version                     version record (only the first one counts)
//    0|int|caption                 category
//    1|int|-|caption               sub-category of the last category
//    2|id|-|caption|extra          article of the last sub-category (data text: id|extra)
// Other kinds are skipped. A sub-category before any category, or an article before any
// sub-category, goes to the top level; a new category does not end the last sub-category.
Catalogue readCatalogue(std::string_view text, std::string_view appVersion, std::stop_token stop = {});

} // namespace kb
