// The demo application's screens and state machine without sockets: each request it sends is
// parsed and drawn by the client's own screen services on an in-memory screen, so the tests
// read what a user would see.
#include "demo_app.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "network/service_dispatch.h"
#include "network/service_parser.h"
#include "network/service_screen.h"
#include "records.h"
#include "speechvendor/speech_grammar.h"
#include "support/fake_screen.h"
#include "support/recording_neighbours.h"

namespace {

using qvsim::DemoScreen;

// Parses every request as the client does and draws the screen's on the client's screen
// services, as a plain session would; the others are kept as the client parsed them.
class ScreenPort final : public qvsim::SessionPort {
  public:
    bool Send(const qvsim::ServiceRequest& request) override {
        numbers.push_back(request.number);
        fields.push_back(request.fields);
        std::string text = qvsim::Build_Request(request, 'a', 0, qvsim::CipherState{});
        int service = 0;
        ServiceEntry entry;
        EXPECT_EQ(
            Service_Parse_Request(text.data(), static_cast<int>(text.size()), &service, &entry), 0)
            << text;
        entries.push_back(entry);
        if (Is_Screen_Service(service)) Service_Dispatch(service, entry, Service_Result());
        return true;
    }
    static bool Is_Screen_Service(int service) {
        return service == 12 || service == 14 || service == 15 || service == 17 || service == 28;
    }
    bool Set_Cipher(int mode, int32_t seed, int key_length) override {
        ciphers.push_back({mode, seed, key_length, numbers.size()});
        return true;
    }

    struct Cipher {
        int mode;
        int32_t seed;
        int key_length;
        size_t after_requests;  // requests sent before the switch
    };
    std::vector<int> numbers;  // service numbers in the order sent
    std::vector<std::string> fields;
    std::vector<ServiceEntry> entries;  // as the client parsed them
    std::vector<Cipher> ciphers;
};

std::string Key_Record(int vkey, int character, int flags = 0) {
    char record[16];
    std::snprintf(record, sizeof(record), "AC~%02X%02X%02X~ ~", vkey, character, flags);
    return record;
}

class DemoAppTest : public FakeScreenTest {
  protected:
    void SetUp() override {
        FakeScreenTest::SetUp();
        Service_Reset_Handlers();
        Service_Screen_Init();
    }
    void TearDown() override {
        Service_Reset_Handlers();
        FakeScreenTest::TearDown();
    }

    void Start() { app_.Session_Started(port_); }
    void Send(const std::string& record) { app_.Record(record, port_); }
    void Press(int vkey, int character = 0) { Send(Key_Record(vkey, character)); }
    // Each character as the keyboard sends it: its key and the character.
    void Type(const std::string& text) {
        for (char c : text)
            Press(std::toupper(static_cast<unsigned char>(c)), static_cast<unsigned char>(c));
    }
    void Sign_On(const std::string& user) {
        Start();
        Type(user);
        Press(qvsim::Demo_Key_Enter, '\r');
    }

    size_t Beeps() const { return shell_.Calls().size(); }
    std::string Cursor() const {
        return std::to_string(screen_.Cursor_Row()) + "," + std::to_string(screen_.Cursor_Column());
    }

