// Universe files (".Unv"): what is known, saved between runs and merged back in.
#pragma once

#include <cstdint>
#include <string>

namespace zorbix {

constexpr std::uint8_t UniverseFileVersion = 5;

// Whether no universe file is there under the name yet (nothing, or a link to nothing), so
// that a new universe starts in its place.
bool NoUniverseFileYet(const std::string& fileName);

// The file a universe name stands for: ".Unv" added when the name has no dot.
std::string UniverseFileName(const std::string& fileName);

// A run that may save keeps the universe files it works on, so that no two such runs save
// over each other's work: once this is called, every load attempt and save of this run takes
// the lock of its file (a follow's lock tells a second run that it follows). A run holds one
// such file at a time, the last it loaded, started or saved, until it loads another or ends.
// A load of a file another run keeps says so ("Universe NAME is in use by process PID;
// saves to it are refused while it is.") and goes on; a save to it fails. A folder where no
// lock can be made is said once per name ("Universe NAME cannot be locked: REASON.") and
// leaves the run unguarded. Runs that never save do not call this.
void KeepUniverseFiles(bool following);

enum class UniverseKeeping { Kept, InUse, Unguarded };

// For a follow's start, before its universe is loaded or started: takes the file's lock.
// InUse writes "Universe NAME is already followed by process PID." when a follow keeps it,
// else "Universe NAME is in use by process PID."; Unguarded writes its line.
UniverseKeeping KeepUniverseFile(const std::string& fileName);

// Writes every sector that is placed, scanned or has warps; false when the file cannot be
// opened or written, the name holds a file that is not empty and not a universe file, or
// another run keeps it: the failure is reported, and an earlier file of that name is kept
// whole.
bool WriteUniverse(const std::string& fileName, bool withCoordinates);

// WriteUniverse as the menu calls it: a save that fails makes menuChoice '9'.
void SaveUniverse(char& menuChoice, const std::string& fileName, bool withCoordinates);

// Writes the universe, with coordinates, to a new rescue file beside the universe file
// (the name as a save would use it, followed by ".save"; "zorbix.Unv.save" when the name
// is empty), or the first of ".save.1" to ".save.9" that does not exist; where none of
// those can be written, the same names of "zorbix.Unv.save" in the current folder, then in
// the home folder (HOME). Never replaces a file. Gives the path written, or false with the
// reason of each place tried, each after its path, separated by "; ".
bool SaveRescueUniverse(const std::string& fileName, std::string& path, std::string& reason);

// Merges a universe file into memory. The whole file is read and checked first: a refused
// file, one that ends before its end marker, one the system cannot read, or one for which
// memory cannot be had ("Not enough memory to load Universe " and the name), leaves the
// universe unchanged. A signal noted during the load stops it between blocks, unchanged too.
// True when recalcWanted and the file carried no coordinates, so the map must be laid out
// anew.
bool LoadUniverse(const std::string& fileName, bool recalcWanted);

// What the last LoadUniverse did with its file, its line written; the caller decides
// whether a refusal ends the run.
enum class UniverseLoad {
    Merged,      // read whole and merged
    NotOpened,   // no such file, or one that cannot be opened (not a regular file, say)
    Empty,       // a file that holds nothing
    Refused,     // not a universe file, a later version, or bad data
    EndedEarly,  // the data ended before the end marker
    ReadFailed,  // the system could not read it
    OutOfMemory, // memory for its universe could not be had
    Interrupted, // a signal that ends the run stopped the load
};
UniverseLoad LastUniverseLoad();

// When a rescue file of an earlier run lies beside the universe file and is newer than it
// (or the universe file is missing), writes "Unsaved work of an earlier run is in " NAME
// " (" YYYY-MM-DD HH:MM "); File, LdUnv loads it." for the newest of them.
void TellRescueFile(const std::string& fileName);

} // namespace zorbix
