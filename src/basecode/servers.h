// The server list: servers.ini names up to ten session servers, each with a primary and an
// optional backup address. With at least one valid entry the client offers the list before
// connecting, connects to the chosen server's primary (or, after failures, its backup)
// address, keeps each server's session identity in session.ini [server1]..[server10], and on
// a failed connect fails over by itself after some retries or asks the user. Without a valid
// entry every operation here is a no-op and the single configured host is used.
//
// Client thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "basecode/key_record.h"
#include "basecode/logger.h"

constexpr int SERVERS_MAX = 10;     // entries servers.ini fills
constexpr int SERVER_ENTRIES = 11;  // the table

// Network types.
enum : int32_t {
    SERVER_NET_WIFI = 1,
    SERVER_NET_GPRS = 2,
};
// Sides of an entry.
enum : int {
    SERVER_SIDE_BACKUP = 2,
    SERVER_SIDE_PRIMARY = 4,
};
constexpr uint32_t SERVER_MENU_KEY_NONE = 0xFFFFFF;

// Results of Servers_Handle_Connect_Error besides the code it was given.
enum : int {
    SERVERS_GAVE_UP_QUIETLY = 1,  // during a client recovery
    SERVERS_RETRY = 123,          // try again (maybe on the other side)
    SERVERS_GIVE_UP = 124,        // give up on this server
};

// Next client states of Servers_Select_Menu.
enum : int {
    SERVERS_MENU_QUIT = 3,
    SERVERS_MENU_AGAIN = 4,
    SERVERS_MENU_CONNECT = 6,
    SERVERS_MENU_SHUTDOWN = 16,
};

// The retry limits of failover_retries.
constexpr int Servers_Retries_Min = 1;
constexpr int Servers_Retries_Max = 5;
// The pause of the connect-retry wait after a failed connect to a server without a backup.
constexpr uint32_t Servers_Retry_Pause_Ms = 3000;
// Longest menu title.
constexpr size_t Servers_Menu_Title_Chars = 30;

struct ServerEntry {
    char name[32];  // empty: not in use
    char host[255];
    char port[6];
    int32_t type;
    char backup_host[255];  // empty: no backup
    char backup_port[6];
    int32_t backup_type;
    int32_t menu_number;  // under which it was last offered, 0 when not offered
};

// Fills the table from servers.ini. 0.
int Servers_Load();
// Back to the empty table of a process that has loaded none; writes nothing.
void Servers_Reset();
// What Servers_Session_Action does with the selected server's keys in session.ini [serverN].
enum ServersSessionAction : int {
    SERVERS_SESSION_LOAD = 0,         // into the session: id, number, alternate id and number
    SERVERS_SESSION_STORE = 1,        // from the session: id and number; clears the retry count
    SERVERS_SESSION_STORE_BOTH = 2,   // from the session: id, number, alternate id and number
    SERVERS_SESSION_USE_PRIMARY = 3,  // makes the primary side the current one
    SERVERS_SESSION_USE_BACKUP = 4,   // makes the backup side the current one
};
// SERVERS_SESSION_LOAD returns the server's current side, the others 0; 0 without a list.
int Servers_Session_Action(int action);
// Switches the connect to the selected server's primary or backup address.
void Servers_Use(int side, int reset);

// State of the list.
int Servers_Valid_Count();
// Entry 0..10; null outside.
const ServerEntry* Servers_Get_Entry(int index);
int Servers_Get_Selected();
int Servers_Get_Side();
int Servers_Get_Retry_Count();
int Servers_Get_Failover_Retries();
uint32_t Servers_Get_Menu_Key();
// Set when the user quit from the server menu.
bool Servers_Quit_Requested();

// "Primary" or "Backup".
const char* Servers_Side_Label(int side);
// "Primary Retry 1 of 2\n" into out while retries run; false (nothing written) otherwise.
bool Servers_Retry_Line(char* out, size_t size);

// ---- What the server choice (the menu and the failover after a failed connect) changes ----

// The menu's items "n=name" joined by ",", numbering the entries in use from 1 (and a last
// "n=Quit" when quitting is allowed: its number in *quit_number, else 0); the selected
// entry's number in *default_item.
std::string Servers_Menu_Items(int* default_item, int* quit_number);
// Selects the entry offered under menu_number and switches the connect to it; false when no
// entry has that number.
bool Servers_Choose(int menu_number);
bool Servers_Allow_Quit();
void Servers_Set_Quit_Requested();
// 0 fail over after a key, 1 ask the user, 2 fail over without waiting.
int Servers_Get_Failover_Optional();
// The connection list chose entry index (0-based).
void Servers_Select_Connection(int index);
bool Servers_Selected_Has_Backup();
// Counts a failed connect; true when it is the one that moves the client to the backup.
bool Servers_Count_Failure();
// The user quit (or the program closes) during the failover wait: no further retries here.
void Servers_Give_Up_Side();
// After a counted failure: SERVERS_RETRY (maybe on the other side now) or SERVERS_GIVE_UP.
int Servers_Failover_Next();
// The user quit the failure question: the primary side is the current one again.
void Servers_Keep_Primary_Current();
