/*
 * Stores a catalogue as flat arrays: add appends each node, packs its caption and data text into
 * one string and counts it under its parent. finish, called once after the last add, turns those
 * counts into ranges of one child list and builds two sorted indexes. child and childCount read
 * the ranges, findArticle searches articles by data text, and samePlace finds the node at the same
 * path in another tree through a hash of each node's path.
 */
#include "content/CatalogueTree.h"

#include <algorithm>
#include <numeric>

namespace kb {

namespace {

// The 64-bit FNV-1a offset basis and prime.
constexpr std::uint64_t kFnvOffset = 14695981039346656037ull;
constexpr std::uint64_t kFnvPrime = 1099511628211ull;

std::uint64_t mixByte(std::uint64_t hash, unsigned char byte) {
    return (hash ^ byte) * kFnvPrime;
}

// The length goes in before the bytes, so that no two caption and data pairs run together alike.
std::uint64_t mixText(std::uint64_t hash, std::string_view text) {
    // All sizeof(size_t) bytes of the length go in, low byte first; without them, caption "ab"
    // with data "c" and caption "a" with data "bc" would hash alike.
    for (std::size_t length = text.size(), i = 0; i < sizeof length; ++i, length >>= 8)
        hash = mixByte(hash, static_cast<unsigned char>(length));
    for (const char c : text)
        hash = mixByte(hash, static_cast<unsigned char>(c));
    return hash;
}

} // namespace

int CatalogueTree::add(int parent, CatalogueNodeKind kind, std::string_view caption,
                       std::string_view dataText) {
    const int node = size();
    if (kind != CatalogueNodeKind::Article)
        dataText = {};
    // The parent's counter goes up by one and its old value becomes the new node's row among the
    // parent's children; the pushed 0 is the new node's own counter.
    const std::int32_t row = m_childStart[slotOf(parent) + 1]++;
    m_childStart.push_back(0);
    m_nodes.push_back({static_cast<std::uint32_t>(m_text.size()), static_cast<std::uint32_t>(caption.size()),
                       static_cast<std::uint32_t>(dataText.size()), parent, row, kind});
    m_text += caption;
    m_text += dataText;
    // Each hash starts from the parent's, so it covers the kind, caption and data of the node and
    // of every node above it.
    const std::uint64_t above = parent == kTopLevel ? kFnvOffset : m_placeHash[std::size_t(parent)];
    m_placeHash.push_back(
        mixText(mixText(mixByte(above, static_cast<unsigned char>(kind)), caption), dataText));
    return node;
}

void CatalogueTree::finish() {
    // What the vectors grew by while the list was read is given back: the tree stays for long.
    m_nodes.shrink_to_fit();
    m_text.shrink_to_fit();
    m_childStart.shrink_to_fit();
    m_placeHash.shrink_to_fit();
    // Counts become starts: slot s's children are m_children[m_childStart[s] .. m_childStart[s + 1]).
    std::partial_sum(m_childStart.begin(), m_childStart.end(), m_childStart.begin());
    m_children.assign(m_nodes.size(), 0);
    for (int node = 0; node < size(); ++node) {
        const Node& n = m_nodes[std::size_t(node)];
        m_children[std::size_t(m_childStart[slotOf(n.parent)] + n.row)] = node;
    }
    m_byPlace.resize(m_nodes.size());
    std::iota(m_byPlace.begin(), m_byPlace.end(), 0);
    // The sort is stable, so nodes with equal hashes stay in node order.
    std::stable_sort(m_byPlace.begin(), m_byPlace.end(), [this](std::int32_t a, std::int32_t b) {
        return m_placeHash[std::size_t(a)] < m_placeHash[std::size_t(b)];
    });
    for (int node = 0; node < size(); ++node)
        if (kind(node) == CatalogueNodeKind::Article)
            m_articlesByData.push_back(node);
    // Articles with the same data text stay in node order, so findArticle returns the earliest.
    std::stable_sort(m_articlesByData.begin(), m_articlesByData.end(),
                     [this](std::int32_t a, std::int32_t b) { return dataText(a) < dataText(b); });
}

int CatalogueTree::childCount(int node) const {
    return m_childStart[slotOf(node) + 1] - m_childStart[slotOf(node)];
}

int CatalogueTree::child(int node, int row) const {
    return m_children[std::size_t(m_childStart[slotOf(node)] + row)];
}

std::string_view CatalogueTree::caption(int node) const {
    const Node& n = m_nodes[std::size_t(node)];
    return std::string_view(m_text).substr(n.textStart, n.captionBytes);
}

std::string_view CatalogueTree::dataText(int node) const {
    const Node& n = m_nodes[std::size_t(node)];
    return std::string_view(m_text).substr(n.textStart + n.captionBytes, n.dataBytes);
}

std::optional<int> CatalogueTree::findArticle(std::string_view text) const {
    const auto found =
        std::lower_bound(m_articlesByData.begin(), m_articlesByData.end(), text,
                         [this](std::int32_t node, std::string_view t) { return dataText(node) < t; });
    // lower_bound gives the first text not below the one sought; only an exact match counts.
    if (found == m_articlesByData.end() || dataText(*found) != text)
        return std::nullopt;
    return *found;
}

std::optional<int> CatalogueTree::samePlace(const CatalogueTree& other, int node) const {
    const std::uint64_t hash = other.m_placeHash[std::size_t(node)];
    const auto byHash = [this](std::int32_t n, std::uint64_t h) { return m_placeHash[std::size_t(n)] < h; };
    for (auto it = std::lower_bound(m_byPlace.begin(), m_byPlace.end(), hash, byHash);
         it != m_byPlace.end() && m_placeHash[std::size_t(*it)] == hash; ++it) {
        // Equal hashes may still belong to different paths, so each candidate is checked node by
        // node.
        if (samePath(*it, other, node))
            return *it;
    }
    return std::nullopt;
}

bool CatalogueTree::samePath(int node, const CatalogueTree& other, int otherNode) const {
    for (;;) {
        if (kind(node) != other.kind(otherNode) || caption(node) != other.caption(otherNode) ||
            dataText(node) != other.dataText(otherNode))
            return false;
        node = parent(node);
        otherNode = other.parent(otherNode);
        // The two walks reach the top together only when both paths are equally deep.
        if (node == kTopLevel || otherNode == kTopLevel)
            return node == otherNode;
    }
}

} // namespace kb
