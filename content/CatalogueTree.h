#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kb {

// What a node is; the values are the record kinds of the catalogue's lines.
enum class CatalogueNodeKind : std::uint8_t { Category = 0, SubCategory = 1, Article = 2 };

// The catalogue as one compact value: nodes in file order, their texts in one buffer, their
// children in one array. Built on a worker thread with add() and finish(), then only read, so
// the window can show it without copying it into widgets.
class CatalogueTree {
public:
    // More nodes than this are refused: a catalogue that long is no use to anyone scrolling it,
    // and every node costs memory for as long as the program runs.
    static constexpr int kMaxNodes = 100000;
    static constexpr int kTopLevel = -1;

    // Adds a node under parent (kTopLevel or a node added before) and returns it. The data text
    // is kept for articles only ("id|extra"). Not past kMaxNodes: see full().
    int add(int parent, CatalogueNodeKind kind, std::string_view caption, std::string_view dataText);
    bool full() const { return size() >= kMaxNodes; }
    // Lays out the children and the look-up tables; call once, after the last add().
    void finish();

    int size() const { return static_cast<int>(m_nodes.size()); }
    // node may be kTopLevel.
    int childCount(int node) const;
    int child(int node, int row) const;
    int parent(int node) const { return m_nodes[std::size_t(node)].parent; }
    // Where node is among its parent's children.
    int row(int node) const { return m_nodes[std::size_t(node)].row; }
    CatalogueNodeKind kind(int node) const { return m_nodes[std::size_t(node)].kind; }
    std::string_view caption(int node) const;
    // "id|extra" for an article, "" for a branch.
    std::string_view dataText(int node) const;

    // The first article in file order with this data text.
    std::optional<int> findArticle(std::string_view dataText) const;
    // The node that sits where `node` sits in `other`: the same kinds, captions and data texts
    // on the way down from the top level. The first in file order when several do.
    std::optional<int> samePlace(const CatalogueTree& other, int node) const;

private:
    struct Node {
        std::uint32_t textStart;
        std::uint32_t captionBytes;
        std::uint32_t dataBytes;
        std::int32_t parent;
        std::int32_t row;
        CatalogueNodeKind kind;
    };
    // A slot in m_childStart: 0 for the top level, node + 1 for a node.
    static std::size_t slotOf(int node) { return std::size_t(node + 1); }
    bool samePath(int node, const CatalogueTree& other, int otherNode) const;

    std::vector<Node> m_nodes;
    std::string m_text;
    // Child counts while building; after finish() where each slot's children start in m_children.
    std::vector<std::int32_t> m_childStart{0, 0};
    std::vector<std::int32_t> m_children;
    // Each node's place, hashed from its parent's; m_byPlace holds the nodes sorted by it.
    std::vector<std::uint64_t> m_placeHash;
    std::vector<std::int32_t> m_byPlace;
    // Articles sorted by data text, for finding the one the learner had open.
    std::vector<std::int32_t> m_articlesByData;
};

} // namespace kb
