#include "system/outside_text.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace zorbix {

std::size_t Utf8SequenceLength(std::string_view text) {
    auto byte = [&text](std::size_t index) { return static_cast<unsigned char>(text[index]); };
    if (text.empty()) {
        return 0;
    }
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;  // no overlong form
        high = lead == 0xED ? 0x9F : 0xBF; // no surrogate
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF; // nothing above U+10FFFF
    } else {
        return 0;
    }
    if (text.size() < length || byte(1) < low || byte(1) > high) {
        return 0;
    }
    for (std::size_t index = 2; index < length; ++index) {
        if (byte(index) < 0x80 || byte(index) > 0xBF) {
            return 0;
        }
    }
    return length;
}

bool LocaleIsUtf8() {
    static const bool utf8 = [] {
        for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
            const char* value = std::getenv(name);
            if (value != nullptr && *value != '\0') {
                std::string set(value);
                std::transform(set.begin(), set.end(), set.begin(),
                               [](unsigned char c) { return std::tolower(c); });
                return set.find("utf-8") != std::string::npos ||
                       set.find("utf8") != std::string::npos;
            }
        }
        return false;
    }();
    return utf8;
}

std::string CleanedText(std::string_view text) {
    const bool utf8 = LocaleIsUtf8();
    std::string cleaned;
    cleaned.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const auto code = static_cast<unsigned char>(text[at]);
        if (utf8 && code >= 0xC2) {
            if (const std::size_t length = Utf8SequenceLength(text.substr(at))) {
                // A control character written as UTF-8 is still a control character.
                const bool control =
                    EncodesC1Control(code, static_cast<unsigned char>(text[at + 1]));
                cleaned.append(control ? std::string_view("?") : text.substr(at, length));
                at += length;
                continue;
            }
        }
        const bool control =
            (code < 32 && code != '\t') || code == 127 || (code >= 128 && code <= 159);
        cleaned += control ? '?' : text[at];
        ++at;
    }
    return cleaned;
}

} // namespace zorbix
