#pragma once

#include <string>
#include <vector>

namespace kb {

// Receives the catalogue tree node by node, in file order.
class CatalogueSink {
public:
    static constexpr int kTopLevel = -1;

    virtual ~CatalogueSink() = default;
    // Adds a node under `parent` (kTopLevel for the top level) and returns its handle.
    virtual int addNode(int parent, const std::string& caption, const std::string& data) = 0;
    // The catalogue's version record announces a later version than the program's own.
    virtual void newerVersionAnnounced(const std::string& latestVersion) = 0;
};

// Builds the catalogue tree from its lines. A line that cannot be read ends the reading with
// an Error; what was added before it stays added.
//   -1|version                     version record (only the first one counts)
//    0|int|caption                 category (data text: field 0 as written)
//    1|int|-|caption               sub-category of the last category
//    2|id|-|caption|extra          article of the last sub-category (data text: id|extra)
// Other kinds are skipped. A sub-category before any category, or an article before any
// sub-category, goes to the top level; a new category does not end the last sub-category.
void readCatalogue(const std::vector<std::string>& lines, const std::string& appVersion, CatalogueSink& sink);

} // namespace kb
