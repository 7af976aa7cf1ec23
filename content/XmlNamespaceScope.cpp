/*
 * Turns the qualified names that expat reports without namespace processing into "URI", separator,
 * local name, using a stack of prefix bindings tagged with the element depth that declared them.
 * startElement raises the depth and pushes that element's xmlns declarations before resolving
 * anything, so they apply to the element itself. It then rebuilds a null-terminated name/value
 * list of the remaining attributes. endElement resolves the name and then pops that depth's
 * bindings, so start and end calls must be paired in document order.
 */
#include "content/XmlNamespaceScope.h"

#include <array>
#include <optional>
#include <utility>

namespace kb {

namespace {

constexpr std::string_view kXmlPrefix = "xml";
constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";
constexpr std::string_view kDeclaration = "xmlns";
// An undeclared prefix nobody agrees on stands for a namespace of its own, which no reader
// of this program knows: its elements are passed over, the feed is still read.
constexpr std::string_view kUndeclaredNamespace = "urn:x-undeclared-prefix:";

constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kUsualNamespaces = {{
    {"itunes", "http://www.itunes.com/dtds/podcast-1.0.dtd"},
    {"podcast", "https://podcastindex.org/namespace/1.0"},
    {"media", "http://search.yahoo.com/mrss/"},
    {"content", "http://purl.org/rss/1.0/modules/content/"},
    {"atom", "http://www.w3.org/2005/Atom"},
    {"googleplay", "http://www.google.com/schemas/play-podcasts/1.0"},
    {"dc", "http://purl.org/dc/elements/1.1/"},
}};

// The prefix an attribute declares ("" for the default namespace), or none when it declares
// nothing.
std::optional<std::string_view> declaredPrefix(std::string_view attribute) {
    // A bare "xmlns" binds the default namespace; the empty but engaged result tells it apart from
    // "not a declaration".
    if (attribute == kDeclaration)
        return std::string_view();
    // At least one character must follow the colon, so "xmlns:" alone stays an ordinary attribute;
    // "xmlns:media" yields "media".
    if (attribute.size() > kDeclaration.size() + 1 && attribute.starts_with(kDeclaration) &&
        attribute[kDeclaration.size()] == ':')
        return attribute.substr(kDeclaration.size() + 1);
    return std::nullopt;
}

} // namespace

std::string_view XmlNamespaceScope::usualNamespace(std::string_view prefix) {
    for (const auto& [known, uri] : kUsualNamespaces) {
        if (known == prefix)
            return uri;
    }
    return {};
}

const std::string& XmlNamespaceScope::startElement(std::string_view qualifiedName, const char** attributes) {
    ++m_depth;
    std::size_t kept = 0;
    // The first pass counts the attributes that stay, so the name strings are sized once; growing
    // them later could move the strings that the c_str() pointers below point into.
    for (std::size_t i = 0; attributes[i] != nullptr; i += 2) {
        if (const auto prefix = declaredPrefix(attributes[i]))
            m_bindings.push_back({std::string(*prefix), attributes[i + 1], m_depth});
        else
            ++kept;
    }
    m_attributeNames.resize(kept);
    // Two slots per attribute plus a closing nullptr, like expat's own list: three kept attributes
    // take seven slots.
    m_attributePointers.assign(2 * kept + 1, nullptr);
    std::size_t next = 0;
    for (std::size_t i = 0; attributes[i] != nullptr; i += 2) {
        if (declaredPrefix(attributes[i]))
            continue;
        resolve(attributes[i], true, m_attributeNames[next]);
        m_attributePointers[2 * next] = m_attributeNames[next].c_str();
        m_attributePointers[2 * next + 1] = attributes[i + 1];
        ++next;
    }
    resolve(qualifiedName, false, m_elementName);
    return m_elementName;
}

const std::string& XmlNamespaceScope::endElement(std::string_view qualifiedName) {
    // Resolved before the pop, so the element's own declarations still name its end tag.
    resolve(qualifiedName, false, m_elementName);
    // Bindings are pushed only at the current depth and removed at each end tag, so all bindings
    // at this depth are on top.
    while (!m_bindings.empty() && m_bindings.back().depth == m_depth)
        m_bindings.pop_back();
    --m_depth;
    return m_elementName;
}

void XmlNamespaceScope::resolve(std::string_view qualifiedName, bool isAttribute, std::string& out) const {
    const std::size_t colon = qualifiedName.find(':');
    const std::string_view prefix =
        colon == std::string_view::npos ? std::string_view() : qualifiedName.substr(0, colon);
    const std::string_view local =
        colon == std::string_view::npos ? qualifiedName : qualifiedName.substr(colon + 1);
    out.clear();
    // Attributes without a prefix are in no namespace, whatever the default is.
    if (prefix.empty() && isAttribute) {
        out = local;
        return;
    }
    std::string_view uri;
    bool bound = false;
    // Newest first, so an inner redeclaration of a prefix shadows the outer one.
    for (auto it = m_bindings.rbegin(); it != m_bindings.rend(); ++it) {
        if (it->prefix == prefix) {
            uri = it->uri;
            bound = true;
            break;
        }
    }
    if (!bound && !prefix.empty()) {
        uri = prefix == kXmlPrefix ? kXmlNamespace : usualNamespace(prefix);
        if (uri.empty()) {
            out = kUndeclaredNamespace;
            out += prefix;
        }
    }
    // An empty uri, such as one bound by xmlns="" or an unprefixed name with no default, gives the
    // local name alone with no separator.
    if (out.empty())
        out = uri;
    if (!out.empty())
        out += m_separator;
    out += local;
}

} // namespace kb
