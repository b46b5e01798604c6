// The speech agent library loaded from a temporary program folder beside the stand-in vendor
// libraries, with a recording host callback and log sink.
#pragma once

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "qvvocastrand/qvvocastrand.h"
#include "support/speech_install.h"
#include "support/test_home.h"

// One host request as the agent made it.
struct AgentRequest {
    int type = 0;
    std::vector<std::string> strings;
    friend bool operator==(const AgentRequest&, const AgentRequest&) = default;
};

// What the agent sent to the host; process-wide, since the callbacks are plain functions.
struct AgentHostRecord {
    std::mutex lock;
    std::vector<AgentRequest> requests;
    std::vector<std::string> log;
    // The cursor the host reports.
    std::atomic<int> cursor_column{0};
    std::atomic<int> cursor_row{0};
};
AgentHostRecord& Agent_Host();

class AgentTest : public QvTest {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Links the agent and the stand-in vendor into the program folder; variant names the
    // folder of one library that replaces its full stand-in ("" for none).
    // hold: the test opens the stand-ins too, for their controls and records.
    void Install(const std::string& variant = "", bool hold = true);
    // Loads the agent and creates its object (no slot called).
    void Create();
    // Create, then Initialize_Agent with the recording log sink and Set_Host_Callback.
    void Initialize();
    // Initialize, write the grammar pair "yard.vbin"/"yard.xml", open speech with it.
    void Open();
    void Write_Grammar(const std::string& base);

    std::vector<AgentRequest> Requests();
    bool Logged(const std::string& text);
    // The stand-ins' calls since the last take, one a line.
    std::string Vendor_Calls();

    void* Te_Control(const char* name) { return install_->Te_Control(name); }
    template <typename F>
    F* Te(const char* name) {
        return reinterpret_cast<F*>(Te_Control(name));
    }

    std::unique_ptr<SpeechInstall> install_;
    void* agent_library_ = nullptr;
    CQVVocastrand* agent_ = nullptr;
    QVVV_INTF_Initialize_Fn initialize_ = nullptr;
    QVVV_INTF_Shutdown_Fn shutdown_ = nullptr;
};
