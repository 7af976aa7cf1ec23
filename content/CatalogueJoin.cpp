/*
 * Builds one tree from several sources' catalogues by copying each source's nodes, in order, under
 * a new category node for the source, or straight to the top level when there is only one source.
 * Copying stops at the first node that no longer fits, and the result is marked cut.
 */
#include "content/CatalogueJoin.h"

#include "content/ArticleRef.h"

namespace kb {

Catalogue joinCatalogues(const std::vector<CatalogueBranch>& branches) {
    Catalogue joined;
    CatalogueTree& tree = joined.tree;
    const bool ownBranches = branches.size() > 1;
    for (const CatalogueBranch& branch : branches) {
        if (tree.full()) {
            joined.cut = true;
            break;
        }
        const int top =
            ownBranches ? tree.add(CatalogueTree::kTopLevel, CatalogueNodeKind::Category, branch.caption, {})
                        : CatalogueTree::kTopLevel;
        // A branch without a catalogue still gets its caption node when branches have nodes of
        // their own.
        if (!branch.catalogue)
            continue;
        const CatalogueTree& from = branch.catalogue->tree;
        joined.cut = joined.cut || branch.catalogue->cut;
        // The newer version comes from the first branch that announces one.
        if (!joined.newerVersion)
            joined.newerVersion = branch.catalogue->newerVersion;
        // Nodes come in file order, each after its parent: one pass maps them all.
        std::vector<int> placed(std::size_t(from.size()), CatalogueTree::kTopLevel);
        // placed maps each source node to its copy; a parent's entry is already filled because the
        // parent came earlier.
        for (int node = 0; node < from.size(); ++node) {
            if (tree.full()) {
                joined.cut = true;
                break;
            }
            const int parent = from.parent(node);
            const int under = parent == CatalogueTree::kTopLevel ? top : placed[std::size_t(parent)];
            std::string data(from.dataText(node));
            // Only articles carry data text, since add drops it for other kinds, so only their
            // texts get the source key.
            if (!data.empty() && !branch.sourceKey.empty())
                if (auto article = ArticleRef::parse(data)) {
                    article->source = branch.sourceKey;
                    data = article->text();
                }
            placed[std::size_t(node)] = tree.add(under, from.kind(node), from.caption(node), data);
        }
    }
    tree.finish();
    return joined;
}

} // namespace kb
