/*
 * Judges the locale by the text of its environment variables alone, without asking the C library.
 */
#include "platform/character_set.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>

namespace zorbix {

bool CharacterSetIsUtf8() {
    static const bool utf8 = [] {
        for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
            const char* value = std::getenv(name);
            if (value != nullptr && *value != '\0') {
                std::string set(value);
                // Taken as unsigned char because tolower is undefined for negative values.
                std::transform(set.begin(), set.end(), set.begin(),
                               [](unsigned char c) { return std::tolower(c); });
                // Returns either way: LC_ALL=C gives false even when LANG is en_US.UTF-8.
                return set.find("utf-8") != std::string::npos ||
                       set.find("utf8") != std::string::npos;
            }
        }
        return false;
    }();
    return utf8;
}

} // namespace zorbix