    RecordingShell shell_;
    ScreenPort port_;
    qvsim::DemoApp app_;
};

TEST_F(DemoAppTest, SignOnAsksForTheUserAndTheMenuNamesThem) {
    Start();
    EXPECT_EQ(screen_.Text(0),
              " QV Demo Warehouse\n"
              "Sign on\n"
              "\n"
              "User: __________\n"
              "\n"
              "Type your name,\n"
              "then Enter");
    EXPECT_EQ(Cursor(), "3,6");
    EXPECT_TRUE(screen_.Caret());
    EXPECT_EQ(screen_.At(0, 1, 0).attribute, 0x1B70u);  // the title bar in reverse

    Type("bob");
    EXPECT_EQ(screen_.Row_Text(3, 0), "User: bob_______");
    EXPECT_EQ(Cursor(), "3,9");
    Press(qvsim::Demo_Key_Enter, '\r');
    EXPECT_EQ(app_.Screen(), DemoScreen::Menu);
    EXPECT_EQ(screen_.Text(0),
              " QV Demo Warehouse\n"
              "Main menu\n"
              "User: bob\n"
              "\n"
              "1 Receiving\n"
              "2 Picking\n"
              "3 Sign off\n"
              "\n"
              "Choice: _");
    EXPECT_EQ(Cursor(), "8,8");
    EXPECT_EQ(Beeps(), 0u);
}

TEST_F(DemoAppTest, FieldsEchoEditAndRefuseWhatTheyCannotTake) {
    Start();
    Press(qvsim::Demo_Key_Backspace, 8);  // nothing to erase
    EXPECT_EQ(Beeps(), 1u);
    Type("abcdefghijk");  // one more than the field holds
    EXPECT_EQ(Beeps(), 2u);
    EXPECT_EQ(screen_.Row_Text(3, 0), "User: abcdefghij");
    Press(qvsim::Demo_Key_Backspace, 8);
    Press(qvsim::Demo_Key_Backspace, 8);
    EXPECT_EQ(screen_.Row_Text(3, 0), "User: abcdefgh__");
    EXPECT_EQ(Cursor(), "3,14");
    Send(Key_Record('X', 'x', 0x02));  // Ctrl+X types nothing
    EXPECT_EQ(screen_.Row_Text(3, 0), "User: abcdefgh__");

    // An empty user is refused with a message.
    Start();
    Press(qvsim::Demo_Key_Enter, '\r');
    EXPECT_EQ(app_.Screen(), DemoScreen::Sign_On);
    EXPECT_EQ(screen_.Row_Text(9, 0), "User required");
    EXPECT_EQ(Cursor(), "3,6");
    EXPECT_EQ(Beeps(), 3u);
    EXPECT_EQ(shell_.Calls().back(), "beep " + std::to_string(qvsim::Demo_Refused_Beep));
}

TEST_F(DemoAppTest, FormTakesItemAndQuantityAndGoesBack) {
    Sign_On("ann");
    Type("7");
    EXPECT_EQ(screen_.Row_Text(9, 0), "Choose 1, 2 or 3");
    EXPECT_EQ(Beeps(), 1u);
    Type("1");
    ASSERT_EQ(app_.Screen(), DemoScreen::Receiving);
    EXPECT_EQ(screen_.Text(0),
              " QV Demo Warehouse\n"
              "Receiving\n"
              "\n"
              "Item: __________\n"
              "Qty:  ___\n"
              "\n"
              "Enter/Tab: next\n"
              "F3/Esc: back");
    Type("A100");
    Press(qvsim::Demo_Key_Tab, '\t');
    EXPECT_EQ(Cursor(), "4,6");
    Type("1x");  // the quantity takes digits only
    EXPECT_EQ(Beeps(), 2u);
    Press(qvsim::Demo_Key_Tab, '\t');  // Tab goes round
    EXPECT_EQ(Cursor(), "3,10");
    Press(qvsim::Demo_Key_Enter, '\r');
    Type("2");
    Press(qvsim::Demo_Key_Enter, '\r');
    EXPECT_EQ(screen_.Row_Text(3, 0), "Item: __________");
    EXPECT_EQ(screen_.Row_Text(4, 0), "Qty:  ___");
    EXPECT_EQ(screen_.Row_Text(9, 0), "Received:");
    EXPECT_EQ(screen_.Row_Text(10, 0), "12 x A100");
    EXPECT_EQ(Cursor(), "3,6");

    // Both fields are needed; the cursor goes to the one that is missing.
    Press(qvsim::Demo_Key_Tab, '\t');
    Type("5");
    Press(qvsim::Demo_Key_Enter, '\r');
    EXPECT_EQ(screen_.Row_Text(9, 0), "Item required");
    EXPECT_EQ(screen_.Row_Text(10, 0), "");
    EXPECT_EQ(Cursor(), "3,6");
    EXPECT_EQ(Beeps(), 3u);

    Press(qvsim::Demo_Key_F3);
    EXPECT_EQ(app_.Screen(), DemoScreen::Menu);
    Press('1');  // a key without its character, as speech presses it
    EXPECT_EQ(app_.Screen(), DemoScreen::Receiving);
    Press(qvsim::Demo_Key_F3);
    Type("2");
    EXPECT_EQ(screen_.Row_Text(1, 0), "Picking");
    Press(qvsim::Demo_Key_Escape, 0x1B);
    EXPECT_EQ(app_.Screen(), DemoScreen::Menu);
    Press(qvsim::Demo_Key_Escape, 0x1B);  // back from the menu signs off
    EXPECT_EQ(app_.Screen(), DemoScreen::Sign_On);
    EXPECT_EQ(screen_.Row_Text(3, 0), "User: __________");
}

TEST_F(DemoAppTest, ScansFillTheCurrentFieldAndEndIt) {
    Start();
    Send("AD~10~0~04~B042~ ~");  // a badge scan signs on
    EXPECT_EQ(app_.Screen(), DemoScreen::Menu);
    EXPECT_EQ(app_.User(), "B042");
    // The menu has no field: it shows what was scanned, its symbology and its length.
    Send("AD~40~0~05~12" + std::string(1, '\x1D') + "34~ ~");
    EXPECT_EQ(screen_.Row_Text(9, 0), "Scan 40: 5 bytes");
    EXPECT_EQ(screen_.Row_Text(10, 0), "12.34");
    EXPECT_EQ(app_.Screen(), DemoScreen::Menu);
    EXPECT_EQ(Beeps(), 0u);
    Type("2");

    // A long scan: its pieces, then the last one; it fills the item and moves on.
    Send("AL~004~X-12~ ~");
    EXPECT_EQ(screen_.Row_Text(3, 0), "Item: __________");
    Send("AD~80~1~003~345~ ~");
    EXPECT_EQ(screen_.Row_Text(3, 0), "Item: X-12345___");
    EXPECT_EQ(Cursor(), "4,6");
    Send("AD~10~0~03~ABC~ ~");  // not a quantity
    EXPECT_EQ(screen_.Row_Text(4, 0), "Qty:  ___");
    EXPECT_EQ(Beeps(), 1u);
    Send("AD~10~0~02~40~ ~");
    EXPECT_EQ(screen_.Row_Text(9, 0), "Picked:");
    EXPECT_EQ(screen_.Row_Text(10, 0), "40 x X-12345");

    // Records that are neither keys nor scans change nothing.
    const size_t sent = port_.numbers.size();
    for (const char* other : {"aB0001214~00~", "AC~0D0D~ ~", "AD~10~0~09~short~ ~", "AE~0~", ""})
        Send(other);
    EXPECT_EQ(port_.numbers.size(), sent);
}

// The client's "[redisplay]" and "[renegotiate]" (after a new layout that cleared its screen)
// have the screen drawn again as it stands: typed fields, the message and the cursor.
TEST_F(DemoAppTest, RedisplayAndRenegotiateDrawTheScreenAgain) {
    Sign_On("ann");
    Type("1");
    Type("A1");
    Press(qvsim::Demo_Key_Enter, '\r');
    Press(qvsim::Demo_Key_Enter, '\r');  // no quantity: a message
    const std::string shown = screen_.Text(0);
    ASSERT_EQ(screen_.Row_Text(9, 0), "Qty required");
    for (const char* record : {"AH~11~[redisplay]~", "AH~13~[renegotiate]~"}) {
        SCOPED_TRACE(record);
        const size_t before = port_.numbers.size();
        Send(record);
        ASSERT_GT(port_.numbers.size(), before);
        EXPECT_EQ(port_.numbers[before], 12) << "drawn from a clear screen";
        EXPECT_EQ(screen_.Text(0), shown);
        EXPECT_EQ(Cursor(), "4,6");
    }
    // Other host keys, and malformed names, ask for nothing.
    const size_t sent = port_.numbers.size();
    for (const char* other : {"AH~05~[pf1]~", "AH~11~[redisplay]", "AH~12~[redisplay]~"})
        Send(other);
    EXPECT_EQ(port_.numbers.size(), sent);
    EXPECT_EQ(app_.Screen(), DemoScreen::Receiving);
}

// With a print job the menu offers it; "4" sends the open with the port's settings, the data in
// pieces and the close, and the client's status record says how it went.
TEST_F(DemoAppTest, APrintJobIsOfferedSentInPiecesAndItsOutcomeShown) {
    qvsim::DemoOptions options;
    qvsim::DemoPrintJob job;
    job.port = "COM2";
    job.baud = 19200;
    job.data_bits = 7;
    job.parity = 'E';
    job.stop_bits = 2;
    job.flow = 'X';
    for (int i = 0; i < 1100; ++i)
        job.data += static_cast<char>('a' + i % 26);
    job.data += "~^XZ";
    options.print = job;
    app_ = qvsim::DemoApp(options);
    Sign_On("ann");
    EXPECT_EQ(screen_.Row_Text(7, 0), "4 Print label");
    const size_t before = port_.numbers.size();
    Type("4");
    const std::vector<int> sent(port_.numbers.begin() + static_cast<long>(before),
                                port_.numbers.end());
    ASSERT_GE(sent.size(), 5u);
    EXPECT_EQ(std::vector<int>(sent.begin(), sent.begin() + 5),
              (std::vector<int>{38, 39, 39, 39, 40}));
    const auto* open = std::get_if<ServicePrinterOpen>(&port_.entries[before].fields);
    ASSERT_NE(open, nullptr);
    EXPECT_STREQ(open->port, "COM2  ");
    EXPECT_EQ(open->baud, 19200);
    EXPECT_EQ(open->data_bits, 7);
    EXPECT_EQ(open->parity, 'E');
    EXPECT_EQ(open->stop_bits, 2);
    EXPECT_EQ(open->flow, 'X');
    EXPECT_EQ(open->field_32, 5);  // the status answers' time-out
    EXPECT_EQ(open->field_36, 1);  // the printing notice
    // The client takes the data back whole and in order, a "~" in it too.
    std::string printed;
    for (size_t i = before + 1; i < before + 4; ++i) {
        const auto* data = std::get_if<ServicePrinterData>(&port_.entries[i].fields);
        ASSERT_NE(data, nullptr);
        EXPECT_LE(data->length, 512);
        printed.append(data->data, static_cast<size_t>(data->length));
    }
    EXPECT_EQ(printed, job.data);
    EXPECT_EQ(screen_.Row_Text(9, 0), "Printing...");
    EXPECT_EQ(screen_.Row_Text(10, 0), "1104 bytes to COM2");

    Send("AB~007~40~00~");
    EXPECT_EQ(screen_.Row_Text(9, 0), "Printed");
    Send("AB~008~40~01~");
    EXPECT_EQ(screen_.Row_Text(9, 0), "Print failed");
    EXPECT_EQ(Beeps(), 0u);

    // Without a job there is no fourth choice.
    app_ = qvsim::DemoApp();
    Sign_On("ann");
    EXPECT_EQ(screen_.Row_Text(7, 0), "");
    Type("4");
    EXPECT_EQ(screen_.Row_Text(9, 0), "Choose 1, 2 or 3");
    EXPECT_EQ(Beeps(), 1u);
}

// The device-exit mnemonic (the client's Quit Session) is answered as a server does: the
// client is told to disconnect.
TEST_F(DemoAppTest, TheDeviceExitMnemonicEndsTheSession) {
    Sign_On("ann");
    Send("AH~13~[device-exit]~");
    ASSERT_EQ(port_.numbers.back(), 25);
    const auto* command = std::get_if<ServiceNumber>(&port_.entries.back().fields);
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->value, 7);
    // Another mnemonic needs no answer.
    const size_t sent = port_.numbers.size();
    Send("AH~06~[pf10]~");
    EXPECT_EQ(port_.numbers.size(), sent);
}

