// One journal per input, read from memory into a fresh universe.
#include "fuzz/fuzz_support.h"
#include "journal/parser.h"
#include "terminal/terminal_testing.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

using namespace zorbix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::FreshUniverse();
    // fmemopen refuses an empty buffer; an empty journal is a buffer of one Ctrl-Z.
    static std::uint8_t endOfText = 26;
    void* bytes = size == 0 ? &endOfText : const_cast<std::uint8_t*>(data);
    std::FILE* journal = fmemopen(bytes, size == 0 ? 1 : size, "rb");
    if (journal == nullptr) {
        fuzz::Fail("fmemopen failed");
    }
    JournalImport import;
    ParseJournal(journal, import);
    std::fclose(journal);
    if (import.readError != 0) {
        fuzz::Fail("a read error from memory");
    }
    fuzz::CheckUniverse();
    TakeConsoleOutput();
    return 0;
}
