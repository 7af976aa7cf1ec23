/*
 * Reports the program's version as a fixed dotted text.
 */
#include "common/conster.h"

namespace kb {

std::string Tconster::APPVER() const {
    return "0.1.0.0";
}

} // namespace kb
