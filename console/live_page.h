// The live page: the universe served to a browser as a map to pan, zoom and search, which
// follows the player while a journal is followed. Every request is answered inside the
// program's one wait, from the universe as it stands.
#pragma once

#include "universe/universe.h"

#include <string>
#include <string_view>
#include <vector>

namespace zorbix {

// Where the page is served, as `--serve [ADDRESS:]PORT` names it.
struct ServeAddress {
    std::string address = "127.0.0.1"; // without the brackets of an IPv6 address
    int port = 0;                      // 0: any free port
};

// Takes "PORT", "ADDRESS:PORT" or "[IPV6-ADDRESS]:PORT"; false when the text is none of
// them or the port is not 0 to 65535.
bool TakeServeAddress(std::string_view text, ServeAddress& where);

// Binds the address and writes "Serving the map at http://ADDRESS:PORT/" with the port had,
// or "Couldn't serve at ADDRESS:PORT: " and the reason and gives false. Requests wait until
// the page is served.
bool OpenLivePage(const ServeAddress& where);
// Answers from now on, from the universe as it stands and with the player's sector.
void ServeLivePage(SectorNumber current);
// The universe or the player's sector has changed: the documents served are made anew and
// every page is told.
void LivePageChanged(const std::vector<SectorNumber>& changed, SectorNumber current);
void CloseLivePage();

// A run that serves the loaded universe, the player in the sector of the last display its
// journals hold: until Enter or a signal (the end of a piped input does not end it). Gives
// the exit status.
int ServeUntilEnd();

} // namespace zorbix