TEST_F(DemoAppTest, CipheredSessionsSwitchBeforeTheFirstScreen) {
    for (const int mode : {0, 1, 2}) {
        qvsim::DemoOptions options;
        options.cipher_mode = mode;
        options.now = [] {
            std::tm t{};
            t.tm_year = 2024 - 1900;
            t.tm_mon = 0;
            t.tm_mday = 2;
            t.tm_hour = 3;
            t.tm_min = 4;
            t.tm_sec = 5;
            return t;
        };
        qvsim::DemoApp app(options);
        ScreenPort port;
        app.Session_Started(port);
        if (mode == 0) {
            EXPECT_TRUE(port.ciphers.empty());
            EXPECT_EQ(port.numbers.front(), 12);
            continue;
        }
        ASSERT_GE(port.numbers.size(), 3u) << mode;
        EXPECT_EQ(port.numbers[0], 20);
        EXPECT_EQ(port.fields[0], "0000~000~" + std::to_string(mode) + "~0~0~");
        EXPECT_EQ(port.numbers[1], 18);
        EXPECT_EQ(port.fields[1], "2024~01~02~03~04~05~");
        ASSERT_EQ(port.ciphers.size(), 1u);
        // The time of day 03:04:05 seeds the key, as the client's clock service does.
        EXPECT_EQ(port.ciphers[0].mode, mode);
        EXPECT_EQ(port.ciphers[0].seed, 11045);
        EXPECT_EQ(port.ciphers[0].key_length, qvsim::Demo_Key_Length);
        EXPECT_EQ(port.ciphers[0].after_requests, 2u);
        EXPECT_EQ(port.numbers[2], 12);
    }
}

