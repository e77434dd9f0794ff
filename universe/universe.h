// The in-memory universe: one record per sector, each with its warps, port, planet and map place.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <string>
#include <string_view>

namespace zorbix {

// A sector's number, 1..MaxSector; 0 stands for no sector and ends lists and chains.
using SectorNumber = std::int16_t;
// A port class as the game shows it, 0..8; NoPort when no port is recorded.
using PortClass = std::uint8_t;

constexpr SectorNumber MaxSector = 1000;
constexpr PortClass NoPort = 9;

// Whether the number names a sector of the universe, 1..MaxSector.
constexpr bool IsSectorNumber(int number) {
    return number >= 1 && number <= MaxSector;
}

// The three goods of the ports, and which port classes trade in each.
enum class Goods { Equip, Org, Ore };
constexpr bool TradesIn(PortClass portClass, Goods goods) {
    switch (goods) {
    case Goods::Equip:
        return portClass == 1 || portClass == 5 || portClass == 6 || portClass == 7;
    case Goods::Org:
        return portClass == 2 || portClass == 4 || portClass == 6 || portClass == 7;
    case Goods::Ore:
        return portClass == 3 || portClass == 4 || portClass == 5 || portClass == 7;
    }
    return false;
}
constexpr std::size_t MaxNameLength = 16;
constexpr std::size_t MaxLabelLength = 8;

struct WarpNode {
    SectorNumber target = 0;
    WarpNode* next = nullptr;
};

// One bit per sector number, 0..MaxSector.
using SectorSet = std::bitset<MaxSector + 1>;

struct SectorRecord {
    std::uint8_t scanned = 0;
    PortClass portClass = NoPort;
    std::string portName;
    std::string planetName;
    WarpNode* warps = nullptr;
    // Kept in step with warps by the operations below that take the record: the list's last
    // node, and the targets it holds, so that adding and asking cost the same at any length.
    WarpNode* lastWarp = nullptr;
    SectorSet warpTargets;
    std::uint8_t mapLevel = 0;
    std::int16_t mapX = 0;
    std::int16_t mapY = 0;
    SectorNumber nextShown = 0;
};

// Entries 1..MaxSector are the sectors; entry 0 only ever receives displays without a number.
// Entry 0 starts with port class 0, the others with NoPort.
extern std::array<SectorRecord, MaxSector + 1> Universe;

// The ten section labels of a sector display, entry 0 being the empty label.
extern std::array<std::string, 11> KeywordTable;

// Where the labels that the journal reader acts on stand in KeywordTable; 0 for a label that
// is none of the table's.
enum Keyword : std::size_t {
    NoKeyword = 0,
    SectorKeyword = 1,
    PortsKeyword = 3,
    PlanetsKeyword = 7,
    WarpsKeyword = 10,
};

// Resets every sector's scan, port, planet and warps (map fields are kept) and fills
// KeywordTable. Warp nodes held before are freed.
void InitUniverse();

// Appends target to the sector's list unless the list already holds it.
void AddWarp(SectorRecord& sector, SectorNumber target);

// Frees the sector's warps and leaves it without any.
void FreeWarps(SectorRecord& sector);

// The first MaxNameLength characters of text, as a sector record stores names.
std::string CutName(std::string_view text);

// Whether the sector's list holds target.
inline bool HoldsWarp(const SectorRecord& sector, SectorNumber target) {
    return target >= 0 && target <= MaxSector &&
           sector.warpTargets[static_cast<std::size_t>(target)];
}

// How many targets the list holds.
int WarpCount(const WarpNode* list);

inline bool IsScanned(const SectorRecord& sector) {
    return sector.scanned != 0;
}
inline bool IsKnown(const SectorRecord& sector) {
    return sector.warps != nullptr;
}
inline bool HasPort(const SectorRecord& sector) {
    return sector.portClass != NoPort;
}
inline bool HasPlanet(const SectorRecord& sector) {
    return !sector.planetName.empty();
}
inline bool IsPlaced(const SectorRecord& sector) {
    return sector.mapLevel != 0;
}

} // namespace zorbix
