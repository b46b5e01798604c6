// Service requests from the session server: the parse of one request into a typed entry, by a
// table with one row for every known service.
//
// A request is "?A" + a five-byte head (scramble value from offset 3) + a two-digit service
// number at offset 7 + "~" + fields at fixed offsets. The parser reads every field by position
// within the request's length: a field the request ends before is empty (a text) or 0 (a
// number), a length field larger than what came copies only what came, and every copied text
// ends in a zero; a known service is handled however short its fields. Services 10 to 61 but
// 13, 26 and 43 are known; any other number, and a head too short to hold one, is unknown.
// Everything here runs on the client thread.
#pragma once

#include <cstddef>
#include <functional>

// The modules that serve a service include this header to register their handlers.
#include "network/service_dispatch.h"
#include "network/service_records.h"

// ---- Neighbours that are not built yet, reached through this table ----
// Each slot starts with what a client without that module does.
struct ServiceHooks {
    // A host menu is showing (its wait loop holds service requests back).
    std::function<bool()> menu_is_active;
    // A tile command was sent to the server and the tile view shows: service 61 is a change
    // of tiles for the GUI redraw.
    std::function<bool()> tile_view_active;
    // Rewrites the radio statistics report "pkt.ini".
    std::function<void()> write_radio_stats;
    // The image-cache path of a server file name into out (zero-terminated); false when the
    // cache has none.
    std::function<bool(const char* name, char* out, size_t capacity)> image_cache_path;
    // The companion's last answer text for the reply of 46, into out (zero-terminated).
    std::function<void(char* out, size_t capacity)> companion_answer_text;
    // Writes the device MAC into token `token` of a zero-terminated text.
    std::function<void(char* text, size_t capacity, int token)> patch_mac_token;
};
ServiceHooks& Service_Hooks();
void Reset_Service_Hooks();

// ---- Parse ----

// Parses request (length bytes, a zero behind them) into entry; *service gets the number
// (0 when none can be read). 0; SERVICE_ERR_UNKNOWN (logged "svcno=%u") for a number outside
// the table; SERVICE_ERR_MALFORMED (logged) for a request that its GUI decoder refused.
// Fields of mode-1 services are descrambled in place. Also does what the table asks of the
// parse itself: the companion requests of 44 and 46, the keyboard flush of 38, the report
// refresh and transfer-name map of 30, and the GUI decoders.
int Service_Parse_Request(char* request, int length, int* service, ServiceEntry* entry);
// True for a number with a row in the parse table.
bool Service_Is_Known(int number);
