#include "content/Catalogue.h"

#include "common/VersionNumber.h"
#include "content/FieldList.h"

namespace kb {

namespace {
enum RecordKind { kVersion = -1, kCategory = 0, kSubCategory = 1, kArticle = 2 };
}

void readCatalogue(const std::vector<std::string>& lines, const std::string& appVersion,
                   CatalogueSink& sink) {
    int category = CatalogueSink::kTopLevel;
    int subCategory = CatalogueSink::kTopLevel;
    bool versionSeen = false;
    for (const std::string& line : lines) {
        const FieldList f(line, '|', SplitMode::Strict);
        switch (f.intAt(0)) {
        case kVersion:
            // A catalogue that repeats the record must not start the updater twice.
            if (!versionSeen && isNewerVersion(f.at(1), appVersion))
                sink.newerVersionAnnounced(f.at(1));
            versionSeen = true;
            break;
        case kCategory:
            category = sink.addNode(CatalogueSink::kTopLevel, f.at(2), f.at(0));
            // Field 1 must be a number although nothing uses it; the node is already there.
            f.intAt(1);
            break;
        case kSubCategory:
            subCategory = sink.addNode(category, f.at(3), f.at(0));
            f.intAt(1);
            break;
        case kArticle:
            sink.addNode(subCategory, f.at(3), f.at(1) + "|" + f.at(4));
            break;
        default:
            break;
        }
    }
}

} // namespace kb