// With the voice flag the session options go first in every cipher mode, the flag set, and the
// screen's size follows, which switches the client's screen notices on.
TEST_F(DemoAppTest, TheVoiceFlagTravelsInTheSessionOptions) {
    for (const int mode : {0, 2}) {
        qvsim::DemoOptions options;
        options.cipher_mode = mode;
        options.voice = true;
        qvsim::DemoApp app(options);
        ScreenPort port;
        app.Session_Started(port);
        ASSERT_FALSE(port.numbers.empty());
        EXPECT_EQ(port.numbers[0], 20) << mode;
        const auto* session = std::get_if<ServiceSessionOptions>(&port.entries[0].fields);
        ASSERT_NE(session, nullptr);
        EXPECT_EQ(session->voice, 1) << mode;
        EXPECT_EQ(session->cipher_mode, mode);
        EXPECT_EQ(port.ciphers.size(), mode == 0 ? 0u : 1u);
        ASSERT_GE(port.numbers.size(), 2u);
        EXPECT_EQ(port.numbers[1], 37);
        const auto* size = std::get_if<ServicePspace>(&port.entries[1].fields);
        ASSERT_NE(size, nullptr);
        EXPECT_EQ(size->field_10, 20);  // columns
        EXPECT_EQ(size->field_14, 11);  // rows
    }
}

