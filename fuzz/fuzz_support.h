// What the fuzz targets share: a fatal end that can be caught, a fresh universe and the
// universe's invariants.
#pragma once

#include <string>
#include <string_view>

namespace zorbix::fuzz {

// Thrown by this build's EndProgram, so that an input that would end the program ends only
// its own run.
struct FatalEnd {
    int status = 0;
};

// Every sector record empty, warps freed, the keyword table filled, the console scripted.
void FreshUniverse();

// Whether every record is as FreshUniverse left it.
bool UniverseIsFresh();

// Aborts with a message when a record breaks what the universe promises: warp targets in
// 1..MaxSector, no target twice in one list, names of at most MaxNameLength characters with
// no control character but the tab, port classes 0..NoPort.
void CheckUniverse();

// The bytes of a text with every byte outside the printable ones (and the backslash) as
// \xNN, for a failure's message.
std::string Shown(std::string_view text);

// Aborts with the message.
[[noreturn]] void Fail(const std::string& message);

} // namespace zorbix::fuzz
