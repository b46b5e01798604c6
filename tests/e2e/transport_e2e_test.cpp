// The client's packet transport against qvsim on 127.0.0.1: login, request and reply in each
// cipher mode, the longest record, a lossy link and a link that drops mid-session.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "basecode/logger.h"
#include "e2e_fixture.h"
#include "encryption/session_cipher.h"
#include "network/host_record.h"
#include "network/packet_transport.h"
#include "network/session_block.h"
#include "network/udp_sockets.h"

namespace {

// Digits of the numbers the lossy tests put into requests and replies.
constexpr size_t Number_Digits = 3;
constexpr int Service_Text = 10;
constexpr int Service_Screen = 14;
// Service 14: the data length at 16, the data from 21.
constexpr size_t Screen_Length_Offset = 16;
constexpr size_t Screen_Data_Offset = 21;

std::string Numbered(int n) {
    char text[8];
    std::snprintf(text, sizeof(text), "%03d", n);
    return text;
}

int Number_At(const std::string& text, size_t offset) {
    int value = -1;
    if (Record_Decimal_At(text.data(), text.size(), offset, Number_Digits, &value) != 0) return -1;
    return value;
}

std::vector<int> One_To(int n) {
    std::vector<int> all;
    for (int i = 1; i <= n; ++i)
        all.push_back(i);
    return all;
}

struct CipherCase {
    const char* name;
    int mode;
    // The requests that switch the client's cipher (the time of day 03:04:05 of service 18
    // is the key seed 11045), then the line that switches qvsim's.
    const char* switch_lines;
};

void PrintTo(const CipherCase& c, std::ostream* out) {
    *out << c.name;
}

const CipherCase Cipher_Cases[] = {
    {"Plain", CRYPT_MODE_OFF, ""},
    {"Scramble", CRYPT_MODE_SCRAMBLE,
     "send 20 0000~000~1~0~0~\nsend 18 2024~01~02~03~04~05~\nmode 1 key 11045 16\n"},
    {"Blowfish", CRYPT_MODE_BLOWFISH,
     "send 20 0000~000~2~0~0~\nsend 18 2024~01~02~03~04~05~\nmode 2 key 11045 16\n"},
};

class E2eCipherTest : public E2eTest, public ::testing::WithParamInterface<CipherCase> {
  protected:
    void SetUp() override {
        E2eTest::SetUp();
        Start_Sim(Sim_Options());
        std::string why;
        ASSERT_TRUE(Login(&why)) << why;
    }
};

TEST_F(E2eTest, LoginOpensTheSessionThatTheAnswerNames) {
    Start_Sim(Sim_Options());
    std::string why;
    ASSERT_TRUE(Login(&why)) << why;

    EXPECT_TRUE(sim_->Session_Running());
    EXPECT_EQ(sim_->Session_Id(), session_id_);
    const std::optional<qvsim::LoginRecord> login = sim_->Last_Login();
    ASSERT_TRUE(login.has_value());
    EXPECT_EQ(login->requested_id, "");
    EXPECT_EQ(login->mac, "0011AABBCCDD");
    EXPECT_EQ(login->device_type, "E2ETEST");
    EXPECT_EQ(login->client_address, "127.0.0.1");
    // The answer came from the connect port; the session runs from the port the connect
    // socket had.
    EXPECT_EQ(answer_address_, htonl(NET_ADDRESS_LOOPBACK));
    EXPECT_EQ(ntohs(answer_port_), sim_->Port());
    EXPECT_EQ(Session_Block()->session_socket.local_port, Net_Get_Session_Port());
    EXPECT_EQ(Session_Block()->connect_socket.socket, -1);
    EXPECT_EQ(Net_Get_Reliable(), 1);
    // A slow answer may have the login sent again; the session is registered once.
    const qvsim::SimStats st = sim_->Stats();
    EXPECT_GE(st.logins, 1u);
    EXPECT_EQ(st.registrations, 1u);
    EXPECT_EQ(st.malformed + st.foreign, 0u);
}

TEST_P(E2eCipherTest, RequestsRepliesAndScrambledFieldsCrossInTheServersCipher) {
    const CipherCase& c = GetParam();
    std::vector<std::string> wire_fields;  // the scrambled field as it came
    std::vector<std::string> fields;       // the same, decoded by the client
    on_request_ = [&](const TakenRequest& r) {
        if (r.service == Service_Screen) {
            int n = 0;
            ASSERT_EQ(Record_Decimal_At(r.text.data(), r.text.size(), Screen_Length_Offset, 4, &n),
                      0);
            std::string field = r.text.substr(Screen_Data_Offset, static_cast<size_t>(n));
            wire_fields.push_back(field);
            Crypt_Xor_Decode(field.data(), field.size(), r.scramble);
            fields.push_back(field);
            // Back as a field text, scrambled as the client scrambles what a user enters.
            HostRecord record;
            RecordScramble scramble;
            ASSERT_EQ(Record_Format_Field_Text(record.text, sizeof(record.text), &record.length,
                                               &scramble, field.data(), field.size()),
                      0);
            ASSERT_NE(Crypt_Scramble_Range(record.text, sizeof(record.text),
                                           static_cast<int>(scramble.count),
                                           static_cast<int>(scramble.start)),
                      nullptr);
            ASSERT_EQ(Send_Record(std::string(record.text, record.length)), 0);
        }
        ASSERT_EQ(Reply(r, "~00~"), 0);
    };
    std::string scenario = std::string(c.switch_lines) +
                           "send 10 hello~\n"
                           "reply ~00~\n"
                           "send 14 01~01~0005~{qv~42}~\n"
                           "expect AI~005~qv~42~\\s~\n"
                           "reply ~00~\n";
    if (c.mode == CRYPT_MODE_BLOWFISH) {
        // A key of the server's own choosing replaces the seeded one for what follows.
        scenario +=
            "send 47 server-key~\n"
            "rekey server-key\n"
            "reply ~00~\n"
            "send 14 01~01~0006~{rekey!}~\n"
            "expect AI~006~rekey!~\\s~\n"
            "reply ~00~\n";
    }
    ASSERT_TRUE(Run_Scenario(scenario));

    EXPECT_EQ(Crypt_Get_Mode(), c.mode);
    EXPECT_EQ(Crypt_Blowfish_Keyed(), c.mode == CRYPT_MODE_BLOWFISH);
    const std::vector<std::string> sent = c.mode == CRYPT_MODE_BLOWFISH
                                              ? std::vector<std::string>{"qv~42", "rekey!"}
                                              : std::vector<std::string>{"qv~42"};
    EXPECT_EQ(fields, sent);
    // Only mode 1 scrambles fields; mode 2 protects the whole payload instead.
    if (c.mode == CRYPT_MODE_SCRAMBLE) {
        ASSERT_EQ(wire_fields.size(), 1u);
        EXPECT_NE(wire_fields[0], sent[0]);
    } else {
        EXPECT_EQ(wire_fields, sent);
    }
    EXPECT_EQ(Net_Get_Statistics().undecipherable, 0u);
    EXPECT_EQ(sim_->Stats().malformed, 0u);
}

TEST_P(E2eCipherTest, LongestRecordArrivesWithinThePayloadLimit) {
    const CipherCase& c = GetParam();
    // An echo-test record padded to the payload limit.
    HostRecord record;
    ASSERT_EQ(
        Record_Format_Echo_Test(record.text, sizeof(record.text), &record.length, 1, 0x1234, 0), 0);
    const size_t pad = HOST_RECORD_MAX - record.length;
    ASSERT_EQ(
        Record_Format_Echo_Test(record.text, sizeof(record.text), &record.length, 1, 0x1234, pad),
        0);
    const std::string big(record.text, record.length);
    ASSERT_EQ(big.size(), 1024u);
    on_request_ = [&](const TakenRequest& r) {
        if (r.service == Service_Text) {
            ASSERT_EQ(Send_Record(big), 0);
        }
        ASSERT_EQ(Reply(r, "~00~"), 0);
    };
    ASSERT_TRUE(Run_Scenario(std::string(c.switch_lines) + "send 10 long~\n"
                                                           "expect AT~0001~*\n"
                                                           "reply ~00~\n"));

    std::string arrived;
    for (const qvsim::ReceivedRecord& r : sim_->Records())
        if (r.raw.rfind("AT~", 0) == 0) arrived = r.raw;
    // Mode 2 cuts the record so that its ciphertext, value byte and pad fit the payload.
    const size_t expected = c.mode == CRYPT_MODE_BLOWFISH ? 1015 : 1024;
    EXPECT_EQ(arrived, big.substr(0, expected));
    EXPECT_EQ(Session_Block_First_Damaged_Guard(), -1);
    EXPECT_EQ(sim_->Stats().malformed, 0u);
    Log_Flush();
    const bool cut_logged =
        home_.Read_File("quorvant.log").find("err: len>WKZ_PACKET_DATA_SIZE, len=1024") !=
        std::string::npos;
    EXPECT_EQ(cut_logged, c.mode == CRYPT_MODE_BLOWFISH);
}

INSTANTIATE_TEST_SUITE_P(Modes, E2eCipherTest, ::testing::ValuesIn(Cipher_Cases),
                         [](const ::testing::TestParamInfo<CipherCase>& info) {
                             return std::string(info.param.name);
                         });

// Numbered requests from qvsim and numbered records from the client, checked on both sides.
class E2eOrderTest : public E2eTest {
  protected:
    void SetUp() override {
        E2eTest::SetUp();
        // Each reply carries the number of its request.
        on_request_ = [this](const TakenRequest& r) {
            ASSERT_EQ(Reply(r, std::string("~")
                                   .append(r.text, REQUEST_FIELDS_OFFSET, Number_Digits)
                                   .append("~")),
                      0);
        };
    }
    void Send_Requests(int first, int last) {
        for (int n = first; n <= last; ++n) {
            qvsim::ServiceRequest request;
            request.number = Service_Text;
            request.fields = Numbered(n) + "~";
            std::string error;
            ASSERT_TRUE(sim_->Send_Service(request, &error)) << error;
        }
    }
    // The numbers of the requests the client took, in order.
    std::vector<int> Taken() const {
        std::vector<int> numbers;
        for (const TakenRequest& r : requests_)
            numbers.push_back(Number_At(r.text, REQUEST_FIELDS_OFFSET));
        return numbers;
    }
    // What qvsim received, in order: reply numbers, and the client's own records as -n.
    std::vector<int> Received() const {
        std::vector<int> numbers;
        for (const qvsim::ReceivedRecord& r : sim_->Records()) {
            if (r.raw.size() > REQUEST_FIELDS_OFFSET && r.raw[REQUEST_LETTER_OFFSET] == 'B') {
                numbers.push_back(Number_At(r.raw, REQUEST_FIELDS_OFFSET));
            } else if (r.raw.rfind("AI~003~", 0) == 0) {
                numbers.push_back(-Number_At(r.raw, 7));
            } else {
                numbers.push_back(0);
            }
        }
        return numbers;
    }
    void Send_Own_Record(int n) {
        HostRecord record;
        const std::string text = Numbered(n);
        ASSERT_EQ(Record_Format_Field_Text(record.text, sizeof(record.text), &record.length,
                                           nullptr, text.data(), text.size()),
                  0);
        ASSERT_EQ(Send_Record(std::string(record.text, record.length)), 0);
    }
};

TEST_F(E2eOrderTest, LossyLinkDeliversEveryRecordOnceAndInOrderBothWays) {
    constexpr int Requests = 60;
    qvsim::SimOptions options = Sim_Options();
    options.link.loss = 0.3;
    options.link.dup = 0.2;
    options.link.reorder = 0.2;
    options.link.seed = 20240611;
    Start_Sim(options);
    std::string why;
    ASSERT_TRUE(Login(&why)) << why;
    Send_Requests(1, Requests);

    const auto done = [&] { return requests_.size() >= Requests && Received().size() >= Requests; };
    ASSERT_TRUE(Run_Until(done)) << requests_.size() << " requests taken, " << Received().size()
                                 << " replies received; " << Client_State();
    // The session settles: qvsim acknowledges every reply, the last ones included.
    ASSERT_TRUE(Run_Until([] { return Net_Get_Sequence_State().unacked == 0; })) << Client_State();
    EXPECT_EQ(Taken(), One_To(Requests));
    EXPECT_EQ(Received(), One_To(Requests));

    // The link did lose, double and reorder in both directions.
    const qvsim::SimStats st = sim_->Stats();
    EXPECT_GT(st.link_in.dropped, 0u);
    EXPECT_GT(st.link_out.dropped, 0u);
    EXPECT_GT(st.link_in.duplicated + st.link_out.duplicated, 0u);
    EXPECT_GT(st.link_in.reordered + st.link_out.reordered, 0u);
    EXPECT_GT(Net_Get_Statistics().dup, 0u);
    EXPECT_EQ(st.registrations, 1u);
}

TEST_F(E2eOrderTest, LinkDroppedAndRestoredMidSessionLosesNothing) {
    constexpr int Before = 5;
    constexpr int During = 5;
    constexpr int Own_Records = 3;
    constexpr int Outage_Ms = 300;
    Start_Sim(Sim_Options());
    std::string why;
    ASSERT_TRUE(Login(&why)) << why;
    Send_Requests(1, Before);
    ASSERT_TRUE(Run_Until([&] { return Received().size() >= Before; }));

    sim_->Set_Link_Down(true);
    for (int n = 1; n <= Own_Records; ++n)
        Send_Own_Record(n);
    Send_Requests(Before + 1, Before + During);
    Run_For(Outage_Ms);
    EXPECT_EQ(requests_.size(), static_cast<size_t>(Before));
    EXPECT_EQ(Received().size(), static_cast<size_t>(Before));

    sim_->Set_Link_Down(false);
    const size_t all = Before + During + Own_Records;
    ASSERT_TRUE(Run_Until([&] { return Received().size() >= all; })) << Client_State();
    EXPECT_EQ(Taken(), One_To(Before + During));
    // The client's records went before the requests sent in the outage reached it.
    EXPECT_EQ(Received(), (std::vector<int>{1, 2, 3, 4, 5, -1, -2, -3, 6, 7, 8, 9, 10}));
    const qvsim::SimStats st = sim_->Stats();
    EXPECT_GT(st.link_in.dropped, 0u);
    EXPECT_GT(st.link_out.dropped, 0u);
    EXPECT_EQ(st.registrations, 1u);
    EXPECT_EQ(sim_->Session_Id(), session_id_);
}

}  // namespace