// Speech asks for the whole screen: a view record per row brings it, the last one with the
// cursor, as the screen shows it.
TEST_F(DemoAppTest, SpeechFindsTheWholeScreen) {
    Sign_On("ann");
    Type("1");
    Type("A1");
    const size_t before = port_.numbers.size();
    Send("AK~");
    ASSERT_EQ(port_.numbers.size(), before + 11);
    std::string rows;
    for (size_t i = before; i < port_.numbers.size(); ++i) {
        EXPECT_EQ(port_.numbers[i], 60);
        const auto* view = std::get_if<ServiceViewRecord>(&port_.entries[i].fields);
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->field_10, static_cast<int>(i - before));  // the row
        EXPECT_EQ(view->field_31, i + 1 == port_.numbers.size() ? 1 : 0) << "the last closes it";
        std::string row(view->text, static_cast<size_t>(view->count));
        rows += row.substr(0, row.find_last_not_of(' ') + 1) + "\n";
        if (i + 1 == port_.numbers.size()) {
            EXPECT_EQ(view->field_23, 8);  // the cursor's column
            EXPECT_EQ(view->field_27, 3);  // and row
        }
    }
    EXPECT_EQ(rows.substr(0, rows.find_last_not_of('\n') + 1), screen_.Text(0));
}

