// What only the tests of the printer need: shorter time limits than a real printer gets.
#pragma once

namespace zorbix {

// How long a printer write may make no progress and how long closing waits for a command.
void SetPrinterTimeLimits(int writeMilliseconds, int closeMilliseconds);

} // namespace zorbix
