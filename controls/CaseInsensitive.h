// Text matching without regard to letter case, for control IDs, profile names and command-line words.
#pragma once

#include <string_view>

/// True when `a` and `b` have the same length and their characters are equal after std::tolower.
bool equalsIgnoringCase(std::string_view a, std::string_view b);
