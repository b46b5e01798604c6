// Service requests against a minimal peer on 127.0.0.1: the parse table, the transfer-name
// map, the dispatcher, every reply form, the "U" echo, truncated requests and the loop's
// hold-backs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "basecode/config_load.h"
#include "basecode/engine_link.h"
#include "basecode/neighbours.h"
#include "basecode/session_identity.h"
#include "display/display_msg.h"
#include "display/gui_items.h"
#include "display/image_cache.h"
#include "encryption/session_cipher.h"
#include "engine/client_thread.h"
#include "engine/echo_run.h"
#include "network/net_pump.h"
#include "network/packet_transport.h"
#include "network/report_files.h"
#include "network/service_dispatch.h"
#include "network/service_field_reader.h"
#include "network/service_loop.h"
#include "network/service_parser.h"
#include "network/service_records.h"
#include "network/service_reply.h"
#include "network/service_transfer_names.h"
#include "network/session_block.h"
#include "network/tile_commands.h"
#include "network/udp_sockets.h"
#include "platform/wlan.h"
#include "support/fake_companion_link.h"
#include "support/recording_neighbours.h"
#include "support/test_peer.h"

using namespace std::string_literals;

namespace {

// A request as the server builds it: opaque byte, 'A', '0', the scramble value in four digits,
// the service number in two, '~', then the fields.
std::string Req(int service, const std::string& fields, int scramble = 0) {
    char head[16];
    std::snprintf(head, sizeof(head), "0A0%04d%02d~", scramble, service);
    return head + fields;
}

// The reply head of a request built by Req.
std::string Head(int service, int scramble = 0) {
    std::string head = Req(service, "", scramble).substr(0, REQUEST_HEAD_BYTES);
    head[1] = 'B';
    return head;
}

void Use_Version(int version) {
    Connect_Set_Server_Version(version);
}

// What the handlers of a test saw; handlers are plain functions, so they report here.
struct Seen {
    int calls = 0;
    int current = -1;
    size_t maximize_posts = 0;
    std::string text;
};
Seen g_seen;
RecordingWindowPort* g_port = nullptr;
TestPeer* g_peer = nullptr;
FakeClock* g_clock = nullptr;
int g_status = 0;

int Record_Handler(int service, ServiceEntry&, ServiceResult&) {
    ++g_seen.calls;
    g_seen.current = Service_Get_Current();
    if (g_port != nullptr) g_seen.maximize_posts = g_port->Count(UWM_TRAY_MAXIMIZE_EVENT);
    (void)service;
    return g_status;
}

class ServiceTest : public NetTest {
  protected:
    ServiceTest() {
        // The settings the loop reads start at their defaults in every test.
        settings_ +=
            "return_service=0\r\ndebug_service=0\r\ngui_telnet_mode=0\r\nprn_adjust_stack=0\r\n";
    }
    void SetUp() override {
        NetTest::SetUp();
        Service_Reset_Handlers();
        Service_Set_Image_Download(SERVICE_IMAGE_NONE);
        Win_Create_Display_Mbx();
        g_seen = Seen{};
        g_status = 0;
        g_port = port_.get();
        g_peer = &peer_;
        Use_Version(140);
        Connect(peer_);
        Client_Set_Connected(true);
    }
    void TearDown() override {
        g_port = nullptr;
        g_peer = nullptr;
        g_clock = nullptr;
        Client_Set_Connected(false);
        Echo_Test_Set_State(ECHO_TEST_IDLE);
        Crypt_Set_Mode(CRYPT_MODE_OFF);
        Win_Delete_Display_Mbx();
        // The handlers' results outlive a pass (a companion answer, a read's state).
        Service_Result() = ServiceResult{};
        NetTest::TearDown();
    }

    // Sends the requests, runs one pass of the loop and returns the replies in order.
    std::vector<std::string> Serve(const std::vector<std::string>& requests) {
        for (const std::string& r : requests)
            EXPECT_TRUE(peer_.Send_Data(r));
        return Pass();
    }
    // One pass as the client's engine runs it: the pump's receive, the service loop, and the
    // transport's writes; the replies in order.
    std::vector<std::string> Pass() {
        Net_Receive_All();
        EXPECT_EQ(Service_Process_Requests(), 0);
        Flush_Transport();
        return peer_.Accept_Data();
    }
    std::vector<std::string> Serve_One(const std::string& request) {
        return Serve(std::vector<std::string>{request});
    }
    // Parses one request with no network in between.
    int Parse(const std::string& request, ServiceEntry* entry, int* service = nullptr) {
        parsed_ = request;
        parsed_.push_back('\0');
        int number = 0;
        const int rc =
            Service_Parse_Request(parsed_.data(), static_cast<int>(request.size()), &number, entry);
        if (service != nullptr) *service = number;
        return rc;
    }
    // Display message types the screen was sent, in order.
    std::vector<WPARAM> Display_Types() {
        std::vector<WPARAM> types;
        for (const RecordedMessage& m : port_->Take())
            if (m.msg == UWM_DISPLAY_MSG) types.push_back(m.wparam);
        return types;
    }

