// The window side of the clipboard keys: the system clipboard is touched only here, on the
// window thread; the client thread reaches it by sending UWM_CLIPBOARD_TEXT to the frame.
// Screen text is 8-bit host text; it crosses the clipboard in the host code page ("locale.ini").
#pragma once

#include <string>

#include "platform/win_types.h"
#include "platform/window_port.h"

// Replaces the clipboard's content with the host text, each byte as the code page shows it.
void Clipboard_Put_Text(const std::string& text);
// The clipboard's text as host bytes, each character as a typed key sends it; it ends at its
// first zero and at Clipboard_Paste_Max + 1 bytes. Empty when it holds none, or, with a warning
// beep and a log line, when a character has no host byte.
std::string Clipboard_Get_Text();
// The frame's handler of UWM_CLIPBOARD_TEXT: CLIPBOARD_COPY or CLIPBOARD_PASTE with a
// PayloadOf<std::string>. 1 when done, 0 for another operation or no such payload.
LRESULT Clipboard_On_Message(WPARAM operation, WindowPayload* payload);
