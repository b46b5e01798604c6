// The window side of the clipboard keys: the system clipboard is touched only here, on the
// window thread; the client thread reaches it by sending UWM_CLIPBOARD_TEXT to the frame.
// Screen text is 8-bit host text; it crosses the clipboard as Latin-1.
#pragma once

#include <string>

#include "platform/win_types.h"
#include "platform/window_port.h"

// Replaces the clipboard's content with the text.
void Clipboard_Put_Text(const std::string& text);
// The clipboard's text (empty when it holds none); characters outside Latin-1 become '?'.
std::string Clipboard_Get_Text();
// The frame's handler of UWM_CLIPBOARD_TEXT: CLIPBOARD_COPY or CLIPBOARD_PASTE with a
// PayloadOf<std::string>. 1 when done, 0 for another operation or no such payload.
LRESULT Clipboard_On_Message(WPARAM operation, WindowPayload* payload);