    TestPeer peer_;
    std::string parsed_;
};

// ---- The parse table ----

// Parses a copy of exactly the request's bytes, with nothing behind them, so that a read past
// the end trips the address sanitizer.
int Parse_Exact(const std::string& request, ServiceEntry* entry) {
    const std::unique_ptr<char[]> copy(new char[request.size()]);
    std::memcpy(copy.get(), request.data(), request.size());
    int number = 0;
    return Service_Parse_Request(copy.get(), static_cast<int>(request.size()), &number, entry);
}

struct ParseCase {
    std::string request;
    std::function<void(const ServiceEntry&)> check;
    int version = 140;
};

template <typename T>
const T& Fields(const ServiceEntry& e) {
    const T* f = std::get_if<T>(&e.fields);
    EXPECT_NE(f, nullptr) << "service " << e.number;
    static const T empty{};
    return f != nullptr ? *f : empty;
}

TEST_F(ServiceTest, EveryKnownServiceIsParsedByItsRow) {
    const std::vector<ParseCase> cases = {
        {Req(10, "hello~"),
         [](const ServiceEntry& e) { EXPECT_STREQ(Fields<ServiceText>(e).text, "hello~"); }},
        {Req(11, "10.1.2.3~"),
         [](const ServiceEntry& e) { EXPECT_EQ(Fields<ServiceAddress>(e).address, 0x0A010203u); }},
        {Req(12, ""),
         [](const ServiceEntry& e) {
             EXPECT_TRUE(std::holds_alternative<std::monostate>(e.fields));
         }},
        {Req(14, "C8~07~0003~abc~", 12),
         [](const ServiceEntry& e) {
             const auto& f = Fields<ServiceScreenData>(e);
             EXPECT_EQ(f.scramble, 12);
             EXPECT_EQ(f.row, 100);
             EXPECT_EQ(f.column, 7);
             EXPECT_EQ(f.length, 3);
             EXPECT_EQ(f.count, 3);
             EXPECT_STREQ(f.data, "abc");
         }},
        {Req(15, "3~"),
         [](const ServiceEntry& e) { EXPECT_EQ(Fields<ServiceNumber>(e).value, 3); }},
        {Req(16, "1~5~"),
         [](const ServiceEntry& e) {
             EXPECT_EQ(Fields<ServiceClientMode>(e).mode, 1);
             EXPECT_EQ(Fields<ServiceClientMode>(e).second, 5);
         },
         143},
        {Req(16, "1~5~"),
         [](const ServiceEntry& e) { EXPECT_EQ(Fields<ServiceClientMode>(e).second, 0); }, 142},
        {Req(17, "05~12~3~"),
         [](const ServiceEntry& e) {
             const auto& f = Fields<ServiceCursor>(e);
             EXPECT_EQ(f.row, 5);
             EXPECT_EQ(f.column, 12);
             EXPECT_EQ(f.cursor_flag, 3);
         }},
        {Req(18, "2026~01~02~03~04~05~"),
         [](const ServiceEntry& e) {
             const auto& f = Fields<ServiceClock>(e);
             EXPECT_EQ(f.year, 2026);
             EXPECT_EQ(f.month, 1);
             EXPECT_EQ(f.day, 2);
             EXPECT_EQ(f.hour, 3);
             EXPECT_EQ(f.minute, 4);
             EXPECT_EQ(f.second, 5);
         }},
        // Each clock field is as wide as it is: the digits past it are the next fields'.
        {Req(18, "2026~01~02~999999999~00~00~"),
         [](const ServiceEntry& e) {
             const auto& f = Fields<ServiceClock>(e);
             EXPECT_EQ(f.day, 2);
             EXPECT_EQ(f.hour, 99);
             EXPECT_EQ(f.minute, 99);
             EXPECT_EQ(f.second, 99);
         }},
        {Req(20, "0300~060~3~1~1~1~"),
         [](const ServiceEntry& e) {
             const auto& f = Fields<ServiceSessionOptions>(e);
             EXPECT_EQ(f.keyboard_timeout, 300);
             EXPECT_EQ(f.backlight_timeout, 60);
             EXPECT_EQ(f.cipher_mode, 0);  // 3 is no mode
             EXPECT_EQ(f.session_indicator, 1);
             EXPECT_EQ(f.client_gui_mode, 1);
             EXPECT_EQ(f.voice, 1);
         },
         126},
        {Req(20, "0300~060~2~1~1~"),
         [](const ServiceEntry& e) {
             const auto& f = Fields<ServiceSessionOptions>(e);
             EXPECT_EQ(f.cipher_mode, 2);
             EXPECT_EQ(f.session_indicator, 0);
             EXPECT_EQ(f.client_gui_mode, 0);
             EXPECT_EQ(f.voice, 0);  // 25 bytes long: no voice flag
         },
         125},
        {Req(21, "01~02~10~40~07~8~35~" + std::string(35, 'T') + "~"),
         [](const ServiceEntry& e) {
             const auto& f = Fields<ServiceMenuDefine>(e);
             EXPECT_EQ(f.top, 1);
             EXPECT_EQ(f.left, 2);
             EXPECT_EQ(f.bottom, 10);
             EXPECT_EQ(f.right, 40);
             EXPECT_EQ(f.field_22, 7);
             EXPECT_EQ(f.field_25, 8);
             EXPECT_EQ(f.length, SERVICE_MENU_TITLE_MAX);
             EXPECT_EQ(std::string(f.title), std::string(30, 'T'));
         }},
        {Req(22, "01~02~005~Items~"),
         [](const ServiceEntry& e) { EXPECT_STREQ(Fields<ServiceMenuItems>(e).text, "Items"); }},
        {Req(23, "01~02~"),
         [](const ServiceEntry& e) {
             const auto& f = Fields<ServiceMenuShow>(e);
             EXPECT_EQ(f.field_10, 1);
             EXPECT_EQ(f.field_13, 2);
             EXPECT_EQ(f.one, 1);
             EXPECT_EQ(f.zero, 0);
         }},
        {Req(24, "1~"),
         [](const ServiceEntry& e) { EXPECT_EQ(Fields<ServiceNumber>(e).value, 1); }},
        {Req(25, "7~"),
         [](const ServiceEntry& e) { EXPECT_EQ(Fields<ServiceNumber>(e).value, 7); }},
        {Req(27, "005~Hello~"),
         [](const ServiceEntry& e) {
             EXPECT_EQ(Fields<ServiceLengthText>(e).length, 5);
             EXPECT_STREQ(Fields<ServiceLengthText>(e).text, "Hello");
         }},
        {Req(28, "05~07~0003~a~c~06~08~1~"),
         [](const ServiceEntry& e) {
             const auto& f = Fields<ServiceScreenDataAt>(e);
             EXPECT_EQ(std::string(f.data, 3), "a~c");
             EXPECT_EQ(f.second_row, 6);
             EXPECT_EQ(f.second_column, 8);
             EXPECT_EQ(f.flag, 1);
         }},
        {Req(29, "1~0~00~cmd arg~x~"),
         [](const ServiceEntry& e) {
             const auto& f = Fields<ServiceRunProgram>(e);
             EXPECT_EQ(f.wait_flag, 1);
             EXPECT_STREQ(f.command, "cmd arg~x");  // up to the last '~'
             EXPECT_EQ(f.minimise, 0);              // allow_window_resize on, full_screen off
         }},
        {Req(29, "0~0~11~a /MINIMIZE~"),
         [](const ServiceEntry& e) {
             EXPECT_STREQ(Fields<ServiceRunProgram>(e).command, "a /MINIMIZE");
             EXPECT_EQ(Fields<ServiceRunProgram>(e).minimise, 1);
         }},
        {Req(29, "0~0~07~notepad~"),
         [](const ServiceEntry& e) { EXPECT_EQ(Fields<ServiceRunProgram>(e).minimise, 0); }},
        {Req(30, "0~10~report.txt~0000ABCD~"),
         [](const ServiceEntry& e) {
             const auto& f = Fields<ServiceFileOpen>(e);
             EXPECT_EQ(f.mode, 0);
             EXPECT_STREQ(f.name, "report.txt");
             EXPECT_EQ(f.check_value, 0xABCDu);
             EXPECT_EQ(f.temporary, 1);
         }},
        {Req(31, "1~"),
         [](const ServiceEntry& e) { EXPECT_EQ(Fields<ServiceNumber>(e).value, 1); }},
        {Req(32, "0004~a\0~d~"s),
         [](const ServiceEntry& e) {
             EXPECT_EQ(Fields<ServiceFileWrite>(e).count, 4);
             EXPECT_EQ(std::string(Fields<ServiceFileWrite>(e).data, 4), "a\0~d"s);
         }},
        {Req(33, "04~text~"),
         [](const ServiceEntry& e) { EXPECT_STREQ(Fields<ServiceLengthText>(e).text, "text"); }},
        {Req(34, "AT~0001~"),
         [](const ServiceEntry& e) { EXPECT_STREQ(Fields<ServiceText>(e).text, "AT~0001~"); }},
        {Req(35, "0100~0999~"),
         [](const ServiceEntry& e) {
             EXPECT_EQ(Fields<ServiceFileRead>(e).field_10, 100);
             EXPECT_EQ(Fields<ServiceFileRead>(e).length, SERVICE_FILE_READ_MAX);
         }},
        // An offset past four digits moves the length on.
        {Req(35, "10368~0200~"),
         [](const ServiceEntry& e) {
             EXPECT_EQ(Fields<ServiceFileRead>(e).field_10, 10368);
             EXPECT_EQ(Fields<ServiceFileRead>(e).length, 200);
         }},
        {Req(36, "2026~12~31~23~59~58~"),
         [](const ServiceEntry& e) { EXPECT_EQ(Fields<ServiceClock>(e).second, 58); }},
        {Req(37, "080~24~"),
         [](const ServiceEntry& e) {
             EXPECT_EQ(Fields<ServicePspace>(e).field_10, 80);
             EXPECT_EQ(Fields<ServicePspace>(e).field_14, 24);
         }},
        {Req(38, "COM1  ~009600~8~N~1~H~010~1~"),
         [](const ServiceEntry& e) {
             const auto& f = Fields<ServicePrinterOpen>(e);
             EXPECT_STREQ(f.port, "COM1  ");
             EXPECT_EQ(f.baud, 9600);
             EXPECT_EQ(f.data_bits, 8);
             EXPECT_EQ(f.parity, 'N');
             EXPECT_EQ(f.stop_bits, 1);
             EXPECT_EQ(f.flow, 'H');
             EXPECT_EQ(f.field_32, 10);
             EXPECT_EQ(f.field_36, 1);
         }},
        {Req(38, "COM2  ~000100~9~A~7~Z~999~5~"),
         [](const ServiceEntry& e) {
             const auto& f = Fields<ServicePrinterOpen>(e);
             EXPECT_EQ(f.baud, 300);
             EXPECT_EQ(f.data_bits, 8);
             EXPECT_EQ(f.parity, 'E');
             EXPECT_EQ(f.stop_bits, 2);
             EXPECT_EQ(f.flow, 'X');
             EXPECT_EQ(f.field_32, 255);
             EXPECT_EQ(f.field_36, 1);
         }},
        {Req(39, "0005~abcde~", 77),
         [](const ServiceEntry& e) {
             EXPECT_EQ(Fields<ServicePrinterData>(e).scramble, 77);
             EXPECT_STREQ(Fields<ServicePrinterData>(e).data, "abcde");
         }},
        {Req(40, "0~", 1234),
         [](const ServiceEntry& e) { EXPECT_EQ(Fields<ServiceScramble>(e).scramble, 1234); }},
        {Req(41, "01~20260102030405~005~a=1~b~", 9),
         [](const ServiceEntry& e) {
             const auto& f = Fields<ServiceConfigPush>(e);
             EXPECT_EQ(f.scramble, 9);
             EXPECT_EQ(f.save_flag, 1);
             EXPECT_STREQ(f.stamp, "20260102030405");
             EXPECT_STREQ(f.text, "a=1~b");
         }},
        {Req(42, "X~12345~67890~"),
         [](const ServiceEntry& e) {
             const auto& f = Fields<ServiceNewSession>(e);
             EXPECT_EQ(f.character, 'X');
             EXPECT_STREQ(f.text_12, "12345");
             EXPECT_STREQ(f.text_18, "67890");
         }},
        {Req(44, "2~R~"),
         [](const ServiceEntry& e) {
             EXPECT_EQ(Fields<ServiceCompanion>(e).kind, 'R');
             EXPECT_EQ(Fields<ServiceCompanion>(e).sub_kind, 2);
         }},
        {Req(45, ""),
         [](const ServiceEntry& e) {
             EXPECT_TRUE(std::holds_alternative<std::monostate>(e.fields));
         }},
        {Req(47, "secretkey~"),
         [](const ServiceEntry& e) {
             EXPECT_EQ(Fields<ServiceSetKey>(e).length, 9);
             EXPECT_STREQ(Fields<ServiceSetKey>(e).key, "secretkey");
         }},
        {Req(48, "1~005~Hello~", 3),
         [](const ServiceEntry& e) {
             EXPECT_EQ(Fields<ServiceVoice>(e).function, 1);
             EXPECT_STREQ(Fields<ServiceVoice>(e).text, "Hello");
         }},
        {Req(49, "24~080~"),
         [](const ServiceEntry& e) {
             EXPECT_EQ(Fields<ServiceScreenSize>(e).rows, 24);
             EXPECT_EQ(Fields<ServiceScreenSize>(e).columns, 80);
         }},
        {Req(50, "1~2~FF0000~00FF00~"),
         [](const ServiceEntry& e) { EXPECT_EQ(Fields<ServiceGuiLayout>(e).layout_mode, 0); }},
        {Req(56, "a|b~"),
         [](const ServiceEntry& e) { EXPECT_STREQ(Fields<ServiceGuiText>(e).piece_1, ""); }},
        {Req(57, "1~002~3~0000ABCD~src.png~"),
         [](const ServiceEntry& e) {
             const auto& f = Fields<ServiceGuiSource>(e);
             EXPECT_EQ(f.field_10, 1);
             EXPECT_EQ(f.field_12, 2);
             EXPECT_EQ(f.field_16, 3);
             EXPECT_EQ(f.check_value, 0xABCDu);
             EXPECT_STREQ(f.text, "src.png");
         }},
        {Req(58, "001~02~003~04~5~1234ABCD~name[hex 7E]1~pic[hex 7C].png~"),
         [](const ServiceEntry& e) {
             const auto& f = Fields<ServiceGuiImage>(e);
             EXPECT_EQ(f.field_24, 5);
             EXPECT_EQ(f.check_value, 0x1234ABCDu);
             EXPECT_STREQ(f.first_text, "name~1");
             EXPECT_STREQ(f.second_text, "pic|.png");
         }},
        {Req(58, "001~02~003~04~5~1234ABCD~" + std::string(33, 'n') + "~pic.png~"),
         [](const ServiceEntry& e) {
             EXPECT_STREQ(Fields<ServiceGuiImage>(e).first_text, "");  // 33 bytes: too long
             EXPECT_STREQ(Fields<ServiceGuiImage>(e).second_text, "pic.png");
         }},
        {Req(60, "001~002~0004~005~006~7~text~", 5),
         [](const ServiceEntry& e) {
             const auto& f = Fields<ServiceViewRecord>(e);
             EXPECT_EQ(f.scramble, 5);
             EXPECT_EQ(f.field_10, 1);
             EXPECT_EQ(f.field_14, 2);
             EXPECT_EQ(f.length, 4);
             EXPECT_EQ(f.field_23, 5);
             EXPECT_EQ(f.field_27, 6);
             EXPECT_EQ(f.field_31, 7);
             EXPECT_STREQ(f.text, "text");
         }},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.request);
        Use_Version(c.version);
        ServiceEntry entry;
        int service = 0;
        ASSERT_EQ(Parse(c.request, &entry, &service), 0);
        EXPECT_EQ(entry.number, service);
        c.check(entry);
        // Cut anywhere after its head, it is still read, within its bytes.
        for (size_t length = REQUEST_HEAD_BYTES; length < c.request.size(); ++length)
            EXPECT_EQ(Parse_Exact(c.request.substr(0, length), &entry), 0) << "cut to " << length;
    }
}

