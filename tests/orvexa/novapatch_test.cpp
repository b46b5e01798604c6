/*
 * Puts the updater's run through a recorder that notes launches and waits as text lines, so a test
 * can compare what would have been started. A test lays files under QVOrvexa/, sets the exit code
 * to be reported, calls Run, and then reads the result word, the product list and the recorded
 * lines. The recorder and the updater's results outlive a single test, so the fixture clears them
 * at both ends. The log parser is also fed raw bytes directly, apart from a run.
 */
#include "orvexa/intf/novapatch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "basecode/config_load.h"
#include "basecode/settings_table.h"
#include "platform/system_actions.h"
#include "support/logged_test.h"

namespace {

// A ceiling and not a delay: Run polls every millisecond and leaves once the updater is idle, so
// the full time is spent only when a worker is stuck.
constexpr int Run_Bound_Ms = 10000;

// A UTF-16LE text with its byte-order mark.
std::string Utf16_File(const std::string& text) {
    // FF FE announces low byte first, so the loop puts a zero high byte after each character: "E"
    // becomes 45 00. That is right for plain ASCII, which is what the tests pass in.
    std::string bytes = "\xFF\xFE";
    for (char c : text) {
        bytes.push_back(c);
        bytes.push_back('\0');
    }
    return bytes;
}

class NovapatchTest : public LoggedIniTest {
  protected:
    void SetUp() override {
        LoggedIniTest::SetUp();
        // The cast gives null if something other than the recorder is installed. The assertion
        // then ends the set-up and the test body is skipped, so no real program can be launched by
        // it.
        actions_ = dynamic_cast<RecordingSystemActions*>(&Platform_System_Actions());
        ASSERT_NE(actions_, nullptr);
        actions_->Clear();
        Load("");
    }
    void TearDown() override {
        Novapatch_Reset();
        // The sink may refer to locals of a test body that has already returned, so it has to be
        // detached before anything more is recorded.
        actions_->Set_Sink(nullptr);
        actions_->Set_Exit_Code(0);
        LoggedIniTest::TearDown();
    }
    void Load(const std::string& lines) {
        // SetUp has already loaded an empty section when a test calls this with its own lines, so
        // the settings in memory are dropped first. A failed assertion here leaves this function
        // but not the calling test.
        Config_Reset_Memory();
        home_.Write_File("quorvant.ini", "[defaults]\r\n" + lines);
        ASSERT_EQ(Config_Load_All(0), 0);
    }
    void Updater_Files() {
        // The three files looked for before a launch, each with its own result when it is missing.
        // Their content does not matter here.
        for (const char* name : {"manifest.xml", "Novapatch.xml", "Novapatch.exe"})
            home_.Write_File(std::string("QVOrvexa/") + name, "x");
    }
    // Runs the updater and waits, with a bound, until its worker stored the result.
    uint32_t Run(int mode) {
        // Zero says that the request was taken, not that the update worked: it is also the answer
        // when a file is missing. The outcome arrives in the result word.
        EXPECT_EQ(QVOH_Run_Novapatch(mode, 0), 0);
        const auto until =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(Run_Bound_Ms);
        while (!Novapatch_Idle() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_TRUE(Novapatch_Idle());
        return QVOH_Result_Word();
    }
    static std::string Products(size_t capacity = 2048) {
        // Zeroed so that the call finds an empty string to append to. The size includes the
        // terminator, so a capacity of 8 leaves room for 7 characters.
        std::vector<char> text(capacity, '\0');
        QVOH_Str_Append(text.data(), text.size());
        return text.data();
    }

    RecordingSystemActions* actions_ = nullptr;
};

TEST_F(NovapatchTest, AMissingFileAnswersWithoutStartingAnything) {
    const struct {
        std::vector<const char*> files;
        int32_t result;
    } cases[] = {
        {{}, Novapatch_No_Manifest},
        {{"manifest.xml"}, Novapatch_No_Config},
        {{"manifest.xml", "Novapatch.xml"}, Novapatch_No_Program},
    };
    // Files stay in place from one case to the next, so each case adds one more and the missing
    // file moves on: manifest, then config, then program.
    for (const auto& c : cases) {
        for (const char* name : c.files)
            home_.Write_File(std::string("QVOrvexa/") + name, "x");
        // The result codes are signed and the word is unsigned, so the cast compares the same
        // bits.
        EXPECT_EQ(Run(NOVAPATCH_CHECK), static_cast<uint32_t>(c.result));
    }
    EXPECT_TRUE(actions_->Actions().empty());
    // The last run left Novapatch_No_Program, so this shows that the reset answers with the
    // cleared value and not with the one it replaced.
    EXPECT_EQ(QVOH_Reset_Result_Word(), Novapatch_No_Result);
    EXPECT_EQ(QVOH_Result_Word(), Novapatch_No_Result);
}

TEST_F(NovapatchTest, ACheckRunsByArgvAndCollectsTheProductsOfItsLog) {
    Updater_Files();
    home_.Write_File("QVOrvexa/novapatch.log", "left from before");
    const std::string folder = home_.Program() + "/QVOrvexa/";
    // The updater writes its log while it runs; the stale one is gone before it starts.
    bool stale_seen = true;
    actions_->Set_Sink([&](const std::string& line) {
        // The wait is recorded through the same sink. Without this return, that later line would
        // find the fresh log and turn stale_seen back to true.
        if (line.find("launch:") == std::string::npos) return;
        stale_seen = home_.Exists("QVOrvexa/novapatch.log");
        // Of the four lines the first is a comment and the third has another error code. The
        // second and fourth count, and the blanks around "Scanner Kit" are trimmed.
        home_.Write_File("QVOrvexa/novapatch.log",
                         Utf16_File("# Error 0x80070002: [Product: Commented]\r\n"
                                    "  12:00 Error 0x80070002: missing [Product:  Scanner Kit ]\r\n"
                                    "12:01 Error 0x80070005: denied [Product: Other]\r\n"
                                    "12:02 Error 0x80070002: missing [Product: Label Pack]\r\n"));
    });
    actions_->Set_Exit_Code(5);
    EXPECT_EQ(Run(NOVAPATCH_CHECK), 5u);
    EXPECT_FALSE(stale_seen);
    EXPECT_EQ(actions_->Actions(),
              (std::vector<std::string>{
                  "launch: " + folder + "Novapatch.exe -hidden -auto:check -set:loglevel=3",
                  "wait child 0 5000"}));
    EXPECT_EQ(Products(), "Scanner Kit~Label Pack~");
    // A reply with little room gets as much as fits.
    EXPECT_EQ(Products(8), "Scanner");
    // A new check starts its list again.
    actions_->Set_Sink(nullptr);
    actions_->Set_Exit_Code(0);
    // Nothing writes a log in this run, so an empty list shows that the old list and the old log
    // file are both gone.
    EXPECT_EQ(Run(NOVAPATCH_CHECK), 0u);
    EXPECT_EQ(Products(), "");
}

TEST_F(NovapatchTest, AnInstallEndsTheSessionAndConnectsAgainAfterwards) {
    Load("qvo_dm_appup_debug=1\r\n");
    Updater_Files();
    actions_->Set_Exit_Code(0);
    EXPECT_EQ(Run(NOVAPATCH_INSTALL), 0u);
    const std::string program = home_.Program() + "/QVOrvexa/Novapatch.exe";
    EXPECT_EQ(
        actions_->Actions(),
        (std::vector<std::string>{"launch: " + program + " -hidden -auto:install -set:loglevel=4",
                                  "wait child 0 -1"}));
    EXPECT_EQ(Config_Get_Int(CFG_AUTO_CONNECT, 0), 1);

    // An exit code that cannot be read takes the reconnect back and leaves no result.
    actions_->Set_Exit_Code(-1);
    // The run before left a result of 0 and a reconnect of 1, so neither expected value can be a
    // leftover.
    EXPECT_EQ(Run(NOVAPATCH_INSTALL), Novapatch_No_Result);
    EXPECT_EQ(Config_Get_Int(CFG_AUTO_CONNECT, 0), 0);
}

TEST_F(NovapatchTest, TheLogParseTakesOnlyCompleteMissingProductLines) {
    const struct {
        const char* name;
        std::string bytes;
        int found;
        const char* products;
    } cases[] = {
        {"8-bit", "Error 0x80070002: a [Product: One]\nError 0x80070002: b [Product: Two ]\n", 2,
         "One~Two~"},
        {"UTF-16", Utf16_File("Error 0x80070002: [Product: Wide]\r\n"), 1, "Wide~"},
        {"comments and blanks", "; Error 0x80070002: [Product: A]\n\n#x\n", 0, ""},
        {"product before the error", "[Product: A] Error 0x80070002:\n", 0, ""},
        {"no closing bracket", "Error 0x80070002: [Product: A\n", 0, ""},
        {"odd UTF-16 tail", std::string("\xFF\xFE", 2) + std::string("E\0r", 3), 0, ""},
        {"a line past 2048 bytes is cut", std::string(2040, 'x') + "Error 0x80070002: [Product: A]",
         0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string products;
        EXPECT_EQ(Novapatch_Parse_Log_Bytes(c.bytes.data(), c.bytes.size(), &products), c.found);
        EXPECT_EQ(products, c.products);
    }
    // The list stops growing at its cap; every product is still counted.
    std::string many;
    // Uncut, the list would take 2290 characters: 10 entries of 10, 90 of 11 and 100 of 12, each
    // with its "~".
    for (int i = 0; i < 200; ++i)
        many += "Error 0x80070002: [Product: Product-" + std::to_string(i) + "]\n";
    std::string products;
    EXPECT_EQ(Novapatch_Parse_Log_Bytes(many.data(), many.size(), &products), 200);
    EXPECT_LE(products.size(), Novapatch_Products_Max);
    // A closing "~" shows that an entry which does not fit is left out whole and not cut in the
    // middle.
    EXPECT_EQ(products.back(), '~');
    EXPECT_EQ(QVOH_Parse_Novapatch_Log(home_.Path("QVOrvexa/none.log")), 1);
}

}  // namespace
