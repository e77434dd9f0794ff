#include "map/screen_dump.h"
#include "map/screen_dump_testing.h"

#include "graphics/graphics.h"
#include "system/printer_port.h"
#include "terminal/console_input.h"
#include "terminal/console_text.h"

#include <string>

namespace zorbix {

namespace {

struct DumpState {
    std::int16_t dumpRow = 0;
    std::int16_t dumpColumn = 0;
    std::uint8_t bitIndex = 0;
    std::uint8_t columnByte = 0;
    std::uint16_t pixelColour = 0;
    PrinterPort port;
    std::string failure; // why the printer was first found not ready, for the console
    std::string band;    // what the printer took since the last write, sent in one write
    bool (*keyWaiting)() = KeyPressed;
};

DumpState dump;

// The status byte a parallel printer would give: selected and not busy while the
// destination is open and takes every byte, an input/output error otherwise.
constexpr std::uint8_t ReadyStatus = 0x90;
constexpr std::uint8_t FailedStatus = 0x08;

std::uint8_t PrinterStatus() {
    return PrinterReady(dump.port) ? ReadyStatus : FailedStatus;
}

// Selected, no input/output error, paper present; busy and acknowledge do not matter.
bool StatusSaysReady(std::uint8_t status) {
    return ((status & 0x38) ^ 0x10) == 0;
}

// Writes what was sent since the last write; a failed write shows in the status read before
// the next text. A key stops a dump that waits for the printer as it does between bands.
void WriteBand() {
    if (dump.band.empty()) {
        return;
    }
    std::string reason;
    if (!WriteToPrinter(dump.port, dump.band, reason, dump.keyWaiting) &&
        !PrinterReady(dump.port) && dump.failure.empty()) {
        dump.failure = reason;
    }
    dump.band.clear();
}

} // namespace

void SendToPrinter(std::string_view text) {
    std::uint8_t status = PrinterStatus();
    if (!StatusSaysReady(status)) {
        OutText("Waiting for Printer (" + std::to_string(status) + ")");
        return;
    }
    dump.band.append(text);
}

void PrintScreenEpson(std::int16_t driver) {
    // A destination that cannot be opened is not ready; the console says why at the end,
    // since the graphics screen's message is easily missed.
    dump.failure.clear();
    OpenPrinter(dump.port, dump.failure);

    SendToPrinter("\x1b"
                  "A\x08");
    WriteBand(); // nothing is held back while the key test looks for a key
    const int lastRow = GetMaxY();
    const int columns = GetMaxX() + 1;
    const std::uint8_t imageMode = driver == HercMonoDriver || driver == Pc3270Driver ? 6 : 4;
    const char bandCommand[] = {27, '*', static_cast<char>(imageMode),
                                static_cast<char>(columns % 256), static_cast<char>(columns / 256)};

    dump.dumpRow = 0;
    while (dump.dumpRow < lastRow && !dump.keyWaiting()) {
        SendToPrinter(std::string_view(bandCommand, sizeof bandCommand));
        for (dump.dumpColumn = 0; dump.dumpColumn < columns; ++dump.dumpColumn) {
            dump.columnByte = 0;
            for (dump.bitIndex = 0; dump.bitIndex < 8; ++dump.bitIndex) {
                if (dump.dumpRow + dump.bitIndex <= lastRow) {
                    dump.pixelColour = static_cast<std::uint16_t>(
                        GetPixel(dump.dumpColumn, dump.dumpRow + dump.bitIndex));
                    if (dump.pixelColour != 0) {
                        dump.columnByte =
                            static_cast<std::uint8_t>(dump.columnByte | (0x80 >> dump.bitIndex));
                    }
                }
            }
            const char columnByte = static_cast<char>(dump.columnByte);
            SendToPrinter(std::string_view(&columnByte, 1));
        }
        SendToPrinter("\r\n");
        WriteBand();
        dump.dumpRow = static_cast<std::int16_t>(dump.dumpRow + 8);
    }
    SendToPrinter("\r\n");
    SendToPrinter("\x1b"
                  "A\x0c");
    WriteBand();
    std::string reason;
    if (!ClosePrinter(dump.port, reason) && dump.failure.empty() && reason != PrinterInterrupted) {
        dump.failure = reason;
    }
    if (!dump.failure.empty()) {
        if (ConsoleLineOpen()) {
            ConsoleEndLine();
        }
        ConsoleWriteLine("Printer not available: " + PrinterDestination() + ": " + dump.failure);
    }
}

void SetDumpKeyTest(bool (*keyWaiting)()) {
    dump.keyWaiting = keyWaiting != nullptr ? keyWaiting : KeyPressed;
}

} // namespace zorbix