TEST_F(ServiceTest, OnlyTenToSixtyOneLessThirteenTwentySixAndFortyThreeAreKnown) {
    for (int n = 0; n <= 99; ++n) {
        const bool known = n >= 10 && n <= 61 && n != 13 && n != 26 && n != 43;
        EXPECT_EQ(Service_Is_Known(n), known) << n;
        if (!known) {
            ServiceEntry entry;
            EXPECT_EQ(Parse(Req(n, "1~"), &entry), SERVICE_ERR_UNKNOWN) << n;
        }
    }
    EXPECT_TRUE(Logged("svcno=62"));
}

TEST_F(ServiceTest, PositionCodesReadHexadecimalFromVersion140) {
    struct Case {
        int version;
        const char* code;
        int position;
    };
    const Case cases[] = {
        {139, "05", 5},   {139, "99", 99},  {139, "C8", 0},   {140, "05", 5},   {140, "99", 99},
        {140, "C8", 100}, {140, "c8", 100}, {140, "FF", 155}, {143, "E8", 132},
    };
    for (const Case& c : cases) {
        Use_Version(c.version);
        EXPECT_EQ(Service_Decode_Pos2(c.code), c.position) << c.version << " " << c.code;
    }
}

TEST_F(ServiceTest, CompanionRequestsGoToTheMainWindow) {
    ServiceEntry entry;
    ASSERT_EQ(Parse(Req(44, "1~D~01~02~"), &entry), 0);
    Service_Result().companion.has_answer = 1;
    ASSERT_EQ(Parse(Req(44, "1~D~01~02~"), &entry), 0);
    EXPECT_EQ(Service_Result().companion.has_answer, 0);
    ASSERT_EQ(Parse(Req(46, "3~"), &entry), 0);
    std::vector<RecordedMessage> messages = port_->Take();
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_EQ(messages[1].msg, UWM_QVOH_WSDL_REQUEST);
    EXPECT_TRUE(messages[1].sent);
    EXPECT_EQ(messages[1].wparam, static_cast<WPARAM>('D'));
    EXPECT_EQ(messages[1].lparam, 0x0201);  // 2 << 8, (1 - 1) << 16, sub-kind 1
    EXPECT_EQ(messages[2].msg, UWM_QVOH_RESET_RESULT);
    EXPECT_TRUE(messages[2].sent);
    EXPECT_EQ(messages[3].msg, UWM_QVOH_RUN_NOVAPATCH);
    EXPECT_FALSE(messages[3].sent);
    EXPECT_EQ(messages[3].wparam, 3u);

    // Sub-kind 2 asks the companion nothing.
    ASSERT_EQ(Parse(Req(44, "2~D~"), &entry), 0);
    EXPECT_TRUE(port_->Take().empty());
}

TEST_F(ServiceTest, ScrambledGuiSourceIsReadInCipherModeOne) {
    Crypt_Set_Mode(CRYPT_MODE_SCRAMBLE);
    ASSERT_EQ(Crypt_Set_Key(4321, 8), 0);
    std::string request = Req(57, "1~002~3~0000ABCD~src.png~", 41);
    // The scramble is its own inverse: scramble the fields as the server does.
    Crypt_Xor_Decode(request.data() + REQUEST_FIELDS_OFFSET,
                     request.size() - REQUEST_FIELDS_OFFSET - 1, 41);
    ASSERT_NE(request.substr(REQUEST_FIELDS_OFFSET), "1~002~3~0000ABCD~src.png~");
    ServiceEntry entry;
    ASSERT_EQ(Parse(request, &entry), 0);
    EXPECT_EQ(Fields<ServiceGuiSource>(entry).check_value, 0xABCDu);
    EXPECT_STREQ(Fields<ServiceGuiSource>(entry).text, "src.png");
}

