// The speech client's process-wide state (its two sources share it).
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "qvvocastrand/qvvocastrand.h"

// The last text handed to the agent to say; it stays until the next say or shut-down.
struct PendingSay {
    std::u16string text;
    QvvvSayRecord record;
};

struct SpeechClientState {
    // Window thread only.
    void* library = nullptr;
    CQVVocastrand* object = nullptr;
    uintptr_t context = 0;
    std::unique_ptr<PendingSay> pending_say;
    // Read by any thread.
    std::atomic<int> available{0};
    // Speech is closing or shutting down: a cursor request stops waiting for the window.
    std::atomic<bool> closing{false};
};
SpeechClientState& Speech_State();
// Wakes every cursor question waiting for the frame (after closing was set).
void Speech_Wake_Cursor_Waiters();
