// The phrases the speech agent speaks for client events 1 to 21; "null" and empty phrases are
// silent. Event 21 (the server disables voice) is the agent's own wording.
#pragma once

inline constexpr int Event_Phrase_Count = 21;
inline constexpr const char* Event_Phrase_Texts[Event_Phrase_Count] = {
    "Quorvantel Vocastrand Ready!",
    "client connected",
    "switching session",
    "out of range, please return to coverage area",
    "linking, attempting to re-connect",
    "",
    "voice is shutting down",
    "speak louder",
    "this is the loudest",
    "speak softer",
    "this is the softest",
    "speak faster",
    "this is the fastest",
    "speak slower",
    "this is the slowest",
    "pitch higher",
    "this is the highest",
    "pitch lower",
    "this is the lowest",
    "reset configuration",
    "voice is disabled by the server",
};
