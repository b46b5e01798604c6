// The machine's load average, as a bench prints it beside its figures: "1.20 0.85 0.40".
#pragma once

#include <fstream>
#include <string>

inline std::string Load_Average() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}
