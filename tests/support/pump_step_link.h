// An engine link for tests that run the network pump on their own thread: the pump never
// sleeps, and each of its steps runs on_step and is counted (a step asks once whether it may
// sleep, unless shutdown has begun); a test may say whether a host menu shows. Everything
// else answers as the link's defaults do.
#pragma once

#include <functional>

#include "basecode/engine_link.h"

class PumpStepLink : public EngineLink {
  public:
    bool Can_Sleep() override {
        ++steps;
        if (on_step) on_step();
        return false;
    }

    bool Host_Menu_Active() override { return menu_active ? menu_active() : false; }

    std::function<void()> on_step;
    int steps = 0;
    // Whether a host menu shows; empty: none does.
    std::function<bool()> menu_active;
};