TEST_F(ServiceTest, UnescapeTurnsHexNamesIntoTheirCharacters) {
    char text[] = "a[hex 7E]b[hex 7C]c[hex 7e]";
    EXPECT_EQ(Service_Unescape_Text(text), 13);
    EXPECT_STREQ(text, "a~b|c[hex 7e]");
}

// ---- The transfer-name map ----

TEST_F(ServiceTest, TransferNamesMatchWholeNamesOnly) {
    struct Case {
        int mode;
        std::string name;
        const char* expected;
        int temporary;
    };
    const Case cases[] = {
        {1, "QUORVANT.INI", "qv.rft.ini", 0},
        {2, "QUORVANT.INI", "QUORVANT.INI", 0},  // a read keeps its name
        {0, "Quorvantel.exe", "qv.rft.exe", 0},
        {0, "quorvant.in", "quorvant.in", 1},  // a prefix is no match
        {0, "quorvant.ini.bak", "quorvant.ini.bak", 1},
        {0, "xquorvant.ini", "xquorvant.ini", 1},
        {0, "Q", "Q", 1},
        {0, "", "", 1},  // never the first row
        {0, "Novapatch.xml", "qv.rft.xml", 0},
        {0, "qvinstallnoui.txt", "qv.rft.noui", 0},
        {0, "qvvocastrand.dll", "qv.rft.qvp", 0},
        {0, "qvtalvonique_wince_armv4i.cab", "qv.rft.tvq", 0},
        {0, "report.txt", "report.txt", 1},
    };
    for (const Case& c : cases) {
        char fields[64];
        std::snprintf(fields, sizeof(fields), "%d~%02zu~%s~", c.mode, c.name.size(),
                      c.name.c_str());
        ServiceEntry entry;
        ASSERT_EQ(Parse(Req(30, fields), &entry), 0) << c.name;
        EXPECT_STREQ(Fields<ServiceFileOpen>(entry).name, c.expected) << c.name;
        EXPECT_EQ(Fields<ServiceFileOpen>(entry).temporary, c.temporary) << c.name;
    }
}

TEST_F(ServiceTest, PendingImageTakesItsCachePathBeforeTheLateNames) {
    char dir[1024];
    ASSERT_GT(image_cache_dir(dir, sizeof(dir)), 0);
    ServiceEntry entry;
    ASSERT_EQ(Parse(Req(30, "0~16~qvvocastrand.dll~"), &entry), 0);
    EXPECT_STREQ(Fields<ServiceFileOpen>(entry).name, "qv.rft.qvp");

    Service_Set_Image_Download(SERVICE_IMAGE_PICTURE);
    ASSERT_EQ(Parse(Req(30, "0~16~qvvocastrand.dll~"), &entry), 0);
    EXPECT_EQ(std::string(Fields<ServiceFileOpen>(entry).name),
              std::string(dir) + "/qvvocastrand.dll");
    EXPECT_EQ(Fields<ServiceFileOpen>(entry).temporary, 0);
    ASSERT_EQ(Parse(Req(30, "0~10~colors.ini~"), &entry), 0);
    EXPECT_STREQ(Fields<ServiceFileOpen>(entry).name, "qv.rft.clr");  // fixed names come first
}

TEST_F(ServiceTest, AMappedWriteDeletesAnOldTransferFileAndReportsAreRefreshed) {
    home_.Write_File("qv.rft.ini", "old");
    ServiceEntry entry;
    ASSERT_EQ(Parse(Req(30, "2~12~quorvant.ini~"), &entry), 0);
    EXPECT_TRUE(home_.Exists("qv.rft.ini"));
    ASSERT_EQ(Parse(Req(30, "0~12~quorvant.ini~"), &entry), 0);
    EXPECT_FALSE(home_.Exists("qv.rft.ini"));

    FakeWlan radio;
    WlanLinkInfo link;
    link.up = link.has_signal = link.has_rate = true;
    link.rate_mbps = 54;
    radio.Set_Link("wlan0", link);
    Platform_Set_Wlan(&radio);
    Netcfg_Init();
    ASSERT_EQ(Parse(Req(30, "2~07~PKT.INI~"), &entry), 0);
    Platform_Set_Wlan(nullptr);
    EXPECT_NE(home_.Read_File("pkt.ini").find("  transmit_rate....... N/A\n"), std::string::npos);
    EXPECT_STREQ(Fields<ServiceFileOpen>(entry).name, "PKT.INI");
}

// ---- Unknown and truncated requests ----

TEST_F(ServiceTest, UnknownNumbersAreEchoedWithU) {
    std::vector<std::string> requests;
    for (int n : {9, 13, 26, 43, 62})
        requests.push_back(Req(n, "field~more~", 4321));
    const std::vector<std::string> replies = Serve(requests);
    ASSERT_EQ(replies.size(), requests.size());
    for (size_t i = 0; i < requests.size(); ++i) {
        std::string expected = requests[i].substr(0, REQUEST_UNKNOWN_ECHO_BYTES);
        expected[1] = 'U';
        EXPECT_EQ(replies[i], expected);
    }
    EXPECT_TRUE(Logged("svcno=43"));
    // A record shorter than the echo is echoed as it came.
    EXPECT_EQ(Serve_One("xA00"), std::vector<std::string>{"xU00"});
}

TEST_F(ServiceTest, TruncatedRequestsAreHandledAndAnsweredInTheirOwnForm) {
    Load_Settings(settings_ + "return_service=1\r\n");
    for (int n : {14, 18, 30, 38, 44, 57})
        ASSERT_EQ(Service_Register_Handler(n, Record_Handler), 0);
    Service_Result().transfer_value = 0;
    const std::vector<std::string> requests = {
        Req(14, "05~07~"),          // no length, no data
        Req(18, "2026~01~"),        // the clock stops at the month
        Req(30, "1~"),              // no name length
        Req(38, "COM1"),            // port name only
        Req(44, "1~D~01"),          // the second number is missing
        Req(57, "1~002~3~0000AB"),  // check value cut short
        Req(12, "").substr(0, 9),   // no '~' after the number: still a whole head
    };
    const std::vector<std::string> replies = Serve(requests);
    EXPECT_EQ(g_seen.calls, 6);
    // 44 has nothing to answer with: its form sends no reply.
    EXPECT_EQ(replies, (std::vector<std::string>{Head(14) + "~0~", Head(18) + "~0~",
                                                 Head(30) + "~00~0000000000~", Head(38) + "~0000~",
                                                 Head(57) + "~00~", Head(12) + "~0~"}));
    EXPECT_FALSE(Logged("malformed request"));
    EXPECT_EQ(port_->Count(UWM_QVOH_WSDL_REQUEST), 1u);
}

