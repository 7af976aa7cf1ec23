// The catalogue reader fed arbitrary lists, and the path confinement fed the same lines as
// server-given paths.
#include "FuzzChecks.h"
#include "content/Catalogue.h"
#include "content/SafePath.h"
#include "content/TextCodec.h"
#include "content/TextLines.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

using namespace kb;
using kb::fuzz::expect;

namespace {

// The version passed to readCatalogue. A newerVersion the reader reports must differ from it.
constexpr const char* kAppVersion = "0.1.0.0";

// The tree read is a tree, and its look-ups find what it holds.
void checkTree(const CatalogueTree& tree, std::size_t lineCount) {
    expect(static_cast<std::size_t>(tree.size()) <= lineCount, "at most one node per line");
    expect(tree.size() <= CatalogueTree::kMaxNodes, "no more nodes than the cap");
    // Nodes are numbered 0 to size-1. Requiring parent < node means every parent is checked before
    // its children and no parent chain can loop.
    for (int node = 0; node < tree.size(); ++node) {
        const int parent = tree.parent(node);
        expect(parent < node, "parents come before their children", tree.caption(node));
        // The parent and row links must agree both ways: the parent's child at this node's row is
        // this node.
        expect(tree.child(parent, tree.row(node)) == node, "a node is its parent's child at its row",
               tree.caption(node));
        const bool article = tree.kind(node) == CatalogueNodeKind::Article;
        expect(article == !tree.dataText(node).empty(), "articles and only they have a data text",
               tree.dataText(node));
        if (article) {
            // Duplicate data texts are allowed, so findArticle may return an earlier node with the
            // same text. That is why the check is found <= node, not equality.
            const std::optional<int> found = tree.findArticle(tree.dataText(node));
            expect(found && *found <= node && tree.dataText(*found) == tree.dataText(node),
                   "an article is found by its data text", tree.dataText(node));
        }
        // samePlace, looked up in the same tree, must resolve to this node or to an earlier one
        // with the same caption.
        const std::optional<int> same = tree.samePlace(tree, node);
        expect(same && *same <= node && tree.caption(*same) == tree.caption(node),
               "a node is found at its own place", tree.caption(node));
    }
}

void checkConfinedPath(std::string_view relative) {
    // The folder is never touched on disk. lexically_relative and lexically_normal below compare
    // the paths only as text.
    static const std::filesystem::path folder = "/srv/kestrin-box";
    const std::optional<std::filesystem::path> joined = confinedPath(folder, relative);
    if (!joined)
        return;
    // A confined path is the folder plus the given segments, each a plain name: nothing
    // climbs out, nothing is absolute, nothing is lost or added.
    const std::filesystem::path rest = joined->lexically_relative(folder);
    expect(!rest.empty() && rest.is_relative(), "a confined path lies inside the folder", relative);
    std::string rejoined;
    for (const auto& part : rest) {
        const std::string name = part.string();
        expect(isPlainFileName(name), "every segment is a plain name", relative);
        expect(name != "." && name != "..", "no dot segments", relative);
        // The segments are rejoined with '/' and compared with the input. So "a/b" passes, but an
        // accepted "a//b" or "a/./b" would fail.
        rejoined += (rejoined.empty() ? "" : "/") + name;
    }
    expect(rejoined == relative, "the joined path is exactly the given one", relative);
    expect(joined->lexically_normal() == *joined, "a confined path needs no normalising", relative);
}

void checkPlainName(std::string_view name) {
    if (!isPlainFileName(name))
        return;
    // Any name that isPlainFileName accepts must also pass these checks. Rejected names are not
    // examined.
    expect(!name.empty() && name != "." && name != "..", "plain names are real names", name);
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        expect(c != '/' && c != '\\' && u >= 0x20 && u != 0x7F, "plain names hold no separators or controls",
               name);
    }
    // For a one-segment relative path, filename() equals the whole path only if there is no
    // separator in it.
    expect(std::filesystem::path(std::string(name)).filename() == std::string(name),
           "a plain name is one file name", name);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // The decoded text is split into lines. These give the bound on the tree size and the path
    // candidates checked below.
    const std::string text = decodeListBytes(bytes);
    const std::vector<std::string> lines = splitLines(text);
    const Catalogue catalogue = readCatalogue(text, kAppVersion);
    expect(catalogue.newerVersion != kAppVersion, "only another version is reported",
           catalogue.newerVersion.value_or(""));
    checkTree(catalogue.tree, lines.size());

    for (const auto& line : lines) {
        checkConfinedPath(line);
        checkPlainName(line);
    }
    // The undecoded input is also tried as a single path and as a single name.
    checkConfinedPath(bytes);
    checkPlainName(bytes);
    return 0;
}
