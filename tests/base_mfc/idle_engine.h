// A client thread that starts nothing and runs until the stop, for frame and application
// tests that drive the engine's state themselves.
#pragma once

#include <chrono>
#include <thread>

#include "basecode/engine_state.h"
#include "engine/client_thread.h"

inline void Install_Idle_Engine() {
    ClientThreadSeams& thread = Client_Thread_Seams();
    thread.client_start = [](const ClientStartRequest&) { return 0; };
    thread.client_run = [] {
        while (!Engine_Stop_Requested())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    thread.client_stop = [] { return 0; };
}
