/*
 * Loads the agent library at run time and keeps what it sends to its host, so that tests can
 * compare requests and log lines. Both callbacks append to one shared record under its lock, and
 * SetUp empties that record before a test. Install comes before Create, Initialize builds on
 * Create, and Open adds a grammar pair and an open speech session. TearDown undoes this in
 * reverse: agent object, library, then installation.
 */
#include "qvvocastrand/agent_fixture.h"

#include <cstdio>
#include <cstring>

namespace {

int Record_Request(int type, char** strings, int count) {
    AgentHostRecord& host = Agent_Host();
    AgentRequest request{type, {}};
    for (int i = 0; i < count; ++i)
        request.strings.emplace_back(strings[i]);
    // The request was copied above, so the record keeps the strings as the agent sent them; the
    // answers go only into the agent's own buffers.
    if (type == QVVV_REQUEST_GET_CURSOR && count == 2) {
        std::snprintf(strings[0], QVVV_REQUEST_STRING_BYTES, "%d", host.cursor_column.load());
        std::snprintf(strings[1], QVVV_REQUEST_STRING_BYTES, "%d", host.cursor_row.load());
    }
    std::lock_guard hold(host.lock);
    host.requests.push_back(std::move(request));
    return 1;
}

void Record_Log(int, const char* line) {
    std::lock_guard hold(Agent_Host().lock);
    Agent_Host().log.emplace_back(line);
}

}  // namespace

AgentHostRecord& Agent_Host() {
    static AgentHostRecord record;
    return record;
}

void AgentTest::SetUp() {
    std::lock_guard hold(Agent_Host().lock);
    Agent_Host().requests.clear();
    Agent_Host().log.clear();
    Agent_Host().cursor_column = 0;
    Agent_Host().cursor_row = 0;
}

void AgentTest::TearDown() {
    // The pointer is null when Create never ran or the test shut the agent down itself. The
    // library is closed after the object is gone, since the object's code lives in it.
    if (agent_ != nullptr) {
        agent_->Uninitialize_Agent();
        shutdown_(&agent_);
    }
    if (agent_library_ != nullptr) dlclose(agent_library_);
    install_.reset();
}

void AgentTest::Install(const std::string& variant, bool hold) {
    install_ = std::make_unique<SpeechInstall>(home_.Program(), variant, hold);
}

void AgentTest::Create() {
    agent_library_ = dlopen(home_.Path("libqvvocastrand.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(agent_library_, nullptr) << dlerror();
    initialize_ =
        reinterpret_cast<QVVV_INTF_Initialize_Fn>(dlsym(agent_library_, "QVVV_INTF_Initialize"));
    shutdown_ =
        reinterpret_cast<QVVV_INTF_Shutdown_Fn>(dlsym(agent_library_, "QVVV_INTF_Shutdown"));
    ASSERT_NE(initialize_, nullptr);
    ASSERT_NE(shutdown_, nullptr);
    ASSERT_EQ(initialize_(&agent_), 0);
    ASSERT_NE(agent_, nullptr);
}

void AgentTest::Initialize() {
    ASSERT_NO_FATAL_FAILURE(Create());
    // Only a non-null address is needed here; static keeps it valid after this method returns.
    static int module = 0;
    ASSERT_EQ(agent_->Initialize_Agent(&module, 0, reinterpret_cast<uintptr_t>(&Record_Log)), 0);
    ASSERT_EQ(agent_->Set_Host_Callback(7, Record_Request), 0);
}

void AgentTest::Write_Grammar(const std::string& base) {
    home_.Write_File(base + ".vbin", "compiled");
    home_.Write_File(base + ".xml", "<grammar/>");
}

void AgentTest::Open() {
    ASSERT_NO_FATAL_FAILURE(Initialize());
    Write_Grammar("yard");
    ASSERT_EQ(agent_->VVOICE_Open_Speech("yard.xml", 8, 0), 0);
    // Drops the calls made by opening, so a test's first Vendor_Calls shows only its own.
    Vendor_Calls();
}

std::vector<AgentRequest> AgentTest::Requests() {
    std::lock_guard hold(Agent_Host().lock);
    return Agent_Host().requests;
}

bool AgentTest::Logged(const std::string& text) {
    std::lock_guard hold(Agent_Host().lock);
    for (const std::string& line : Agent_Host().log)
        if (line.find(text) != std::string::npos) return true;
    return false;
}

std::string AgentTest::Vendor_Calls() {
    return install_->Vendor_Calls();
}