TEST_F(ServiceTest, ARequestCutShortReadsWhatItHolds) {
    struct Cut {
        size_t length;
        std::function<void(const ServiceEntry&)> check;
    };
    struct Case {
        std::string request;
        std::vector<Cut> cuts;
    };
    const Case cases[] = {
        {Req(27, "005~Hello~"),
         {{9,
           [](const ServiceEntry& e) {
               const auto& f = Fields<ServiceLengthText>(e);
               EXPECT_EQ(f.length, 0);
               EXPECT_EQ(f.count, 0);
               EXPECT_STREQ(f.text, "");
           }},
          {13,
           [](const ServiceEntry& e) {
               EXPECT_EQ(Fields<ServiceLengthText>(e).length, 5);
               EXPECT_EQ(Fields<ServiceLengthText>(e).count, 0);
           }},
          {16,
           [](const ServiceEntry& e) {
               const auto& f = Fields<ServiceLengthText>(e);
               EXPECT_EQ(f.length, 5);
               EXPECT_EQ(f.count, 2);
               EXPECT_STREQ(f.text, "He");
           }}}},
        {Req(18, "2026~01~02~03~04~05~"),
         {{10,
           [](const ServiceEntry& e) {
               const auto& f = Fields<ServiceClock>(e);
               EXPECT_EQ(f.year, 0);
               EXPECT_EQ(f.second, 0);
           }},
          {12, [](const ServiceEntry& e) { EXPECT_EQ(Fields<ServiceClock>(e).year, 20); }},
          {18,
           [](const ServiceEntry& e) {
               const auto& f = Fields<ServiceClock>(e);
               EXPECT_EQ(f.year, 2026);
               EXPECT_EQ(f.month, 1);
               EXPECT_EQ(f.day, 0);
           }},
          {28,
           [](const ServiceEntry& e) {
               EXPECT_EQ(Fields<ServiceClock>(e).minute, 4);
               EXPECT_EQ(Fields<ServiceClock>(e).second, 0);
           }}}},
        // Numbers missing at the end read 0 and are then held to their ranges.
        {Req(38, "COM1  ~009600~8~N~1~H~010~1~"),
         {{9,
           [](const ServiceEntry& e) {
               const auto& f = Fields<ServicePrinterOpen>(e);
               EXPECT_STREQ(f.port, "");
               EXPECT_EQ(f.baud, 300);
           }},
          {14,
           [](const ServiceEntry& e) {
               const auto& f = Fields<ServicePrinterOpen>(e);
               EXPECT_STREQ(f.port, "COM1");
               EXPECT_EQ(f.baud, 300);
               EXPECT_EQ(f.data_bits, 4);
               EXPECT_EQ(f.parity, 'E');
               EXPECT_EQ(f.stop_bits, 1);
               EXPECT_EQ(f.flow, 'H');
               EXPECT_EQ(f.field_32, 0);
               EXPECT_EQ(f.field_36, 0);
           }},
          {27,
           [](const ServiceEntry& e) {
               const auto& f = Fields<ServicePrinterOpen>(e);
               EXPECT_STREQ(f.port, "COM1  ");
               EXPECT_EQ(f.baud, 9600);
               EXPECT_EQ(f.data_bits, 8);
               EXPECT_EQ(f.parity, 'N');
               EXPECT_EQ(f.stop_bits, 1);
               EXPECT_EQ(f.flow, 'H');
           }}}},
        {Req(14, "C8~07~0003~abc~", 12),
         {{9,
           [](const ServiceEntry& e) {
               const auto& f = Fields<ServiceScreenData>(e);
               EXPECT_EQ(f.scramble, 12);
               EXPECT_EQ(f.row, 0);
               EXPECT_EQ(f.length, 0);
           }},
          {11, [](const ServiceEntry& e) { EXPECT_EQ(Fields<ServiceScreenData>(e).row, 0); }},
          {12, [](const ServiceEntry& e) { EXPECT_EQ(Fields<ServiceScreenData>(e).row, 100); }},
          {22,
           [](const ServiceEntry& e) {
               const auto& f = Fields<ServiceScreenData>(e);
               EXPECT_EQ(f.column, 7);
               EXPECT_EQ(f.length, 3);
               EXPECT_EQ(f.count, 1);
               EXPECT_STREQ(f.data, "a");
           }}}},
        {Req(11, "10.1.2.3~"),
         {{9,
           [](const ServiceEntry& e) {
               EXPECT_EQ(Fields<ServiceAddress>(e).address, 0xFFFFFFFFu);  // no address
           }},
          {16,
           [](const ServiceEntry& e) {
               EXPECT_EQ(Fields<ServiceAddress>(e).address, 0x0A010002u);
           }}}},
        {Req(17, "12~34~1~"),
         {{11, [](const ServiceEntry& e) { EXPECT_EQ(Fields<ServiceCursor>(e).row, 1); }}}},
        {Req(41, "01~20260102030405~005~a=1~b~", 9),
         {{20,
           [](const ServiceEntry& e) {
               const auto& f = Fields<ServiceConfigPush>(e);
               EXPECT_EQ(f.save_flag, 1);
               EXPECT_STREQ(f.stamp, "2026010");
               EXPECT_EQ(f.length, 0);
               EXPECT_STREQ(f.text, "");
           }},
          {34,
           [](const ServiceEntry& e) {
               const auto& f = Fields<ServiceConfigPush>(e);
               EXPECT_STREQ(f.stamp, "20260102030405");
               EXPECT_EQ(f.length, 5);
               EXPECT_EQ(f.count, 2);
               EXPECT_STREQ(f.text, "a=");
           }}}},
        {Req(30, "0~10~report.txt~0000ABCD~"),
         {{11,
           [](const ServiceEntry& e) {
               const auto& f = Fields<ServiceFileOpen>(e);
               EXPECT_EQ(f.length, 0);
               EXPECT_STREQ(f.name, "");
               EXPECT_EQ(f.temporary, 1);
           }},
          {20,
           [](const ServiceEntry& e) {
               EXPECT_EQ(Fields<ServiceFileOpen>(e).length, 10);
               EXPECT_STREQ(Fields<ServiceFileOpen>(e).name, "repor");
           }},
          {31,
           [](const ServiceEntry& e) {
               EXPECT_STREQ(Fields<ServiceFileOpen>(e).name, "report.txt");
               EXPECT_EQ(Fields<ServiceFileOpen>(e).check_value, 0u);
           }}}},
        // A check value cut short is none.
        {Req(57, "1~002~3~0000ABCD~src.png~"),
         {{24,
           [](const ServiceEntry& e) {
               const auto& f = Fields<ServiceGuiSource>(e);
               EXPECT_EQ(f.field_16, 3);
               EXPECT_EQ(f.check_value, 0u);
               EXPECT_STREQ(f.text, "");
           }}}},
        {Req(60, "001~002~0004~005~006~7~text~", 5),
         {{22,
           [](const ServiceEntry& e) {
               const auto& f = Fields<ServiceViewRecord>(e);
               EXPECT_EQ(f.length, 4);
               EXPECT_EQ(f.field_23, 0);
               EXPECT_EQ(f.count, 0);
           }}}},
    };
    for (const Case& c : cases) {
        for (const Cut& cut : c.cuts) {
            SCOPED_TRACE(c.request.substr(0, cut.length));
            ServiceEntry entry;
            ASSERT_EQ(Parse_Exact(c.request.substr(0, cut.length), &entry), 0);
            cut.check(entry);
        }
    }
    EXPECT_FALSE(Logged("malformed request"));
}

TEST_F(ServiceTest, AHeadTooShortForItsNumberIsUnknown) {
    const std::string request = Req(12, "");
    for (size_t length = 0; length < REQUEST_HEAD_BYTES; ++length) {
        ServiceEntry entry;
        EXPECT_EQ(Parse_Exact(request.substr(0, length), &entry), SERVICE_ERR_UNKNOWN) << length;
        EXPECT_EQ(entry.number, 0);
    }
    EXPECT_TRUE(Logged("svcno=1"));  // the one digit that came
    EXPECT_TRUE(Logged("svcno=0"));
}

TEST_F(ServiceTest, LengthsLargerThanTheRequestCopyOnlyWhatCame) {
    ServiceEntry entry;
    ASSERT_EQ(Parse(Req(27, "999~Hi~"), &entry), 0);
    EXPECT_EQ(Fields<ServiceLengthText>(entry).length, 999);
    EXPECT_EQ(Fields<ServiceLengthText>(entry).count, 3);
    ASSERT_EQ(Parse(Req(32, "9999~ab~"), &entry), 0);
    EXPECT_EQ(Fields<ServiceFileWrite>(entry).length, SERVICE_FILE_DATA_MAX);
    EXPECT_EQ(Fields<ServiceFileWrite>(entry).count, 3);
    ASSERT_EQ(Parse(Req(28, "05~07~9999~abc~"), &entry), 0);
    EXPECT_EQ(Fields<ServiceScreenDataAt>(entry).count, 4);
    EXPECT_EQ(Fields<ServiceScreenDataAt>(entry).second_row, 0);
    // A text far longer than the entry is cut to it, terminated.
    ASSERT_EQ(Parse(Req(10, std::string(1400, 'x')), &entry), 0);
    EXPECT_EQ(Fields<ServiceText>(entry).count, static_cast<int>(SERVICE_TEXT_BYTES) - 1);
    EXPECT_EQ(std::strlen(Fields<ServiceText>(entry).text), SERVICE_TEXT_BYTES - 1);
}

TEST_F(ServiceTest, RecordsThatAreNoRequestsAreLoggedWithoutReply) {
    EXPECT_TRUE(Serve({"0X0000012~", "Z"}).empty());
    EXPECT_TRUE(Logged("pkt: len=10, data=|0X0000012~|"));
    EXPECT_TRUE(Logged("pkt: len=1, data=|Z|"));
}

