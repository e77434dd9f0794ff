#include "universe/universe_file.h"

#include "platform/terminal.h"
#include "universe/record_file.h"
#include "universe/universe.h"

#include <optional>
#include <vector>

namespace zorbix {

namespace {

const std::string Magic = "Zorbix";

// One sector entry as read, held back until the whole file has been checked.
struct SectorEntry {
    SectorNumber sector = 0;
    std::uint8_t scanned = 0;
    PortClass portClass = NoPort;
    std::string portName;
    std::string planetName;
    std::int16_t mapX = 0;
    std::int16_t mapY = 0;
    std::uint8_t mapLevel = 0;
    std::vector<SectorNumber> warps;
};

bool InSectorRange(std::int16_t number) {
    return number >= 1 && number <= MaxSector;
}

// Names are not cut to a length: a Linux path may be longer than 255 characters, and a cut
// one would name another file.
std::string WorkingName(const std::string& fileName) {
    std::string name = fileName;
    if (name.find('.') == std::string::npos) {
        name += ".Unv";
    }
    return name;
}

// Reads the entries up to the end marker; nothing when a value is out of range.
std::optional<std::vector<SectorEntry>> ReadSectorEntries(int version, bool withCoordinates) {
    std::vector<SectorEntry> entries;
    for (SectorNumber sector = ReadWord(); sector != 0; sector = ReadWord()) {
        if (!InSectorRange(sector)) {
            return std::nullopt;
        }
        SectorEntry entry;
        entry.sector = sector;
        entry.scanned = ReadByte();
        if (entry.scanned != 0) {
            entry.portClass = ReadByte();
            if (entry.portClass > NoPort) {
                return std::nullopt;
            }
            if (entry.portClass != NoPort) {
                entry.portName = CutName(ReadString());
            }
            if (version >= 2) {
                entry.planetName = CutName(ReadString());
            }
        }
        if (version >= 3 && withCoordinates) {
            entry.mapX = ReadWord();
            entry.mapY = ReadWord();
        }
        if (version >= 5) {
            entry.mapLevel = ReadByte();
        }
        for (SectorNumber target = ReadWord(); target != 0; target = ReadWord()) {
            if (!InSectorRange(target)) {
                return std::nullopt;
            }
            entry.warps.push_back(target);
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

void MergeEntry(const SectorEntry& entry, int version, bool withCoordinates) {
    SectorRecord& record = Universe[entry.sector];
    record.scanned = entry.scanned;
    if (entry.scanned != 0) {
        record.portClass = entry.portClass;
        if (entry.portClass != NoPort) {
            record.portName = entry.portName;
        }
        record.planetName = entry.planetName; // empty for files before planets were kept
    }
    if (version >= 3 && withCoordinates) {
        record.mapX = entry.mapX;
        record.mapY = entry.mapY;
    }
    if (version >= 5) {
        record.mapLevel = entry.mapLevel;
    }
    for (SectorNumber target : entry.warps) {
        AddWarp(record, target);
    }
}

} // namespace

void SaveUniverse(char& menuChoice, const std::string& fileName, bool withCoordinates) {
    std::string name = WorkingName(fileName);
    if (!OpenWrite(name)) {
        ConsoleWriteLine("Couldn't open Universe " + name + ".");
        menuChoice = '9';
        return;
    }
    ConsoleWriteLine("Writing Universe to " + name + ".");
    WriteString(Magic);
    WriteByte(UniverseFileVersion);
    WriteByte(withCoordinates ? 1 : 0);
    for (SectorNumber number = 1; number <= MaxSector; ++number) {
        const SectorRecord& sector = Universe[number];
        if (!IsPlaced(sector)) {
            continue;
        }
        WriteWord(number);
        WriteByte(sector.scanned);
        if (IsScanned(sector)) {
            WriteByte(sector.portClass);
            if (HasPort(sector)) {
                WriteString(sector.portName);
            }
            WriteString(sector.planetName);
        }
        if (withCoordinates) {
            WriteWord(sector.mapX);
            WriteWord(sector.mapY);
        }
        WriteByte(sector.mapLevel);
        for (const WarpNode* node = sector.warps; node != nullptr; node = node->next) {
            WriteWord(node->target);
        }
        WriteWord(0);
    }
    WriteWord(0);
    if (!Close()) {
        ConsoleWriteLine("Couldn't write Universe " + name + ": " + RecordFileFailure() + ".");
        menuChoice = '9';
    }
}

bool LoadUniverse(const std::string& fileName, bool recalcWanted) {
    std::string name = WorkingName(fileName);
    if (!OpenRead(name)) {
        ConsoleWriteLine("Couldn't open Universe " + name + ".");
        return false;
    }
    ConsoleWriteLine("Loading Universe from " + name + ".");
    if (FileSizeOf() <= 8 || ReadString() != Magic) {
        ConsoleWriteLine("Unknown file type.");
        Close();
        return false;
    }
    int version = ReadByte();
    if (version > UniverseFileVersion) {
        ConsoleWriteLine("Universe was not created by this program - " + std::to_string(version));
        Close();
        return false;
    }
    int flag = version >= 3 ? ReadByte() : 0;
    std::optional<std::vector<SectorEntry>> entries;
    if (flag == 0 || flag == 1) {
        entries = ReadSectorEntries(version, flag == 1);
    }
    Close();
    if (!entries) {
        ConsoleWriteLine("Bad data in Universe " + name + ".");
        return false;
    }
    for (const SectorEntry& entry : *entries) {
        MergeEntry(entry, version, flag == 1);
    }
    return recalcWanted && flag == 0;
}

} // namespace zorbix
