// The waits of the connect: for the GPRS address, the network login, the login answer and the
// registration answer. Each pass runs the connect's pump step and reads the keyboard; every
// wait ends at once on the user-disconnect flag or a shutdown, and prints a progress dot per
// interval when the connect is not silent.
#pragma once

#include <cstdint>

#include "basecode/key_record.h"
#include "network/connect_record.h"

// Timing, in ticks of 100 ms.
constexpr uint32_t Connect_Dot_Interval_Ticks = 20;         // a progress dot (and a GPRS resend)
constexpr uint32_t Connect_Radius_Dot_Interval_Ticks = 50;  // a dot of the network-login wait
constexpr uint32_t Connect_Radius_Ping_Interval_Ticks = 10;
constexpr uint32_t Connect_Gprs_Poll_Ms = 100;  // between looks at the GPRS link

// 1 when the GPRS address wait ended without one (time-out or abort), else 0.
int Connect_Wait_Ip_Stack(int silent, KeyCode* key);
// 0 when no network login runs; else CONNECT_ERR_NO_ANSWER, CONNECT_ERR_RADIUS or
// CONNECT_ERR_ABORTED.
int Connect_Radius_Login(int silent, KeyCode* key);
int Connect_Radius_Wait(int silent);
// The login answer wait: 0 with the session in the record, or 113, 118, 150. Closes the
// connect socket. A time-out logs the answers from another address dropped since the record's
// foreign_before was taken.
int Connect_Wait_Answer(ConnectRecord* record, KeyCode* key);
// The registration wait: 0, or 114, 119, 150 (the session socket then closed).
int Connect_Wait_Registration(ConnectRecord* record, KeyCode* key);

// Takes the next received packet into the session block's request buffer, as both waits read
// it: true when it ends the wait (anything but "AZ"), its length in *length.
bool Connect_Take_Answer(int* length);

// The column the next progress dot goes to; a dot at the screen's width starts a new line.
void Connect_Set_Dot_Column(int column);
// True when a network login ran since the last call (which forgets it).
bool Connect_Take_Radius_Used();
