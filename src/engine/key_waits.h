// Waits of the client thread for the user: a key or a click, and the connect-retry pause.
// Each runs the network pump meanwhile and ends on a stop request.
#pragma once

#include <cstdint>
#include <functional>

#include "basecode/key_record.h"

// Waits for a key (while the window thread is idle) or a mouse click. The key code's low
// three bytes, or 0 for a click or a stop.
uint32_t Wait_Key_Or_Click();
// How a wait of a local screen ended.
enum class UserWaitEnd { Key, Click, Timeout, Stop };
// The wait of the local screens over a session: each round polls the TFTP daemon and the
// network state, takes a key (while the window thread is idle) or else a click, and with
// neither sleeps 100 ms. A key ends the wait when ends_wait says so (it goes into *key); a
// click ends it, as do max_ms (negative: no limit) and a stop request.
UserWaitEnd Wait_User(int max_ms, const std::function<bool(KeyCode key)>& ends_wait, KeyCode* key);
// Beeps and shows text; while a start-up script's connect retries pauses 1000 ms, otherwise
// counts one retry down and pauses pause_ms, and when none are left waits for a key (returned).
uint32_t Connect_Retry_Wait(const char* text, uint32_t pause_ms);
// Sets the retries left to the connect_retries setting (0..10).
void Connect_Retry_Reset();