TEST_F(ServiceTest, KeysAndPushedConfigurationNeverReachTheLog) {
    Load_Settings(settings_ + "debug_service=1\r\nreturn_service=1\r\n");
    Serve({Req(47, "topsecretkey~"), Req(41, "01~20260102030405~012~password=xy~"), Req(12, ""),
           Req(57, "1~002~3~00000000~ftp://joe:pic-pw@127.0.0.1:1/a.png~"),
           Req(57, "1~002~3~00000000~ftp://joe:pic#hash-pw@127.0.0.1:1/b.png~")});
    const std::string log = Log();
    EXPECT_EQ(log.find("topsecretkey"), std::string::npos);
    EXPECT_EQ(log.find("pic-pw"), std::string::npos);
    EXPECT_EQ(log.find("hash-pw"), std::string::npos);
    EXPECT_EQ(log.find("joe"), std::string::npos);
    EXPECT_NE(log.find("svcreq=|0A0000057~1~002~3~00000000~ftp://127.0.0.1:1/a.png~|"),
              std::string::npos);
    EXPECT_EQ(log.find("password=xy"), std::string::npos);
    EXPECT_NE(log.find("svcreq=|0A0000047~****|"), std::string::npos);
    EXPECT_NE(log.find("svcreq=|0A0000041~****|"), std::string::npos);
    EXPECT_NE(log.find("svcreq=|0A0000012~|"), std::string::npos);
}

// ---- Dispatch ----

TEST_F(ServiceTest, DispatchAnswers133WithoutAHandler) {
    ServiceEntry entry;
    ServiceResult& result = Service_Result();
    EXPECT_EQ(Service_Dispatch(14, entry, result), SERVICE_ERR_NO_HANDLER);
    EXPECT_EQ(Service_Dispatch(13, entry, result), SERVICE_ERR_NO_HANDLER);
    EXPECT_EQ(Service_Dispatch(11, entry, result), SERVICE_STATUS_IGNORED);
    EXPECT_EQ(Service_Dispatch(45, entry, result), 0);
    EXPECT_EQ(Service_Dispatch(12, entry, result), 0);
    EXPECT_EQ(Display_Types(), std::vector<WPARAM>{DISPLAY_MSG_CLEAR_PAGE});

    EXPECT_EQ(Service_Register_Handler(13, Record_Handler), SERVICE_ERR_UNKNOWN);
    EXPECT_EQ(Service_Register_Handler(51, Record_Handler), SERVICE_ERR_NO_HANDLER);
    EXPECT_EQ(Service_Register_Decoder(57, nullptr), SERVICE_ERR_UNKNOWN);
    ASSERT_EQ(Service_Register_Handler(14, Record_Handler), 0);
    g_status = 7;
    EXPECT_EQ(Service_Dispatch(14, entry, result), 7);
    ASSERT_EQ(Service_Register_Handler(11, Record_Handler), 0);
    ASSERT_EQ(Service_Register_Handler(11, nullptr), 0);  // the built-in one again
    EXPECT_EQ(Service_Dispatch(11, entry, result), SERVICE_STATUS_IGNORED);
}

TEST_F(ServiceTest, DemoModeIgnoresConfigurationAndSessionServices) {
    ASSERT_EQ(Service_Register_Handler(41, Record_Handler), 0);
    ASSERT_EQ(Service_Register_Handler(42, Record_Handler), 0);
    g_status = 5;
    ServiceEntry entry;
    ASSERT_EQ(Set_Demo_Mode(1), 0);
    EXPECT_EQ(Service_Dispatch(41, entry, Service_Result()), 0);
    EXPECT_EQ(Service_Dispatch(42, entry, Service_Result()), 0);
    EXPECT_EQ(g_seen.calls, 0);
    ASSERT_EQ(Set_Demo_Mode(0), 0);
    EXPECT_EQ(Service_Dispatch(41, entry, Service_Result()), 5);
}

int g_decoded = 0;
int Record_Decoder(int service, char* request, int length, ServiceEntry& entry) {
    ++g_decoded;
    if (service == 50) std::get<ServiceGuiLayout>(entry.fields).layout_mode = 3;
    return length > 11 && request[10] == '!' ? SERVICE_ERR_MALFORMED : 0;
}

TEST_F(ServiceTest, GuiServicesAreDecodedAtParseAndElementsAnswer133) {
    Load_Settings(settings_ + "return_service=1\r\n");
    g_decoded = 0;
    for (int n : {50, 51, 52, 53, 54, 55, 56, 59, 61})
        ASSERT_EQ(Service_Register_Decoder(n, Record_Decoder), 0);
    ASSERT_EQ(Service_Register_Handler(56, Record_Handler), 0);
    ASSERT_EQ(Service_Register_Handler(50, Record_Handler), 0);
    std::vector<std::string> requests;
    for (int n : {50, 51, 52, 53, 54, 55, 56, 59, 61})
        requests.push_back(Req(n, "1~x|y~"));
    const std::vector<std::string> replies = Serve(requests);
    EXPECT_EQ(g_decoded, 9);
    EXPECT_EQ(g_seen.calls, 2);  // 50 and 56 go on to their handlers
    ASSERT_EQ(replies.size(), 9u);
    EXPECT_EQ(replies[0], Head(50) + "~0~");
    EXPECT_EQ(replies[1], Head(51) + "~133~");
    EXPECT_EQ(replies[6], Head(56) + "~0~");
    EXPECT_EQ(replies[8], Head(61) + "~133~");

    ServiceEntry entry;
    ASSERT_EQ(Parse(Req(50, "1~2~"), &entry), 0);
    EXPECT_EQ(std::get<ServiceGuiLayout>(entry.fields).layout_mode, 3);
    EXPECT_EQ(Parse(Req(52, "!~"), &entry), SERVICE_ERR_MALFORMED);
}

// ---- Reply forms ----

TEST_F(ServiceTest, ClearScreenRepliesOnlyWithReturnService) {
    EXPECT_TRUE(Serve_One(Req(12, "")).empty());
    Load_Settings(settings_ + "return_service=1\r\n");
    EXPECT_EQ(Serve_One(Req(12, "")), std::vector<std::string>{Head(12) + "~0~"});
    EXPECT_EQ(Serve_One(Req(11, "1.2.3.4~")), std::vector<std::string>{Head(11) + "~-1~"});
}

ServiceDeviceStatus g_status_record;
int Fill_Device_Status(int, ServiceEntry&, ServiceResult& result) {
    result.device_status = g_status_record;
    return 0;
}

TEST_F(ServiceTest, DeviceStatusGrowsWithTheServerVersion) {
    ServiceDeviceStatus& s = g_status_record;
    s = ServiceDeviceStatus{};
    std::snprintf(s.b, sizeof(s.b), "%s", "CK3X");
    s.c = 24;
    s.d = 100;
    s.e = 15;
    s.g = 136;
    s.h = 300;
    s.i = 60;
    std::snprintf(s.j, sizeof(s.j), "%s", "001122334455");
    s.k = 640;
    s.l = 6007;
    s.m = 2;
    std::snprintf(s.n, sizeof(s.n), "%s", "00000000000000");
    s.o = 'S';
    std::snprintf(s.p, sizeof(s.p), "%s", "DEVICE1");
    s.q = 1;
    ASSERT_EQ(Service_Register_Handler(19, Fill_Device_Status), 0);

    const std::string base =
        Head(19) + "~000~CK3X      ~24~64~15~00~0136~0300~060~001122334455~640~6007~2~";
    const std::string named = base + "00000000000000~S~DEVICE1        ~";
    const struct {
        int version;
        std::string reply;
    } cases[] = {
        {128, base},
        {129, named},
        {136, named + "1~"},
        {137, named + "2~01~3~1~"},
        {140, named + "2~01~3~1~"},
    };
    for (const auto& c : cases) {
        Use_Version(c.version);
        EXPECT_EQ(Serve_One(Req(19, "")), std::vector<std::string>{c.reply}) << c.version;
    }
    s.d = 99;
    EXPECT_EQ(Serve_One(Req(19, "")).at(0).substr(Head(19).size(), 21), "~000~CK3X      ~24~99");
}

int Companion_Run(int, ServiceEntry&, ServiceResult&) {
    return 1;
}

TEST_F(ServiceTest, CompanionRunAppendsTheAnswerFromVersion140) {
    ASSERT_EQ(Service_Register_Handler(46, Companion_Run), 0);
    FakeCompanionLink link;
    link.products = "prodA~";
    Use_Version(139);
    EXPECT_EQ(Serve_One(Req(46, "0~")), std::vector<std::string>{Head(46) + "~01~"});
    Use_Version(140);
    EXPECT_EQ(Serve_One(Req(46, "0~")), std::vector<std::string>{Head(46) + "~01~prodA~"});
}

int Transfer_Open(int, ServiceEntry&, ServiceResult& result) {
    result.transfer_value = 1234;
    return -2;
}

