#include "content/BoundedXmlParser.h"

#include <new>

namespace kb {

namespace {

// Entities may make a document at most this many times longer than its bytes once they have
// added kEntityAllowanceBytes: real feeds declare none, a billion laughs is stopped early.
constexpr float kMaxEntityAmplification = 3.0F;
constexpr unsigned long long kEntityAllowanceBytes = 1024 * 1024;

} // namespace

XmlParser boundedXmlParser(const XML_Char* encoding) {
    XmlParser parser(XML_ParserCreate(encoding), &XML_ParserFree);
    if (!parser)
        throw std::bad_alloc();
    // No handler is set for external entities, so they read as nothing. The foreign DTD makes
    // expat treat the document as having an external subset it did not read, so an undeclared
    // entity is skipped rather than fatal.
    const bool bounded =
        XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER) != 0 &&
        XML_UseForeignDTD(parser.get(), XML_TRUE) == XML_ERROR_NONE &&
        XML_SetBillionLaughsAttackProtectionMaximumAmplification(parser.get(), kMaxEntityAmplification) &&
        XML_SetBillionLaughsAttackProtectionActivationThreshold(parser.get(), kEntityAllowanceBytes);
    if (!bounded)
        parser.reset();
    return parser;
}

} // namespace kb
