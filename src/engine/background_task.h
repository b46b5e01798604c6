// The background task: one step of the engine pass that runs the work the window side queued
// in the background mailbox (a program the user's key action asks for).
#pragma once

#include <functional>

// Takes one record from the background mailbox; a run-program record runs the program as the
// host's run-program service does, any other kind is dropped. Nothing waits: no step.
void Background_Task();

// For tests of the engine's other modules: a stand-in for the step (empty: the module).
struct BackgroundTaskSeams {
    std::function<void()> step;
};
BackgroundTaskSeams& Background_Task_Seams();
