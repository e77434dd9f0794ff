// Copies the graphics screen to an Epson-compatible 8-needle printer as bit-image bands.
#pragma once

#include <cstdint>
#include <string_view>

namespace zorbix {

// Prints the open graphics screen on the printer destination, opened for the dump and
// closed after it. Drivers 7 and 10 (720 pixels wide) print at 90 dots per inch, the others
// at 80. A key waiting before a band ends the dump; the key is left for the caller. When the
// printer was not ready, the console line "Printer not available: " says why at the end.
void PrintScreenEpson(std::int16_t driver);

// Takes the bytes for the printer when it is ready, to be written with the rest of the band;
// otherwise drops them and draws "Waiting for Printer (" status ")" at the current graphics
// position.
void SendToPrinter(std::string_view text);

} // namespace zorbix
