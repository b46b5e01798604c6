// The session pick of start-up: one instance alone, or one of up to eight instances each in
// its own session slot. Read straight from quorvant.ini, since the settings load runs later,
// when the main frame is created.
#pragma once

#include <string>

struct SessionPickSettings {
    std::string multiple_instances;  // "count" or "count,index"
    int allow_window_resize = 0;
};
SessionPickSettings Session_Pick_Read_Settings();

struct SessionPick {
    bool multi_session = false;
    int count = 0;           // the first number of multiple_instances, as written
    bool has_index = false;  // a second field follows a comma
    int limit = 0;           // count clamped to the slots there are; 0 with a single instance
};
// Several instances only when multiple_instances gives a count other than 0 and
// allow_window_resize is on.
SessionPick Session_Pick_Mode(const SessionPickSettings& settings);

// Whether the slot this process took (0: every slot was held) lets it run: a slot within the
// limit, or, with the comma form, one up to the count as written. A process that got no slot
// never runs: it would share the first instance's session number.
bool Session_Pick_Accepts(const SessionPick& pick, int slot);
