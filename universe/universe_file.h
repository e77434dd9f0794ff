// Universe files (".Unv"): what is known, saved between runs and merged back in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace zorbix {

constexpr std::uint8_t UniverseFileVersion = 5;

// How many bytes of a file's start tell whether it is a universe file (the counted magic),
// and whether head, a file's first bytes, holds it.
constexpr std::size_t UniverseFileHeadSize = 7;
bool BeginsAsUniverseFile(std::span<const std::uint8_t> head);

// The file a universe name stands for: ".Unv" added when the name has no dot.
std::string UniverseFileName(const std::string& fileName);

// Writes every sector that is placed, scanned or has warps; false when the file cannot be
// opened or written, or the name holds a file that is not empty and not a universe file: the
// failure is reported, and an earlier file of that name is kept whole.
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

// Whether the last LoadUniverse refused its file because the system could not read it (the
// line saying so written); the caller decides whether that ends the run.
bool UniverseFileReadFailed();

// Whether the last LoadUniverse refused its file because the data ended before the end
// marker; the caller decides whether that ends the run.
bool UniverseFileEndedEarly();

} // namespace zorbix