// The speech grammar of docs/ reads and compiles, and every screen it names is a screen of the
// demo, known by its text where the demo shows it, with its fields where the demo's are.
TEST_F(DemoAppTest, TheSpeechGrammarOfTheDocsKnowsTheDemosScreens) {
    std::ifstream file(QV_DOCS_DIR "/demo-grammar.xml", std::ios::binary);
    ASSERT_TRUE(file) << QV_DOCS_DIR "/demo-grammar.xml";
    std::ostringstream text;
    text << file.rdbuf();
    SpeechGrammar grammar;
    std::string error;
    ASSERT_TRUE(Read_Speech_Grammar(text.str(), &grammar, &error)) << error;
    EXPECT_FALSE(Compile_Speech_Grammar(grammar).empty());
    // Each of the demo's screens in turn: its grammar screen is the one whose text shows.
    const std::vector<std::function<void()>> screens = {
        [this] { Start(); },
        [this] { Sign_On("ann"); },
        [this] { Type("1"); },
        [this] {
            Press(qvsim::Demo_Key_Escape, 0x1B);
            Type("2");
        },
    };
    std::vector<int> found;
    for (const auto& show : screens) {
        show();
        for (const GrammarScreen& s : grammar.screens) {
            const std::string shown = screen_.Row_Text(s.row, 0);
            const std::string wanted(s.text.begin(), s.text.end());
            if (shown.compare(static_cast<size_t>(s.col), wanted.size(), wanted) != 0) continue;
            found.push_back(s.id);
            for (const GrammarField& f : s.fields)
                EXPECT_EQ(screen_.Row_Text(f.row, 0).substr(static_cast<size_t>(f.col), 1), "_")
                    << "screen " << s.id << " field " << f.id;
        }
    }
    EXPECT_EQ(found, (std::vector<int>{1, 2, 3, 4}));
}

// Speech moves to a field by its place and types a text into it.
TEST_F(DemoAppTest, SpeechNavigatesToAFieldAndFillsIt) {
    Sign_On("ann");
    Send("AI~002~12~ ~");  // the menu has no field
    EXPECT_EQ(Beeps(), 1u);
    Type("1");
    Send("AJ~07~05~ ~");  // column 6, row 4 from 0: the quantity
    EXPECT_EQ(Cursor(), "4,6");
    Send("AI~002~12~ ~");
    EXPECT_EQ(screen_.Row_Text(4, 0), "Qty:  12_");
    EXPECT_EQ(Cursor(), "4,8");
    Send("AI~001~x~ ~");  // the quantity takes digits only
    EXPECT_EQ(screen_.Row_Text(4, 0), "Qty:  12_");
    EXPECT_EQ(Beeps(), 2u);
    Send("AJ~07~04~ ~");
    Send("AI~004~A100~ ~");
    EXPECT_EQ(screen_.Row_Text(3, 0), "Item: A100______");
    Send("AJ~00~04~ ~");  // no such place: nothing moves
    EXPECT_EQ(Cursor(), "3,10");
}

}  // namespace
