#pragma once

#include <memory>

// The library is built with DTD support, which brings the bounds on entity expansion; its header
// declares them only when told so.
#ifndef XML_DTD
#define XML_DTD
#endif
#include <expat.h>

namespace kb {

using XmlParser = std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)>;

// An expat parser, without namespace processing, for XML from outside (feeds, subscription
// lists): nothing is ever loaded from outside (no external DTD or entities), entity expansion
// is bounded, and an undeclared HTML entity ("&nbsp;") is reported to the skipped-entity
// handler instead of ending the document. encoding overrides the document's own when given.
// Null when this expat cannot set those bounds; throws std::bad_alloc.
XmlParser boundedXmlParser(const XML_Char* encoding);

} // namespace kb
