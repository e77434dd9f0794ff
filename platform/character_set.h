// The character set of the locale the program runs in.
#pragma once

namespace zorbix {

// Whether the locale's character set is UTF-8, as LC_ALL, LC_CTYPE and LANG say in that
// order (the first that is set and not empty counts); asked once.
bool CharacterSetIsUtf8();

} // namespace zorbix
