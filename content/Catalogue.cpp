#include "content/Catalogue.h"

#include "common/Error.h"
#include "common/VersionNumber.h"
#include "content/ArticleRef.h"
#include "content/FieldList.h"
#include "content/TextLines.h"

namespace kb {

namespace {
enum RecordKind { kVersion = -1, kCategory = 0, kSubCategory = 1, kArticle = 2 };
}

Catalogue readCatalogue(std::string_view text, std::string_view appVersion, std::stop_token stop) {
    Catalogue catalogue;
    CatalogueTree& tree = catalogue.tree;
    int category = CatalogueTree::kTopLevel;
    int subCategory = CatalogueTree::kTopLevel;
    bool versionSeen = false;
    FieldList f;
    // Whether there is room for one more node; the first refused one ends the reading.
    const auto room = [&] {
        catalogue.cut = tree.full();
        return !catalogue.cut;
    };
    try {
        forEachLine(text, [&](std::string_view line) {
            if (stop.stop_requested())
                return false;
            f.split(line, '|', SplitMode::Strict);
            switch (f.intAt(0)) {
            case kVersion:
                // A catalogue that repeats the record must not start the updater twice.
                if (!versionSeen && isNewerVersion(f.at(1), appVersion))
                    catalogue.newerVersion = f.at(1);
                versionSeen = true;
                break;
            case kCategory:
                if (!room())
                    return false;
                category = tree.add(CatalogueTree::kTopLevel, CatalogueNodeKind::Category, f.at(2), {});
                // Field 1 must be a number although nothing uses it; the node is already there.
                f.intAt(1);
                break;
            case kSubCategory:
                if (!room())
                    return false;
                subCategory = tree.add(category, CatalogueNodeKind::SubCategory, f.at(3), {});
                f.intAt(1);
                break;
            case kArticle:
                if (!room())
                    return false;
                tree.add(subCategory, CatalogueNodeKind::Article, f.at(3),
                         ArticleRef{f.at(1), f.at(4), {}}.text());
                break;
            default:
                break;
            }
            return true;
        });
    } catch (const Error& e) {
        catalogue.damage = e.what();
    }
    tree.finish();
    return catalogue;
}

} // namespace kb