int Finish_With_Exit(int, ServiceEntry&, ServiceResult&) {
    return g_status;
}

TEST_F(ServiceTest, FileTransferReplies) {
    ASSERT_EQ(Service_Register_Handler(30, Transfer_Open), 0);
    EXPECT_EQ(Serve_One(Req(30, "3~05~a.txt~")),
              std::vector<std::string>{Head(30) + "~-2~0000001234~"});

    // A finish that asks for a window message answers 00 at once and posts it 100 ms later.
    ASSERT_EQ(Service_Register_Handler(31, Finish_With_Exit), 0);
    g_status = static_cast<int>(UWM_EXIT_CLIENT);
    const uint64_t slept = clock_->Slept_Ms();
    EXPECT_EQ(Serve_One(Req(31, "1~")), std::vector<std::string>{Head(31) + "~00~"});
    EXPECT_GE(clock_->Slept_Ms() - slept, Service_Post_Reply_Pause_Ms);
    EXPECT_EQ(port_->Count(UWM_EXIT_CLIENT), 1u);
    g_status = 0;
    EXPECT_EQ(Serve_One(Req(31, "1~")), std::vector<std::string>{Head(31) + "~00~"});
    EXPECT_EQ(port_->Count(UWM_EXIT_CLIENT), 1u);
    // A failed finish says so, and nothing follows it.
    g_status = -1;
    EXPECT_EQ(Serve_One(Req(31, "1~")), std::vector<std::string>{Head(31) + "~-1~"});
    EXPECT_EQ(port_->Count(UWM_EXIT_CLIENT), 1u);
}

int File_Read(int, ServiceEntry&, ServiceResult& result) {
    const std::string data = "a~\0b"s;
    result.file_read.count = static_cast<int32_t>(data.size());
    result.file_read.flag = 1;
    std::memcpy(result.file_read.data, data.data(), data.size());
    return g_status;
}

TEST_F(ServiceTest, FileReadSendsItsDataWithTheExactLength) {
    ASSERT_EQ(Service_Register_Handler(35, File_Read), 0);
    g_status = 1;
    EXPECT_EQ(Serve_One(Req(35, "0000~0384~")),
              std::vector<std::string>{Head(35) + "~0004~1~a~\0b~"s});
    g_status = 0;  // a failed read sends no bytes
    EXPECT_EQ(Serve_One(Req(35, "0000~0384~")), std::vector<std::string>{Head(35) + "~0000~1~~"});
}

int Companion_Answer(int, ServiceEntry&, ServiceResult& result) {
    result.companion.has_answer = 1;
    result.companion.length = 0;
    result.companion.status = 0;
    return 0;
}

// A device answer with a MAC token waiting for the device's MAC.
int Companion_Mac_Answer(int, ServiceEntry&, ServiceResult& result) {
    const std::string text = "001~075mac=000000000000~";
    result.companion = ServiceCompanionAnswer{};
    result.companion.has_answer = 1;
    result.companion.length = static_cast<int32_t>(text.size());
    std::memcpy(result.companion.text, text.data(), text.size());
    return 0;
}

TEST_F(ServiceTest, CompanionAnswerIsScrambledAndSentWhole) {
    // Nothing to send: only a log line.
    EXPECT_TRUE(Serve_One(Req(44, "2~D~")).empty());
    EXPECT_TRUE(Logged("orvexa-wsdl: no data to send"));

    ASSERT_EQ(Service_Register_Handler(44, Companion_Answer), 0);
    const std::vector<std::string> replies = Serve_One(Req(44, "1~D~01~02~"));
    ASSERT_EQ(replies.size(), 1u);
    const std::string expected = Head(44) + "~0~Success~";
    ASSERT_EQ(replies[0].size(), expected.size() + 2);  // the scramble value and '~'
    EXPECT_EQ(replies[0].substr(0, expected.size()), expected);
    EXPECT_NE(replies[0][expected.size()], '\0');
    EXPECT_EQ(replies[0].back(), '~');

    // The device MAC goes into the MAC token (token 74's slot) of the companion's answer.
    ASSERT_EQ(Service_Register_Handler(44, Companion_Mac_Answer), 0);
    Connect_Set_Script_Identity("0A1B2C3D4E5F", "", "");
    const std::vector<std::string> patched = Serve_One(Req(44, "1~D~01~02~"));
    ASSERT_EQ(patched.size(), 1u);
    const std::string with_mac = Head(44) + "~0001~075mac=0A1B2C3D4E5F~";
    EXPECT_EQ(patched[0].substr(0, with_mac.size()), with_mac);
}

TEST_F(ServiceTest, StatusFormsFollowTheConnectedFlag) {
    for (int n : {16, 21, 38, 47, 57, 58})
        ASSERT_EQ(Service_Register_Handler(n, Record_Handler), 0);
    g_status = 1;
    const std::vector<std::string> requests = {
        Req(16, "4~0~"),
        Req(21, "01~02~10~40~07~8~02~ab~"),
        Req(38, "COM1  ~009600~8~N~1~H~010~1~"),
        Req(47, "key~"),
        Req(57, "1~002~3~0000ABCD~src.png~"),
    };
    EXPECT_EQ(Serve(requests),
              (std::vector<std::string>{Head(16) + "~1~", Head(21) + "~01~", Head(38) + "~0001~",
                                        Head(47) + "~01~", Head(57) + "~01~"}));
    Client_Set_Connected(false);
    EXPECT_EQ(Serve(requests), (std::vector<std::string>{Head(38) + "~0001~", Head(47) + "~01~"}));
    Client_Set_Connected(true);
    g_status = -1;  // 57 answers only 0 and 1
    EXPECT_TRUE(Serve_One(Req(57, "1~002~3~0000ABCD~src.png~")).empty());
}

// ---- The loop ----

TEST_F(ServiceTest, AHostMenuOrAPrintJobHoldsRequestsQueued) {
    struct MenuLink final : EngineLink {
        bool menu = true;
        bool Host_Menu_Active() override { return menu; }
    } link;
    Set_Engine_Link(&link);
    EXPECT_TRUE(Serve_One(Req(45, "")).empty());
    link.menu = false;
    RecordingDevices devices;
    devices.printer_job_active = true;
    EXPECT_TRUE(Pass().empty());
    devices.printer_job_active = false;
    EXPECT_EQ(Pass(), std::vector<std::string>{Head(45) + "~0~"});
    Set_Engine_Link(nullptr);
}

// Each request brings the next, so the socket never holds more than one; a millisecond passes
// with each, so each reply leaves at once.
int g_more = 0;
int Bring_Next(int, ServiceEntry&, ServiceResult&) {
    if (g_clock != nullptr) g_clock->Advance_Ms(Net_Datagram_Spacing_Ms);
    if (g_more > 0 && g_peer != nullptr) {
        --g_more;
        g_peer->Send_Data(Req(45, ""));
    }
    return 0;
}

TEST_F(ServiceTest, APassHandlesAtMostOneHundredRequests) {
    ASSERT_EQ(Service_Register_Handler(45, Bring_Next), 0);
    g_clock = clock_.get();
    g_more = Service_Requests_Per_Pass;
    EXPECT_EQ(Serve_One(Req(45, "")).size(), static_cast<size_t>(Service_Requests_Per_Pass));
    EXPECT_EQ(g_more, 0);
    EXPECT_EQ(Pass().size(), 1u);
}

TEST_F(ServiceTest, DuringAnEchoTestOtherServicesEndThePass) {
    ASSERT_EQ(Service_Register_Handler(34, Record_Handler), 0);
    Echo_Test_Set_State(ECHO_TEST_START);
    EXPECT_TRUE(Serve({Req(34, "AT~1~"), Req(45, ""), Req(45, "")}).empty());
    EXPECT_EQ(g_seen.calls, 1);
    Echo_Test_Set_State(ECHO_TEST_IDLE);
    EXPECT_EQ(Pass(), std::vector<std::string>{Head(45) + "~0~"});  // one dropped
}

TEST_F(ServiceTest, HandlersSeeTheirNumberAndTheFrontComesFirst) {
    for (int n : {16, 25, 27, 14})
        ASSERT_EQ(Service_Register_Handler(n, Record_Handler), 0);
    Serve_One(Req(25, "1~"));
    EXPECT_EQ(g_seen.current, 25);
    EXPECT_EQ(g_seen.maximize_posts, 1u);
    EXPECT_EQ(Service_Get_Current(), 0);
    Serve({Req(16, "1~"), Req(27, "001~x~"), Req(14, "05~07~0000~")});
    EXPECT_EQ(port_->Count(UWM_TRAY_MAXIMIZE_EVENT), 3u);
}

