#pragma once

#include <string>

namespace kb {

// The program's version. Every user creates one and asks it; it holds nothing.
class Tconster {
public:
    std::string APPVER() const;
};

} // namespace kb
