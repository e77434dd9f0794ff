// What only the tests of the screen dump use.
#pragma once

namespace zorbix {

// What tells the dump that a key is waiting (KeyPressed unless set).
void SetDumpKeyTest(bool (*keyWaiting)());

} // namespace zorbix
