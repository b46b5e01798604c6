// Scenarios: a small text format, one command per line (the format is described at the
// top of scenario.cpp and in README.md).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "login.h"
#include "records.h"

namespace qvsim {

// Time limit of a waiting command (login, expect, reply) unless a timeout line says
// otherwise, and of the final wait for our packets to be acknowledged.
constexpr int64_t Scenario_Timeout_Default_Ms = 5000;
// Longest wait or timeout a line may ask for.
constexpr int64_t Scenario_Ms_Max = 3600 * 1000;

enum class ScenarioOp {
    Login,
    Send,
    Expect,
    Reply,
    Reply_Unknown,
    Wait,
    Timeout,
    Drop_Link,
    Restore_Link,
    Mode,
    Rekey,
    Query_Answer,
    Mute_Link,
    Unmute_Link,
    Ims,
    End_Session,
};

struct ScenarioCommand {
    ScenarioOp op = ScenarioOp::Wait;
    int line = 0;
    ServiceRequest request;  // send
    Pattern pattern;         // expect, reply
    int64_t ms = 0;          // wait, timeout
    int mode = 0;            // mode
    bool has_key = false;    // mode ... key SEED LENGTH
    int32_t seed = 0;
    int key_length = 0;
    std::string text;  // rekey
    QueryAnswer answer = QueryAnswer::Auto;
};

struct Scenario {
    std::vector<ScenarioCommand> commands;
};

// Parses every line; on any error returns false with one "line N: ..." text per bad line.
bool Parse_Scenario(std::string_view text, Scenario* out, std::vector<std::string>* errors);

enum class ScenarioState { None, Running, Passed, Failed };

struct ScenarioResult {
    ScenarioState state = ScenarioState::None;
    int line = 0;         // the line that failed
    std::string message;  // why it failed
};

}  // namespace qvsim
