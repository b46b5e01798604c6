// The input tasks and neighbour modules that the client state machine and client start call
// on the client thread but that live in modules built apart (keyboard dispatcher, scanner,
// mouse, TFTP daemon, script runner, mnemonics, background task, host resolver, voice). Each
// slot starts with what a client without that module does, so the engine runs before they
// exist and tests can watch the calls.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "basecode/key_record.h"

struct EngineTasks {
    // The engine pass, after the network pump step and the service loop, in this order.
    std::function<void()> keyb_dispatch;
    std::function<void()> scan_send;
    std::function<void()> mouse_task;
    std::function<void()> tftp_poll;
    std::function<void()> script_step;
    std::function<void()> mnemonic_task;
    std::function<void()> background_task;

    // Script runner: load by name (0 loaded), start the loaded one, running, abort (flag).
    std::function<int(const std::string& name)> script_load;
    std::function<void()> script_start;
    std::function<bool()> script_running;
    std::function<void(int flag)> script_abort;

    // Scanner: drop waiting scans, close the test scanner (flag), wedge mode.
    std::function<void()> scanner_flush;
    std::function<void(int flag)> test_scanner_close;
    std::function<void(bool wedge)> scanner_set_wedge;

    // Host address resolver: the address of the host text (0 none, UINT32_MAX unresolved),
    // starting it when asked; the end of a resolve with progress dots.
    std::function<uint32_t(const std::string& host, bool start)> resolve_host;
    std::function<void(int progress, int dots, int flag)> resolver_end;

    // Clears the presentation-space and GUI-element flags the screen layer keeps per session.
    std::function<void()> presentation_clear;
    // Clears the host's scanner-off request before a session switch.
    std::function<void()> scanner_off_clear;
    // The connect (default: Client_Connect_Host).
    std::function<int(int silent, KeyCode* key)> connect_host;
    // Asks the main frame to paint the logo screen.
    std::function<void()> paint_logo;
    // Devices started after a connect; platform state hook.
    std::function<void()> devices_start;
    std::function<void()> state_hook;
    // Out-of-range wait before a connect: true when the user aborted it.
    std::function<bool()> oor_wait_aborted;
    // The companion driver's state character ('A' while it resets); 0 when none is found.
    std::function<char()> companion_driver_state;
    // Host menu over the session's screen: items "n=text" joined by ",". The chosen number,
    // 0 when the user aborted, negative on an error (default: the default item, as a client
    // without a menu takes the selected server).
    std::function<int(const std::string& title, const std::string& items, int default_item)>
        host_menu;
};

EngineTasks& Engine_Tasks();
void Reset_Engine_Tasks();
