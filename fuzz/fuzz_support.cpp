/*
 * Puts the global universe into a known empty state before a fuzz input runs and checks its
 * records against their rules afterwards. A broken rule aborts the process with the sector named,
 * while a program end asked for by the code under test becomes an exception that a target can
 * catch. The records outlive a run, so each input needs the reset first.
 */
#include "fuzz/fuzz_support.h"

#include "system/process.h"
#include "terminal/terminal.h"
#include "terminal/terminal_testing.h"
#include "universe/universe.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace zorbix {

void EndProgram(int status) {
    RestoreConsole();
    throw fuzz::FatalEnd{status};
}

namespace fuzz {

void Fail(const std::string& message) {
    std::fprintf(stderr, "universe fault: %s\n", message.c_str());
    std::abort();
}

void FreshUniverse() {
    for (SectorRecord& sector : Universe) {
        // Overwriting the record drops its pointer to the warp list, so the nodes are freed first.
        FreeWarps(sector);
        sector = SectorRecord{};
    }
    // A run starts with entry 0 at port class 0, the all-zero record no reset touches.
    Universe[0].portClass = 0;
    InitUniverse();
    UseScriptedConsole("");
}

bool UniverseIsFresh() {
    for (SectorNumber number = 0; number <= MaxSector; ++number) {
        const SectorRecord& sector = Universe[number];
        // Entry 0 keeps the class 0 a run starts it with; InitUniverse sets only 1..MaxSector.
        PortClass freshClass = number == 0 ? PortClass{0} : NoPort;
        if (sector.scanned != 0 || sector.portClass != freshClass || !sector.portName.empty() ||
            !sector.planetName.empty() || sector.warps != nullptr || sector.mapLevel != 0 ||
            sector.mapX != 0 || sector.mapY != 0) {
            return false;
        }
    }
    return true;
}

void CheckUniverse() {
    // Which targets the list at hand has shown: the sector's number marks them, so that
    // nothing needs clearing between lists.
    static SectorNumber seenIn[MaxSector + 1];
    // The marks outlive a call, so those of the last check would read as duplicates; -1 matches no
    // sector, not even entry 0.
    std::fill(std::begin(seenIn), std::end(seenIn), SectorNumber{-1});
    for (SectorNumber number = 0; number <= MaxSector; ++number) {
        const SectorRecord& sector = Universe[number];
        auto where = [number] { return "sector " + std::to_string(number); };
        if (sector.portName.size() > MaxNameLength || sector.planetName.size() > MaxNameLength) {
            Fail(where() + ": a name longer than " + std::to_string(MaxNameLength));
        }
        for (const std::string* name : {&sector.portName, &sector.planetName}) {
            for (char character : *name) {
                // Unsigned, so that bytes from 128 up pass: 0xE9 is 233 here, but as a signed char
                // it would be negative and so below 32.
                auto code = static_cast<unsigned char>(character);
                if ((code < 32 && code != '\t') || code == 127) {
                    Fail(where() + ": control character " + std::to_string(code) + " in a name");
                }
            }
        }
        if (sector.portClass > NoPort) {
            Fail(where() + ": port class " + std::to_string(sector.portClass));
        }
        const WarpNode* last = nullptr;
        std::size_t listed = 0;
        for (const WarpNode* node = sector.warps; node != nullptr; node = node->next) {
            // The range is checked first because the target indexes seenIn just below.
            if (node->target < 1 || node->target > MaxSector) {
                Fail(where() + ": warp target " + std::to_string(node->target));
            }
            // This also stops a list that loops back on itself, since the walk then meets a marked
            // target. In sector 7, targets 3, 9, 3 fail at the third node.
            if (seenIn[node->target] == number) {
                Fail(where() + ": warp target " + std::to_string(node->target) + " twice");
            }
            seenIn[node->target] = number;
            // The targets are distinct by now, so once each is in the set, equal counts below
            // prove that the set holds nothing else.
            if (!HoldsWarp(sector, node->target)) {
                Fail(where() + ": warp target " + std::to_string(node->target) + " not in its set");
            }
            // An empty list leaves this null, so its record must have a null tail.
            last = node;
            ++listed;
        }
        // The set and the tail are what adding a warp trusts; they must tell the list's story.
        if (sector.warpTargets.count() != listed) {
            Fail(where() + ": " + std::to_string(sector.warpTargets.count()) +
                 " targets in the set, " + std::to_string(listed) + " in the list");
        }
        if (sector.lastWarp != last) {
            Fail(where() + ": the tail is not the list's last node");
        }
    }
}

std::string Shown(std::string_view text) {
    std::string shown;
    for (char character : text) {
        auto byte = static_cast<unsigned char>(character);
        // The backslash is escaped too, so that one in the text cannot pass for an escape: it
        // becomes \x5c, as byte 10 becomes \x0a.
        if (byte >= 32 && byte < 127 && byte != '\\') {
            shown += character;
        } else {
            char code[8];
            std::snprintf(code, sizeof code, "\\x%02x", byte);
            shown += code;
        }
    }
    return shown;
}

} // namespace fuzz
} // namespace zorbix
