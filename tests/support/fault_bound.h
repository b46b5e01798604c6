// The real-time bound of a test's wait for what the code under test is to do. A passing test
// never reaches it: it ends a wait only on a fault. A sanitized build on a loaded two-core
// machine can run many times slower than alone, and every time-out of the client's own (a
// device's answer, a printer's job) must fit inside it, so it is wide.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

inline constexpr int Fault_Bound_Ms = 60000;

// Polls cond in real time until it holds (true) or bound_ms pass (false).
inline bool Wait_Until(const std::function<bool()>& cond, int bound_ms = Fault_Bound_Ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(bound_ms);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}
