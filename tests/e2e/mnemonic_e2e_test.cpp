// Mnemonics and scans on the whole engine against qvsim: what the window side queues reaches
// the host in its record, and a configuration scan stays on the device.
#include <cstdio>
#include <string>
#include <vector>

#include "basecode/wkzwinapi.h"
#include "engine_fixture.h"

namespace {

class MnemonicE2eTest : public EngineE2eTest {
  protected:
    // The plain client records qvsim has that begin with prefix.
    std::vector<std::string> Records(const std::string& prefix) {
        std::vector<std::string> found;
        for (const qvsim::ReceivedRecord& r : sim_->Records())
            if (r.plain.rfind(prefix, 0) == 0) found.push_back(r.plain);
        return found;
    }
    bool Arrives(const std::string& record) {
        return Eventually([&] { return !Records(record).empty(); });
    }
    static void Queue_Scan(const std::string& data) {
        ScanRecord r{};
        r.symbology = 0x40;
        r.length = static_cast<uint32_t>(data.size());
        data.copy(r.data, sizeof(r.data));
        ASSERT_EQ(Win_Send_Scan(r), 0);
    }
};

TEST_F(MnemonicE2eTest, QueuedMnemonicsReachTheHostByName) {
    ASSERT_NO_FATAL_FAILURE(Connect_Session());
    MnemonicRecord m{};
    m.code = MNEMONIC_PF1;
    ASSERT_EQ(Win_Send_Mnemonic(m), 0);
    m.code = MNEMONIC_UNKNOWN;
    std::snprintf(m.name, sizeof(m.name), "[custom]");
    ASSERT_EQ(Win_Send_Mnemonic(m), 0);

    EXPECT_TRUE(Arrives("AH~08~[custom]~"));
    EXPECT_EQ(Records("AH~"), (std::vector<std::string>{"AH~05~[pf1]~", "AH~08~[custom]~"}));
}

TEST_F(MnemonicE2eTest, ScansReachTheHostAndConfigurationScansStayOnTheDevice) {
    ASSERT_NO_FATAL_FAILURE(Connect_Session());
    ASSERT_NO_FATAL_FAILURE(Queue_Scan("!Cdevice_name=SCANNED~M[key=41410C]!"));
    ASSERT_NO_FATAL_FAILURE(Queue_Scan("ABC123"));

    EXPECT_TRUE(Arrives("AD~40~0~06~ABC123~ ~"));
    // The configuration scan went first: its setting is saved and its key command sent.
    EXPECT_TRUE(Logged("Setting Saved device_name=SCANNED"));
    EXPECT_EQ(Records("AC~"), std::vector<std::string>{"AC~41410C~ ~"});
    EXPECT_EQ(Records("AD~").size(), 1u);
    EXPECT_NE(home_.Read_File("quorvant.ini").find("device_name=SCANNED"), std::string::npos);
}

}  // namespace
