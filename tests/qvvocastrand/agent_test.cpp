// The speech agent library against the scripted stand-in vendor: its exports, the binding
// of the vendor, grammars, opening and closing, the screen mirror, the ops and speaking.
#include <array>
#include <string>
#include <vector>

#include "qvvocastrand/agent_fixture.h"

namespace {

using FireOp = int(const char*, const char*);

class AgentExportsTest : public AgentTest {};

// Initialising a pointer that already holds an object must fail and leave it unchanged. The last
// shutdown nulls agent_, so TearDown has nothing more to do for the object.
TEST_F(AgentExportsTest, OneObjectPerPointerAndShutdownRefusesNull) {
    ASSERT_NO_FATAL_FAILURE(Install());
    ASSERT_NO_FATAL_FAILURE(Create());
    CQVVocastrand* first = agent_;
    EXPECT_EQ(initialize_(&agent_), QVVV_E_FAIL);
    EXPECT_EQ(agent_, first);
    CQVVocastrand* none = nullptr;
    EXPECT_EQ(shutdown_(&none), QVVV_E_FAIL);
    EXPECT_EQ(shutdown_(nullptr), QVVV_E_FAIL);
    // A fresh object is closed, not loaded, and refuses to open before initialisation.
    EXPECT_EQ(agent_->Is_Speech_Closed(), 1);
    EXPECT_EQ(agent_->Methods_Loaded(), 0);
    EXPECT_EQ(agent_->VVOICE_Open_Speech("x.xml", 5, 0), QVVV_METHODS_NOT_LOADED);
    EXPECT_EQ(shutdown_(&agent_), 0);
    EXPECT_EQ(agent_, nullptr);
}

// TearDown still uninitialises and shuts down this object, so both calls must cope with an
// initialisation that failed.
TEST_F(AgentExportsTest, WithoutAModuleHandleInitialisationFails) {
    ASSERT_NO_FATAL_FAILURE(Install());
    ASSERT_NO_FATAL_FAILURE(Create());
    EXPECT_EQ(agent_->Initialize_Agent(nullptr, 0, 0), 1);
    EXPECT_EQ(agent_->Methods_Loaded(), 0);
}

// Each missing vendor library or entry point: initialisation fails with its log line, both
// libraries are freed and the object still shuts down.
struct MissingCase {
    // Folder of the library that lacks one entry point, or "" for the complete set.
    const char* variant;
    const char* remove;  // a library file taken away, or ""
    // Logged looks for this as a substring, so whatever follows "Load Error=" in the log is left
    // open.
    const char* line;
};

class AgentMissingTest : public AgentTest, public ::testing::WithParamInterface<MissingCase> {};

TEST_P(AgentMissingTest, LeavesSpeechUnavailable) {
    // hold is false because the case removes or replaces a vendor library, so the test itself does
    // not open them.
    ASSERT_NO_FATAL_FAILURE(Install(GetParam().variant, false));
    // An empty name means nothing is taken away. The file goes before the agent is loaded, so
    // neither loading nor initialising can find it.
    if (GetParam().remove[0] != 0) {
        ASSERT_EQ(unlink(home_.Path(GetParam().remove).c_str()), 0);
    }
    ASSERT_NO_FATAL_FAILURE(Create());
    static int module = 0;
    // The fixture's Initialize cannot serve here, as it asserts success, and its log sink is local
    // to its own source file. The plus sign turns the lambda into a plain function pointer, which
    // can then be cast to an integer.
    EXPECT_EQ(agent_->Initialize_Agent(&module, 0,
                                       reinterpret_cast<uintptr_t>(+[](int, const char* line) {
                                           std::lock_guard hold(Agent_Host().lock);
                                           Agent_Host().log.emplace_back(line);
                                       })),
              1);
    EXPECT_TRUE(Logged(GetParam().line)) << GetParam().line;
    EXPECT_EQ(agent_->Methods_Loaded(), 0);
    Write_Grammar("yard");
    // The grammar pair exists, so the refusal comes from the unbound vendor and not from a missing
    // grammar.
    EXPECT_EQ(agent_->VVOICE_Open_Speech("yard.xml", 8, 0), QVVV_METHODS_NOT_LOADED);
    EXPECT_EQ(agent_->Say_Event_Prompt(0, 2), QVVV_NOT_OPEN);
    // TearDown calls this a second time, so it has to bear being repeated.
    EXPECT_EQ(agent_->Uninitialize_Agent(), 0);
}

// The first two rows take away a whole library; each of the others keeps both libraries and lacks
// a single entry point.
INSTANTIATE_TEST_SUITE_P(
    Vendor, AgentMissingTest,
    ::testing::Values(
        MissingCase{"", "libVVDesktopTEInterface.so",
                    "vvoice: failed on libVVDesktopTEInterface.so Load Error="},
        MissingCase{"", "libVocaspeechW2K.so", "vvoice: failed on libVocaspeechW2K.so Load Error="},
        MissingCase{"without_VVTEInit", "", "failed to retrieve VVTEInit() Entry Point"},
        MissingCase{"without_VVTEClose", "", "failed to retrieve VVTEClose() Entry Point"},
        MissingCase{"without_VVTEFindScreen", "",
                    "failed to retrieve VVTEFindScreen() Entry Point"},
        MissingCase{"without_VVTEFindField", "", "failed to retrieve VVTEFindField() Entry Point"},
        MissingCase{"without_VVTEGetFieldLoc", "",
                    "failed to retrieve VVTEGetFieldLoc() Entry Point"},
        MissingCase{"without_VVTERegisterSemanticCallback", "",
                    "failed to retrieve VVTERegisterSemanticCallback() Entry Point"},
        MissingCase{"without_VVSayStringA", "", "failed to retrieve VVSayStringA() Entry Point"},
        MissingCase{"without_VVSayStringEx", "", "failed to retrieve VVSayStringEx() Entry Point"},
        MissingCase{"without_VVCopyString", "", "failed to retrieve VVCopyString() Entry Point"},
        MissingCase{"without_VVSetTTSParam", "", "failed to retrieve VVSetTTSParam() Entry Point"},
        MissingCase{"without_VVTESession", "", "failed to retrieve VVTESession() Entry Point"}));

// Initialises the agent but leaves speech closed, so choosing a grammar is tested apart from
// opening one.
class AgentGrammarTest : public AgentTest {
  protected:
    void SetUp() override {
        AgentTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(Install());
        ASSERT_NO_FATAL_FAILURE(Initialize());
    }
    // The buffer starts zeroed, so an agent that writes nothing gives "" and not stray bytes.
    std::string Active() {
        char text[300] = {};
        agent_->Get_Active_Grammar(text, sizeof(text));
        return text;
    }
};

// With or without the extension, the agent ends up with the same full path of the .xml in the
// program folder. The length argument leaves out the terminator: 8 for "yard.xml", 4 for "yard".
TEST_F(AgentGrammarTest, APairIsFoundByExtensionOrWithout) {
    Write_Grammar("yard");
    EXPECT_EQ(agent_->Set_Active_Grammar("yard.xml", 8), 0);
    EXPECT_EQ(Active(), home_.Path("yard.xml"));
    EXPECT_TRUE(Logged("vvoice: VBIN len="));
    EXPECT_EQ(agent_->Set_Active_Grammar("yard", 4), 0);
    EXPECT_EQ(Active(), home_.Path("yard.xml"));
    // A name too short to hold an extension gets one appended.
    Write_Grammar("a");
    EXPECT_EQ(agent_->Set_Active_Grammar("a", 1), 0);
    EXPECT_EQ(Active(), home_.Path("a.xml"));
}

TEST_F(AgentGrammarTest, OnlyTheXmlOrANameOutsideTheProgramFolderIsNoGrammar) {
    home_.Write_File("lone.xml", "<grammar/>");
    EXPECT_EQ(agent_->Set_Active_Grammar("lone.xml", 8), QVVV_NO_ACTIVE_GRAMMAR);
    EXPECT_EQ(Active(), "");
    EXPECT_TRUE(Logged("vvoice: Set_Active_Grammar() missing grammar file"));
    // This pair is complete, so only its place can cause the refusal. The loop names it once by a
    // relative path and once by an absolute one.
    home_.Write_File("../out.vbin", "x");
    home_.Write_File("../out.xml", "x");
    for (const std::string& name : {std::string("../out.xml"), home_.Root() + "/out.xml"})
        EXPECT_EQ(agent_->Set_Active_Grammar(name.c_str(), static_cast<int>(name.size())),
                  QVVV_NO_ACTIVE_GRAMMAR)
            << name;
    // Without a name the path stays; with no pair the default grammar stands in.
    EXPECT_EQ(agent_->Set_Active_Grammar(nullptr, 0), QVVV_NO_ACTIVE_GRAMMAR);
    // Only the .xml of the default grammar is written, and that is enough here, whereas lone.xml
    // without its .vbin was refused above.
    home_.Write_File("qvtegrammar.xml", "<grammar/>");
    EXPECT_EQ(agent_->Set_Active_Grammar("none.xml", 8), 0);
    EXPECT_EQ(Active(), home_.Path("qvtegrammar.xml"));
}

TEST_F(AgentGrammarTest, OpenGrammarTakesTheNameThenTheDefault) {
    // Neither the named pair nor the default file exists yet, so both lookups fail and the log
    // names the default.
    EXPECT_EQ(agent_->Open_Grammar(1, "none.xml"), QVVV_NO_GRAMMAR_FILE);
    EXPECT_TRUE(Logged("vvoice: failed to find DEFAULT grammar file=["));
    Write_Grammar("yard");
    EXPECT_EQ(agent_->Open_Grammar(1, "yard.xml"), 0);
    // Found once: later calls keep it.
    EXPECT_EQ(agent_->Open_Grammar(1, "none.xml"), 0);
    // A null name opens speech with the grammar that Open_Grammar has kept.
    EXPECT_EQ(agent_->VVOICE_Open_Speech(nullptr, 0, 0), 0);
}

// Installs without initialising, so a test can script the vendor's results before the agent first
// calls it.
class AgentSpeechTest : public AgentTest {
  protected:
    void SetUp() override {
        AgentTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(Install());
    }
};

TEST_F(AgentSpeechTest, OpenAndCloseDriveTheVendor) {
    ASSERT_NO_FATAL_FAILURE(Initialize());
    EXPECT_EQ(agent_->VVOICE_Open_Speech("none.xml", 8, 0), QVVV_NO_ACTIVE_GRAMMAR);
    Write_Grammar("yard");
    // Empties the call record so that the exact comparison below starts with the open.
    Vendor_Calls();
    EXPECT_EQ(agent_->VVOICE_Open_Speech("yard.xml", 8, 0), 0);
    // Opening passes the full grammar path, registers the callback and makes the session call
    // last.
    EXPECT_EQ(Vendor_Calls(), "VVTEInit " + home_.Path("yard.xml") +
                                  "\nVVTERegisterSemanticCallback\nVVTESession 1 0\n");
    EXPECT_EQ(agent_->Is_Speech_Closed(), 0);
    // A second open succeeds without reaching the vendor: a repeated VVTEInit would show up in the
    // exact call list checked after the close.
    EXPECT_EQ(agent_->VVOICE_Open_Speech("yard.xml", 8, 0), 0);
    EXPECT_TRUE(Logged("vvoice: voice speech already open"));
    // The first number becomes the result of VVTEInit, the second that of VVTEClose, which is why
    // the close below returns 5.
    Te<void(int, int)>("Standin_Set_Results")(0, 5);
    EXPECT_EQ(agent_->VVOICE_Close_Speech(), 5);
    // The session call, now ending in 1, has to come before VVTEClose.
    EXPECT_EQ(Vendor_Calls(), "VVTESession 1 1\nVVTEClose\n");
    EXPECT_EQ(agent_->VVOICE_Close_Speech(), QVVV_NOT_OPEN);
    EXPECT_EQ(agent_->Is_Speech_Closed(), 1);
    // After uninitialisation opening answers 1.
    EXPECT_EQ(agent_->Terminate_Agent(), 0);
    EXPECT_EQ(agent_->VVOICE_Open_Speech("yard.xml", 8, 0), QVVV_FAILED);
}

TEST_F(AgentSpeechTest, AFailedInitStillLeavesSpeechOpenButDeaf) {
    // VVTEInit will return 3 and VVTEClose 4. The open passes the 3 on but still counts as open,
    // so the close reaches the vendor and returns 4.
    Te<void(int, int)>("Standin_Set_Results")(3, 4);
    ASSERT_NO_FATAL_FAILURE(Initialize());
    Write_Grammar("yard");
    EXPECT_EQ(agent_->VVOICE_Open_Speech("yard.xml", 8, 0), 3);
    EXPECT_EQ(agent_->Is_Speech_Closed(), 0);
    // After a failed VVTEInit the agent does not register its callback, so the vendor cannot hand
    // it any ops.
    EXPECT_EQ(Vendor_Calls().find("VVTERegisterSemanticCallback"), std::string::npos);
    EXPECT_EQ(agent_->Screen_Find(nullptr), 0);
    EXPECT_EQ(Te<int(const char16_t*, int, int)>("Standin_Fire_Screen")(u"  ", 0, 0), 0);
    EXPECT_EQ(agent_->VVOICE_Close_Speech(), 4);
}

// Starts with speech open and the call record drained, so a test can fire ops at once and compare
// calls from an empty state.
class AgentOpsTest : public AgentSpeechTest {
  protected:
    void SetUp() override {
        AgentSpeechTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(Open());
    }
    int Fire(int op, const char* first, const char* second) {
        return Te<int(int, const char*, const char*)>("Standin_Fire_Op")(op, first, second);
    }
    // Scripts the location that VVTEGetFieldLoc reports for a field id.
    void Field(int id, int column, int row, int length) {
        Te<void(int, int, int, int)>("Standin_Set_Field")(id, column, row, length);
    }
};

TEST_F(AgentOpsTest, SetFieldMovesTheCursorThenTypesTheText) {
    // Field 3 lies at column 10, row 4 while the host reports 0, 0, so the agent asks for the
    // cursor, sends "10" and "4", then types "42" with its length "2".
    Field(3, 10, 4, 8);
    // The host's cursor follows once the navigate request went out.
    EXPECT_EQ(Fire(4, "3", "42"), 1);
    const std::vector<AgentRequest> requests = Requests();
    // The recording host never moves its reported cursor, so the agent may ask again before it
    // types. Only the first two requests and the last one are therefore pinned down.
    ASSERT_GE(requests.size(), 3u);
    EXPECT_EQ(requests[0], (AgentRequest{QVVV_REQUEST_GET_CURSOR, {"", ""}}));
    EXPECT_EQ(requests[1], (AgentRequest{QVVV_REQUEST_SET_CURSOR, {"10", "4"}}));
    EXPECT_EQ(requests.back(), (AgentRequest{QVVV_REQUEST_SET_TEXT, {"42", "2"}}));
    EXPECT_NE(Vendor_Calls().find("VVTEGetFieldLoc 3"), std::string::npos);
}

TEST_F(AgentOpsTest, FieldZeroOnlyTypesAndAnEmptyTextOnlyPlaces) {
    // Id 0 names no field: the text is typed where the cursor stands, with neither a location
    // lookup nor a cursor request.
    EXPECT_EQ(Fire(11, "0", "abc"), 1);
    EXPECT_EQ(Requests(), (std::vector<AgentRequest>{{QVVV_REQUEST_SET_TEXT, {"abc", "3"}}}));
    EXPECT_EQ(Vendor_Calls().find("VVTEGetFieldLoc"), std::string::npos);
    Agent_Host().requests.clear();
    // The cursor already stands there: no navigate.
    Field(5, 0, 0, 4);
    // SetUp left the cursor at 0, 0, which is where field 5 lies, so the query is the only
    // request; the empty text adds none.
    EXPECT_EQ(Fire(4, "5", ""), 1);
    EXPECT_EQ(Requests(), (std::vector<AgentRequest>{{QVVV_REQUEST_GET_CURSOR, {"", ""}}}));
}

TEST_F(AgentOpsTest, EachOpAnswersAsItsRowSays) {
    struct Row {
        int op;
        int result;
    };
    // The same operands go to each op, so only the op code decides the answer. -1 stands for a
    // code outside the table and gets 0 like the ops that do nothing.
    for (const Row row : {Row{5, 1}, Row{7, 1}, Row{9, 0}, Row{12, 0}, Row{14, 0}, Row{20, 0},
                          Row{27, 0}, Row{28, 0}, Row{29, 0}, Row{30, 0}, Row{-1, 0}})
        EXPECT_EQ(Fire(row.op, "1", "t"), row.result) << row.op;
    EXPECT_TRUE(Logged("vvoice: OP_CODE=12 NOT implemented"));
    EXPECT_EQ(Fire(10, "13", ""), 1);
    EXPECT_EQ(Requests().back(), (AgentRequest{QVVV_REQUEST_PRESS_KEY, {"13"}}));
    // Op 13 takes column and row straight from its two strings, without a field lookup.
    EXPECT_EQ(Fire(13, "7", "2"), 1);
    EXPECT_EQ(Requests().back(), (AgentRequest{QVVV_REQUEST_SET_CURSOR, {"7", "2"}}));
    // After close every op is refused.
    agent_->VVOICE_Close_Speech();
    EXPECT_EQ(Fire(10, "13", ""), -1);
}

TEST_F(AgentOpsTest, SayAndGetFieldReadTheMirror) {
    // Written from column 4, the two leading blanks put the Q in column 6. The field covers ten
    // columns from there, "Qty: 12 ~~", and the trailing tildes and blanks are dropped, which
    // leaves "Qty: 12".
    const std::u16string row = u"  Qty: 12 ~~  ";
    EXPECT_EQ(agent_->Screen_Update_Wide(row.c_str(), static_cast<int>(row.size()), 4, 2, 0), 0);
    Field(1, 6, 2, 10);
    // Op 8 speaks the field's text and op 26 copies it; both cut it out of the mirror in the same
    // way.
    EXPECT_EQ(Fire(8, "1", ""), 1);
    EXPECT_EQ(Fire(26, "1", ""), 1);
    const std::string calls = Vendor_Calls();
    EXPECT_NE(calls.find("VVSayStringA Qty: 12\n"), std::string::npos) << calls;
    EXPECT_NE(calls.find("VVCopyString Qty: 12\n"), std::string::npos) << calls;
}

TEST_F(AgentOpsTest, TheScreenCallbackMatchesTheMirrorAndAsksForTheField) {
    const std::string screen = "MAIN MENU";
    EXPECT_EQ(agent_->Screen_Update(screen.c_str(), static_cast<int>(screen.size()), 3, 0, 0), 0);
    QvvvScreenIdentity identity;
    identity.columns = 80;
    identity.rows = 25;
    EXPECT_EQ(agent_->Screen_Find(&identity), 0);
    // The dump numbers rows from 1, and the three blanks show that the text starts in column 3.
    EXPECT_TRUE(Logged("01|   MAIN MENU"));
    auto fire = Te<int(const char16_t*, int, int)>("Standin_Fire_Screen");
    EXPECT_EQ(fire(u"MAIN", 3, 0), 1);
    EXPECT_EQ(Requests(), (std::vector<AgentRequest>{{QVVV_REQUEST_FIND_FIELD, {"0", "0"}}}));
    // Column 3 holds "MAIN"; "MENU" starts five columns further on, at 8. The text is on the
    // screen but not at the place asked for, so it is no match.
    EXPECT_EQ(fire(u"MENU", 3, 0), 0);
}

// Shapes and places past the mirror, the compare buffer and the dump are cut, never
// written or read past (AddressSanitizer watches).
TEST_F(AgentOpsTest, OversizedShapesAndPlacesStayInsideTheMirror) {
    // Longer than the mirror can take, so each shape and place below has to be cut. The place
    // serves as column and row at once.
    const std::u16string big(9000, u'X');
    const int n = static_cast<int>(big.size());
    for (const int shape : {0, 0xFFFF, 0xFF01, 0x0150, 0x8428})
        for (const int place : {-1, 0, 131, 132, 500})
            EXPECT_EQ(agent_->Screen_Update_Wide(big.c_str(), n, place, place, shape), 0);
    const std::string narrow(9000, 'Y');
    // A negative length or a far corner is accepted and cut; only a null text is refused.
    EXPECT_EQ(agent_->Screen_Update(narrow.c_str(), -5, 0, 0, 0x2020), 0);
    EXPECT_EQ(agent_->Screen_Update(narrow.c_str(), n, 131, 28, 0), 0);
    EXPECT_EQ(agent_->Screen_Update(nullptr, 3, 0, 0, 0), QVVV_FAILED);
    EXPECT_EQ(agent_->Screen_Update_Wide(nullptr, 3, 0, 0, 0), QVVV_FAILED);
    QvvvScreenIdentity identity;
    identity.columns = 4000;
    identity.rows = 4000;
    EXPECT_EQ(agent_->Screen_Find(&identity), 0);
    auto fire = Te<int(const char16_t*, int, int)>("Standin_Fire_Screen");
    // Longer than the compare buffer; the answer has to be no match, not a match on the part that
    // fits.
    const std::u16string long_text(600, u'X');
    EXPECT_EQ(fire(long_text.c_str(), 0, 0), 0);
    EXPECT_EQ(fire(u"X", 132, 0), 0);
    EXPECT_EQ(fire(u"X", 0, 29), 0);
    EXPECT_EQ(fire(u"X", -3, 0), 0);
    // Column, row and length of a field: one runs far past the end, one starts left of the screen,
    // one lies below it and one has a negative length. Both ops still answer 1.
    for (const auto& place : {std::array<int, 3>{131, 28, 900}, std::array<int, 3>{-4, 2, 5},
                              std::array<int, 3>{0, 60, 5}, std::array<int, 3>{0, 0, -7}}) {
        Field(2, place[0], place[1], place[2]);
        EXPECT_EQ(Fire(8, "2", ""), 1);
        EXPECT_EQ(Fire(26, "2", ""), 1);
    }
    // A vendor text without a terminator within a request's length is cut there.
    const std::string unterminated(400, 'k');
    EXPECT_EQ(Fire(11, "0", unterminated.c_str()), 1);
    // Of the 400 characters 259 reach the host; a closing zero makes that 260 bytes.
    EXPECT_EQ(Requests().back().strings[0].size(), 259u);
}

TEST_F(AgentOpsTest, EventPhrasesAndTexts) {
    // These events have no phrase: the answer is still 0, but the vendor is never called.
    for (const int silent : {0, 6, 22})
        EXPECT_EQ(agent_->Say_Event_Prompt(0, silent), 0);
    EXPECT_EQ(Vendor_Calls(), "");
    EXPECT_EQ(agent_->Say_Event_Prompt(0, 2), 0);
    EXPECT_EQ(agent_->Say_Event_Prompt(0, 1), 0);
    EXPECT_EQ(Vendor_Calls(),
              "VVSayStringA client connected\nVVSayStringA Quorvantel Vocastrand Ready!\n");
    EXPECT_EQ(agent_->Say_Text_String(0, nullptr), QVVV_FAILED);
    QvvvSayRecord empty;
    // An empty record gets a different code from a null one, so callers can tell the two apart.
    EXPECT_EQ(agent_->Say_Text_String(0, &empty), QVVV_NO_GRAMMAR_FILE);
    const std::u16string text = u"pick 4";
    // The length counts bytes, not characters: six UTF-16 units give 12. The vendor receives the
    // text in narrow form.
    QvvvSayRecord record{text.c_str(), static_cast<int>(text.size() * 2)};
    EXPECT_EQ(agent_->Say_Text_String(0, &record), 0);
    EXPECT_EQ(Vendor_Calls(), "VVSayStringA pick 4\n");
    agent_->VVOICE_Close_Speech();
    EXPECT_EQ(agent_->Say_Event_Prompt(0, 2), QVVV_NOT_OPEN);
}

TEST_F(AgentOpsTest, VersionTextsAreCutToTheBuffer) {
    char text[64] = {};
    // The result is the number of characters written without the terminator: 36 for the whole
    // text, and 7 in the eight-byte buffer below.
    EXPECT_EQ(agent_->Get_Engine_Version(text, sizeof(text), 0), 36);
    EXPECT_STREQ(text, "Vocastrand engine version=1.0.0(104)");
    char small[8] = {};
    EXPECT_EQ(agent_->Get_Engine_Version(small, sizeof(small), 0), 7);
    EXPECT_EQ(agent_->Get_Engine_Version(nullptr, 5, 0), 0);
    // The stand-ins carry no version.
    EXPECT_EQ(agent_->Get_TE_Interface_Version(text, sizeof(text), 0), 0);
    EXPECT_EQ(agent_->Get_Speech_Engine_Version(text, sizeof(text), 0), 0);
    EXPECT_EQ(agent_->VVOICE_Find_Field(3, 4), 0);
    EXPECT_NE(Vendor_Calls().find("VVTEFindField 3 4"), std::string::npos);
}

}  // namespace
