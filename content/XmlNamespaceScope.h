#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kb {

// Resolves the prefixed names of an XML document read without namespace processing into
// "URI<separator>local" (or "local" alone when there is no namespace), as a namespace-aware
// parser reports them. Unlike one, it does not refuse a prefix the document forgot to declare:
// podcast feeds often use itunes:, podcast: or media: without a declaration, and feed readers
// take them. Such a prefix reads as its usual namespace, any other as one of its own.
class XmlNamespaceScope {
public:
    explicit XmlNamespaceScope(char separator)
        : m_separator(separator) {}

    // At each start tag, with expat's attribute list (name, value, ..., nullptr): takes the
    // namespace declarations in, and returns the element's resolved name. resolvedAttributes()
    // then lists the other attributes with their names resolved.
    const std::string& startElement(std::string_view qualifiedName, const char** attributes);
    const char** resolvedAttributes() { return m_attributePointers.data(); }
    // At each end tag: the element's resolved name, then its declarations go out of scope.
    const std::string& endElement(std::string_view qualifiedName);

    // The namespace a well-known prefix stands for when a feed does not declare it, or "".
    static std::string_view usualNamespace(std::string_view prefix);

private:
    struct Binding {
        std::string prefix; // "" for the default namespace
        std::string uri;
        int depth = 0;
    };

    void resolve(std::string_view qualifiedName, bool isAttribute, std::string& out) const;

    char m_separator;
    int m_depth = 0;
    std::vector<Binding> m_bindings;
    std::string m_elementName;
    std::vector<std::string> m_attributeNames;
    std::vector<const char*> m_attributePointers;
};

} // namespace kb