// A handler whose wait runs the loop again: the inner run must leave the outer request's
// entry, number and reply head alone.
std::string g_command_after;
int Waiting_Run_Program(int, ServiceEntry& entry, ServiceResult&) {
    Service_Process_Requests();
    g_seen.current = Service_Get_Current();
    g_command_after = std::get<ServiceRunProgram>(entry.fields).command;
    return 0;
}

TEST_F(ServiceTest, ANestedRunKeepsTheOuterRequestIntact) {
    ASSERT_EQ(Service_Loop_Init(), 0);
    ASSERT_EQ(Service_Register_Handler(29, Waiting_Run_Program), 0);
    ASSERT_TRUE(peer_.Send_Data(Req(29, "0~0~07~notepad~", 55)));
    ASSERT_TRUE(peer_.Send_Data(Req(45, "")));
    const std::vector<std::string> replies = Pass();
    EXPECT_EQ(g_seen.current, 29);
    EXPECT_EQ(g_command_after, "notepad");
    EXPECT_EQ(replies, (std::vector<std::string>{Head(45) + "~0~", Head(29, 55) + "~00~"}));
}

int Menu_Clobbering_Head(int, ServiceEntry&, ServiceResult&) {
    std::memcpy(Session_Block()->request, "#########", REQUEST_HEAD_BYTES);
    return g_status;
}

TEST_F(ServiceTest, TheMenuRequestGetsItsHeadBack) {
    ASSERT_EQ(Service_Register_Handler(23, Menu_Clobbering_Head), 0);
    EXPECT_EQ(Serve_One(Req(23, "01~02~", 8)), std::vector<std::string>{Head(23, 8) + "~00~"});
}

TEST_F(ServiceTest, PrinterServicesGiveTheLineBack) {
    Load_Settings(settings_ + "prn_adjust_stack=1\r\n");
    Net_Set_Reliable(1);
    Serve_One(Req(38, "COM1  ~009600~8~N~1~H~010~1~"));
    EXPECT_EQ(Net_Rx_Blocked(), 0);
    EXPECT_EQ(Net_Get_Tx_Limit(), NET_PRINTER_WINDOW);
    Serve_One(Req(40, "0~"));
    EXPECT_EQ(Net_Get_Tx_Limit(), 16);
    // A printer open cut after its port name is handled and gives the line back too.
    EXPECT_EQ(Serve_One(Req(38, "COM1")), std::vector<std::string>{Head(38) + "~0133~"});
    EXPECT_FALSE(Logged("malformed request"));
    EXPECT_EQ(Net_Rx_Blocked(), 0);
    EXPECT_EQ(Net_Get_Tx_Limit(), NET_PRINTER_WINDOW);
}

TEST_F(ServiceTest, GuiTelnetModeAsksForOneRedrawAPass) {
    Load_Settings(settings_ + "gui_telnet_mode=1\r\n");
    Gui_State_Clear();
    Connect_Set_Tile_Cmd_Sent(false);
    Serve({Req(28, "05~07~0000~"), Req(59, "1~")});
    EXPECT_EQ(Display_Types(), std::vector<WPARAM>{DISPLAY_MSG_GUI_REDRAW_ON});
    Serve_One(Req(61, "1~"));
    EXPECT_TRUE(Display_Types().empty());
    Connect_Set_Tile_Cmd_Sent(true);  // and the tiles show
    Serve({Req(28, "05~07~0000~"), Req(61, "1~")});
    EXPECT_EQ(Display_Types(), std::vector<WPARAM>{DISPLAY_MSG_GUI_REDRAW_OFF});
    Gui_Tile_View_Off();
    Serve({Req(28, "05~07~0000~"), Req(61, "1~")});
    EXPECT_EQ(Display_Types(), std::vector<WPARAM>{DISPLAY_MSG_GUI_REDRAW_ON});
    Connect_Set_Tile_Cmd_Sent(false);
    Gui_State_Clear();
}

TEST_F(ServiceTest, AFullWindowLeavesRequestsQueued) {
    Net_Set_Reliable(1);
    ASSERT_TRUE(peer_.Send_Data(Req(45, "")));  // the first packet sets the numbering
    EXPECT_EQ(Service_Process_Requests(), 0);
    while (Net_Get_Sequence_State().unacked < NET_TX_RING_SLOTS)
        ASSERT_EQ(Net_Send_Msg("AC~x~", 5), 0);
    // A request that acknowledges none of them.
    ASSERT_TRUE(peer_.Send_Packet(NET_KIND_DATA, 2, 0, Req(45, "")));
    ASSERT_TRUE(Net_Receive_Step().taken);
    EXPECT_EQ(Service_Process_Requests(), 0);
    EXPECT_EQ(Net_Get_Sequence_State().queued, 1);
    Net_Set_Tx_Limit(NET_PRINTER_WINDOW);
    EXPECT_EQ(Service_Process_Requests(), 0);
    EXPECT_EQ(Net_Get_Sequence_State().queued, 0);
}

// Replies leave the last two packets of the window to the user's keys: a burst of replies
// never sounds the window's notice, and a key typed meanwhile still goes out.
TEST_F(ServiceTest, RepliesLeaveTheNoticeMarginOfTheWindowToKeys) {
    Load_Settings(settings_ + "return_service=1\r\n");
    Net_Set_Reliable(1);
    ASSERT_TRUE(peer_.Send_Data(Req(45, "")));  // the first packet sets the numbering
    EXPECT_EQ(Service_Process_Requests(), 0);
    for (int i = 0; i < NET_TX_RING_SLOTS; ++i)
        ASSERT_TRUE(peer_.Send_Packet(NET_KIND_DATA, static_cast<uint16_t>(2 + i), 0, Req(45, "")));
    while (Net_Receive_Step().taken) {
    }
    EXPECT_EQ(Service_Process_Requests(), 0);
    const NetSequenceState s = Net_Get_Sequence_State();
    EXPECT_EQ(s.unacked, NET_TX_RING_SLOTS - 2);
    EXPECT_EQ(s.queued, 3);
    EXPECT_FALSE(s.notice_armed);
    EXPECT_EQ(port_->Count(UWM_SCAN_BEEP), 0u);
    EXPECT_TRUE(Net_Tx_Has_Room());
    EXPECT_EQ(Net_Send_Msg("AC~x~", 5), 0);
}

// While a handler waits for the user (a host menu), the user's input it sends meanwhile (the
// key bar's presses) leaves its reply a place in the window, at once and in a request the wait
// takes in turn; the replies then all go out.
int g_input_sent = 0;
int g_waiting = 0;
int Send_Input_While_Waiting(int, ServiceEntry&, ServiceResult&) {
    if (g_peer != nullptr && g_waiting++ == 0) {
        g_peer->Send_Data(Req(23, "01~02~"));
        Net_Receive_All();
        Service_Process_Requests();  // a request the wait takes runs its own handler
    }
    for (int i = 0; i < NET_PRINTER_WINDOW && Net_Tx_Has_Room(); ++i) {
        EXPECT_EQ(Net_Tx_Fit(0), NetTxFit::Now);
        if (Net_Send_Msg("AH~05~[pf1]~", 12) == 0) ++g_input_sent;
    }
    EXPECT_EQ(Net_Tx_Fit(0), NetTxFit::Later);
    return 3;
}

TEST_F(ServiceTest, InputSentWhileAHandlerWaitsLeavesItsReplyAPlace) {
    Net_Set_Reliable(1);
    ASSERT_TRUE(peer_.Send_Data(Req(45, "")));  // the first packet sets the numbering
    EXPECT_EQ(Service_Process_Requests(), 0);
    Flush_Transport();
    peer_.Accept_Data();
    ASSERT_EQ(Service_Register_Handler(23, Send_Input_While_Waiting), 0);
    g_input_sent = 0;
    g_waiting = 0;
    const int window = Net_Get_Tx_Limit();
    std::vector<std::string> sent = Serve_One(Req(23, "01~02~"));
    EXPECT_GT(g_input_sent, window / 2);
    const std::string reply = Head(23) + "~03~";
    EXPECT_EQ(std::count(sent.begin(), sent.end(), reply), 2) << "both replies went out";
    EXPECT_EQ(Net_Get_Sequence_State().unacked, window) << "the input filled the rest";
}

}  // namespace
