// The stream failure's out-of-line members (its type information lives here).
#include "util/serialize.h"

stream_failure::stream_failure(const std::string& text) : std::ios_base::failure(text), strWhat(text) {}

stream_failure::~stream_failure() = default;

const char* stream_failure::what() const noexcept
{
    return strWhat.c_str();
}
