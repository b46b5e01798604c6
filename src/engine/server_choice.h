// The server list's dialogue with the user: the menu of servers before a connect and what
// follows a failed connect (the error line, the retry wait, automatic failover to the backup
// address or the question retry, other side or quit). The list itself is basecode/servers.h.
//
// Client thread only.
#pragma once

#include "basecode/key_record.h"
#include "basecode/servers.h"

// Offers the list and connects to the choice; the next client state.
int Servers_Select_Menu(int flag);
// Reacts to a failed connect: SERVERS_RETRY, SERVERS_GIVE_UP, SERVERS_GAVE_UP_QUIETLY or
// the code. The key of the retry wait in *out.
int Servers_Handle_Connect_Error(int code, KeyCode* out);
// "Primary Retry 1 of 2" on the screen while retries run.
void Servers_Show_Retry();
// The connect, with the failure handed to the error screen when interactive (silent 0).
int Client_Connect_Host(int silent, KeyCode* key);
// The server-menu key: ends a running session to show the list again. 0.
int Servers_Switch_Key();
