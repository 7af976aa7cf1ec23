#pragma once

#include "content/Catalogue.h"

#include <memory>
#include <string>
#include <vector>

namespace kb {

// One course source's catalogue, as a branch of the tree the window shows.
struct CatalogueBranch {
    // The branch's caption: the source's name.
    std::string caption;
    // Put before the data text of each of its articles (see ArticleRef::source); "" for the
    // content server given at start, whose articles keep the data texts the server sends.
    std::string sourceKey;
    std::shared_ptr<const Catalogue> catalogue;
};

// The catalogues of several sources as one: each source a top-level branch under its caption,
// its nodes below in their order. A single source is shown as it is, without a branch of its
// own. Past CatalogueTree::kMaxNodes the rest is left out and the result says it was cut.
Catalogue joinCatalogues(const std::vector<CatalogueBranch>& branches);

} // namespace kb
