// A network login that never runs and notes each time it is looked at.
#pragma once

#include <functional>

#include "platform/device_hooks.h"

struct NotedLogin final : NetworkLogin {
    std::function<void()> note;
    bool Active() override {
        if (note) note();
        return false;
    }
};
