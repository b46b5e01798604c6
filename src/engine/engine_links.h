// The engine's side of the interfaces the layers below it declare: what the session protocol
// needs of the engine (basecode/engine_link.h), what the key filter needs when the session
// key is pressed (basecode/session_switch.h), and the links to the companion library
// (network/companion_link.h) and the voice functions (basecode/voice_link.h).
#pragma once

// Installs both; the client thread's start does it, and tests that run engine steps on their
// own thread.
void Engine_Install_Links();
// Puts the layers' defaults back.
void Engine_Remove_Links();
