// A start-up script on the whole engine against qvsim: client start loads it, the first
// connect starts it, and it writes to the screen, sends a key and a scan to the host and ends.
#include <algorithm>
#include <string>
#include <vector>

#include "engine/script_control.h"
#include "engine_fixture.h"
#include "runc/ccx_assembler.h"

namespace {

const char* const Startup_Script = R"(
const title "SCRIPTED"
const key "0D0D00"
const scan "ITEM42"
func main
  load_imm 3
  push
  load_imm 1
  push
  load_const title
  push
  write_text
  load_const key
  push
  send_key
  load_const scan
  push
  send_scan
  load_imm 2
  push
  sleep
  halt
)";

class ScriptE2eTest : public EngineE2eTest {
  protected:
    // The screen is cleared again once the script has ended, so the text is looked for among
    // the writes the screen took.
    bool Text_Written(const std::string& text) {
        for (const DisplayTextFields& t : screen_.Texts()) {
            const std::string written(t.text, std::min<size_t>(t.count, sizeof(t.text)));
            if (written.find(text) != std::string::npos) return true;
        }
        return false;
    }
    std::vector<std::string> Records(const std::string& prefix) {
        std::vector<std::string> found;
        for (const qvsim::ReceivedRecord& r : sim_->Records())
            if (r.plain.rfind(prefix, 0) == 0) found.push_back(r.plain);
        return found;
    }
};

TEST_F(ScriptE2eTest, StartupScriptWritesTheScreenAndSendsAKeyAndAScan) {
    const CcxImage image = Ccx_Assemble(Startup_Script);
    home_.Write_File("demo.ccx", std::string(image.bytes.begin(), image.bytes.end()));
    ASSERT_NO_FATAL_FAILURE(Start_Engine("auto_connect=1\r\nscript_run=1\r\nscript_name=demo\r\n"));

    EXPECT_TRUE(Eventually([this] { return !Records("AC~").empty(); }));
    EXPECT_TRUE(Eventually([this] { return !Records("AD~").empty(); }));
    EXPECT_EQ(Records("AC~"), std::vector<std::string>{"AC~0D0D00~ ~"});
    // Kind 40 goes on the wire in hexadecimal.
    EXPECT_EQ(Records("AD~"), std::vector<std::string>{"AD~28~0~06~ITEM42~ ~"});
    EXPECT_TRUE(Eventually([this] { return Text_Written("SCRIPTED"); }));
    EXPECT_TRUE(Eventually([this] { return Logged("--- end script ---"); }));
    EXPECT_TRUE(Logged("script: loaded=demo"));
    EXPECT_TRUE(Logged("--- script=demo ---"));
    EXPECT_TRUE(Seen(CLIENT_SCRIPT));
}

}  // namespace
