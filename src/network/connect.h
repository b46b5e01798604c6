// Session connect and login: takes the client from a started network to a running session.
// Connect_Host checks radio range, pings the server, sends the login "A0" from the connect
// socket, waits for the "A1" that names the session server, opens the session socket there,
// registers with "A3", waits for "A4", records the session and turns the reliable transport
// on. The waits are in connect_waits.h, the login's records in login_records.h; the session's
// end, the program's CRCs and the tile commands have modules of their own.
//
// Everything here runs on the client thread. Every wait runs one network pump step and reads
// the keyboard on each pass, and ends at once on the user-disconnect flag or a shutdown.
// Deadlines count ticks of 100 ms. Addresses are IPv4 in host byte order.
#pragma once

#include <cstddef>
#include <cstdint>

#include <functional>

#include "basecode/key_record.h"
#include "network/connect_record.h"

constexpr uint32_t Connect_Log_Reopen_Ms = 100;  // the log stays closed this long on a rename
constexpr uint32_t Connect_Ping_Ms_Per_Tick = 100;

// Above this server version the session endpoint is stored for a fast restart.
constexpr int Server_Version_Fast_Restart = 131;

// The whole connect. 0 connected, else the failure's code; an interactive caller hands that to
// the server choice's error screen. The last key read in *key.
int Connect_Host(int silent, KeyCode* key);
// For tests: called once the login is built, on the connect socket that is already open, just
// before the login leaves (empty: nothing).
void Connect_Set_Login_Observer(std::function<void()> observer);
