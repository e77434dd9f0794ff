// Each input imported by the program's parser and by the plain one written from the rules,
// which must leave the same universe and write the same console lines. The input is read
// as it is, twice over in one journal (so that every display is shown again), after blank
// lines that move its lines across the ends of the parser's batches, in read blocks of
// several sizes, as two journals of one import, with one byte changed, and in pieces as a
// followed journal grows.
#include "fuzz/fuzz_support.h"
#include "journal/line_reader_testing.h"
#include "journal/parser.h"
#include "terminal/terminal_testing.h"
#include "tests/journal_reference.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

using namespace zorbix;

namespace {

// What one way of reading gave: the console's lines and the displays merged.
struct Outcome {
    std::string output;
    std::vector<reference::Merged> merged;
    bool newlyScanned = false;
};

std::string Describe(const std::vector<reference::Merged>& merged) {
    std::string text;
    for (const reference::Merged& one : merged) {
        text += std::to_string(one.sector) + (one.newlyScanned ? " new" : "") +
                (one.changed ? " changed" : "") + "; ";
    }
    return text;
}

// A small generator seeded from the input, so that every input reads the same each time.
struct Dice {
    std::uint64_t state;
    std::size_t Below(std::size_t limit) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        return limit == 0 ? 0 : static_cast<std::size_t>((state >> 33) % limit);
    }
};

void Record(JournalImport& import, Outcome& outcome) {
    import.merged = [&outcome](const MergedDisplay& merged) {
        outcome.merged.push_back({merged.sector, merged.newlyScanned, merged.changed});
};
} // namespace

// The program's parser on each journal of one import, read through a file in blocks of
// blockSize bytes.
Outcome ParseWhole(const std::vector<std::string>& journals, std::size_t blockSize, bool utf8) {
    Outcome outcome;
    JournalImport import;
    import.utf8 = utf8;
    Record(import, outcome);
    SetLineBlockSize(blockSize);
    for (const std::string& journal : journals) {
        // fmemopen refuses an empty buffer; an empty journal is a buffer of one Ctrl-Z.
        static char endOfText = 26;
        void* bytes = journal.empty() ? &endOfText : const_cast<char*>(journal.data());
        std::FILE* file = fmemopen(bytes, journal.empty() ? 1 : journal.size(), "rb");
        if (file == nullptr) {
            fuzz::Fail("fmemopen failed");
        }
        ParseJournal(file, import);
        std::fclose(file);
    }
    SetLineBlockSize(0);
    outcome.output = TakeConsoleOutput();
    outcome.newlyScanned = import.newlyScanned;
    return outcome;
}

// The program's parser on one journal handed over in pieces cut where dice say.
Outcome ParsePieces(const std::string& journal, Dice& dice, bool utf8) {
    Outcome outcome;
    JournalImport import;
    import.utf8 = utf8;
    Record(import, outcome);
    JournalReading reading;
    std::size_t at = 0;
    while (at < journal.size()) {
        std::size_t length = 1 + dice.Below(dice.Below(2) == 0 ? 4 : 300);
        ImportJournalPiece(std::string_view(journal).substr(at, length), reading, import);
        at += length;
    }
    outcome.output = TakeConsoleOutput();
    outcome.newlyScanned = import.newlyScanned;
    return outcome;
}

Outcome ParseByTheRules(const std::vector<std::string>& journals, reference::World& world,
                        bool utf8) {
    Outcome outcome;
    reference::Import import;
    for (const std::string& journal : journals) {
        reference::ParseJournal(journal, world, import, outcome.output, utf8);
    }
    outcome.merged = import.merged;
    outcome.newlyScanned = import.newlyScanned;
    return outcome;
}

void Compare(const std::string& how, const std::vector<std::string>& journals,
             const Outcome& program, const Outcome& rules, const reference::World& world) {
    auto fail = [&](const std::string& what) {
        std::string text;
        for (const std::string& journal : journals) {
            text += "[" + fuzz::Shown(journal) + "] ";
        }
        fuzz::Fail(how + ": " + what + "\njournals: " + text);
    };
    if (program.output != rules.output) {
        fail("the program wrote\n" + fuzz::Shown(program.output) + "\nthe rules\n" +
             fuzz::Shown(rules.output));
    }
    if (Describe(program.merged) != Describe(rules.merged)) {
        fail("the program merged " + Describe(program.merged) + "the rules " +
             Describe(rules.merged));
    }
    if (program.newlyScanned != rules.newlyScanned) {
        fail("newly scanned differs");
    }
    if (std::string difference = reference::Difference(world); !difference.empty()) {
        fail(difference);
    }
}

// Both parsers from a fresh universe on the same journals, the program's read whole; with
// utf8 as in a UTF-8 locale.
bool utf8 = false;

void Check(const std::string& how, const std::vector<std::string>& journals,
           std::size_t blockSize) {
    fuzz::FreshUniverse();
    reference::World world = reference::FromUniverse();
    Outcome rules = ParseByTheRules(journals, world, utf8);
    Outcome program = ParseWhole(journals, blockSize, utf8);
    Compare(how + (utf8 ? ", UTF-8" : ""), journals, program, rules, world);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::uint64_t seed = 1469598103934665603u;
    for (unsigned char byte : input) {
        seed = (seed ^ byte) * 1099511628211u;
    }
    Dice dice{seed};
    utf8 = dice.Below(2) == 1;
    const std::size_t blockSizes[] = {0, 1, 2, 3, 7, 64, 65, 200, 4096};
    std::size_t blockSize = blockSizes[dice.Below(std::size(blockSizes))];

    Check("whole", {input}, 0);
    Check("twice, blocks of " + std::to_string(blockSize), {input + input}, blockSize);
    std::string blanks(dice.Below(300), '\n');
    Check("after " + std::to_string(blanks.size()) + " blank lines, blocks of " +
              std::to_string(blockSize),
          {blanks + input + input}, blockSize);
    std::size_t cut = dice.Below(size + 1);
    Check("as two journals cut at " + std::to_string(cut),
          {input.substr(0, cut), input.substr(cut)}, blockSize);
    if (size != 0) {
        std::string changed = input + input;
        std::size_t at = size + dice.Below(size);
        changed[at] = static_cast<char>(changed[at] ^ (1 << dice.Below(8)));
        Check("twice, a byte of the second changed at " + std::to_string(at), {changed}, blockSize);
    }

    fuzz::FreshUniverse();
    reference::World world = reference::FromUniverse();
    const std::string twice = input + input;
    Outcome rules = ParseByTheRules({twice}, world, utf8);
    // A piece reads only the lines it ends, and a journal's last line may have no end: a line
    // feed after it reads as the file's end does.
    Outcome program = ParsePieces(twice + "\n", dice, utf8);
    Compare("twice, in pieces", {twice}, program, rules, world);
    return 0;
}
