// The session query against a loopback peer: found, not found and unknown answers, the
// resends and the time-out stepped with explicit ticks, stale datagrams discarded, answers
// from another address or cut short ignored, and the whole query run by Net_Session_Query.
#include "network/session_query.h"
#include "network/sync_manager.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "network/packet_transport.h"
#include "network/session_block.h"
#include "network/udp_sockets.h"
#include "support/test_peer.h"

namespace {

// Drives one session query against peers on loopback and checks the status, the log lines and the
// socket state it leaves. A test opens the query with Begin, which also aims the peer at the
// query's port, then calls Step with ticks it picks itself, so resends and the time-out need no
// real waiting. The peer's datagrams do travel in real time, so Wait_Readable stands between a
// send and the step that must read it. The last test hands the loop to Net_Session_Query and lets
// a server thread answer.
constexpr const char* Session_Id = "00042";
constexpr uint32_t Start_Tick = 100;
// Real-time bound for a datagram on loopback, reached only on a fault.
constexpr int Arrive_Ms = 1000;

// An answer of the server: "A9~05~<id>~" and the flag at payload byte 12.
std::string Answer(char flag) {
    // The zero is appended as a char, since one written inside a literal would end the string
    // there. With "00042" the record is 12 bytes, the flag sits at index 12 and the payload comes
    // to 14.
    return std::string("A9~05~") + Session_Id + "~" + flag + '\0';
}

class SessionQueryTest : public NetTest {
  protected:
    void SetUp() override {
        settings_ += "debug_proto=0x61\r\n";
        NetTest::SetUp();
    }
    void TearDown() override {
        // Runs after every test, including those that never began query_ or already saw it end, so
        // cancelling must accept those states too. It comes before the base class takes the
        // fixture down.
        Session_Query_Cancel(&query_);
        NetTest::TearDown();
    }
    void Begin(TestPeer& peer) {
        // Address and port go in host byte order. A failed ASSERT here leaves only this helper,
        // not the calling test.
        ASSERT_EQ(Session_Query_Begin(&query_, Session_Id, NET_ADDRESS_LOOPBACK, peer.Port()), 0);
        peer.Aim(Session_Block()->connect_socket.local_port);
    }
    // Waits a bounded real time until the query socket has a datagram to read.
    static void Wait_Readable() {
        // Without this wait a step could run before the datagram arrives, find nothing and still
        // report the query as pending.
        pollfd ready{Session_Block()->connect_socket.socket, POLLIN, 0};
        ASSERT_EQ(poll(&ready, 1, Arrive_Ms), 1);
    }
    // Gives the tick at which the next step is due, or nullopt once the query has ended and
    // query_.status is final.
    std::optional<uint32_t> Step(uint32_t tick) { return Session_Query_Step(&query_, tick); }

    SessionQuery query_;
};

TEST_F(SessionQueryTest, AnswerDecidesTheStatusAtOnce) {
    struct Case {
        char flag;
        int32_t status;
        const char* line;
    };
    const Case cases[] = {
        {'Y', SESSION_STATUS_FOUND, "session status==SESSION_QUERY_STATE_FOUND"},
        {'N', SESSION_STATUS_NOTFOUND, "session status==SESSION_QUERY_STATE_NOTFOUND"},
        {'?', SESSION_STATUS_UNKNOWN, "session status==SESSION_QUERY_STATE_UNKNOWN"},
    };
    // Each round begins the same query_ again with a fresh peer, so it also shows that an ended
    // query can be reused.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flag);
        TestPeer peer;
        Begin(peer);
        EXPECT_EQ(Step(Start_Tick), Start_Tick + Query_Resend_Ticks);

        // The request: a plain, unnumbered data datagram with the record and its zero.
        PeerDatagram request;
        ASSERT_TRUE(peer.Receive(&request));
        // 6 header bytes, 12 of record and the closing zero make 19.
        EXPECT_EQ(request.length, 19);
        EXPECT_EQ(request.header.magic, NET_MAGIC);
        EXPECT_EQ(request.header.kind, NET_KIND_DATA);
        EXPECT_EQ(request.header.cs, 0);
        EXPECT_EQ(request.header.locs, 0);
        EXPECT_EQ(request.payload, std::string("A8~05~00042~") + '\0');

        ASSERT_TRUE(peer.Send_Packet(NET_KIND_DATA, 0, 0, Answer(c.flag)));
        Wait_Readable();
        EXPECT_EQ(Step(Start_Tick + 1), std::nullopt);
        EXPECT_EQ(query_.status, c.status);
        EXPECT_EQ(query_.error, 0);
        EXPECT_EQ(query_.sends, 1);
        // The step that reads the answer also closes the socket; no separate cancel is needed
        // after a normal end.
        EXPECT_EQ(Session_Block()->connect_socket.socket, -1);
        EXPECT_EQ(Net_Query_Rx_Socket(), nullptr);
        EXPECT_TRUE(Logged(c.line));
        EXPECT_TRUE(Logged(std::string("session status==") + Session_Status_Name(c.status)));
    }
    EXPECT_TRUE(Logged("query state==SESSION_QUERY_STATE_REQUEST"));
    EXPECT_TRUE(Logged("admin_sent=|A8~05~00042~|"));
}

// Copies go out at ticks 100, 105, 110 and 115. The step at 120 ends the wait, 20 ticks after the
// first copy, instead of sending a fifth.
TEST_F(SessionQueryTest, SilentServerGetsFourCopiesThenTimeOut) {
    TestPeer peer;
    Begin(peer);
    EXPECT_EQ(Step(100), 105u);
    EXPECT_EQ(Step(103), 105u);  // early: nothing to send
    EXPECT_EQ(Step(105), 110u);
    EXPECT_EQ(Step(110), 115u);
    EXPECT_EQ(Step(115), 120u);
    EXPECT_EQ(Step(120), std::nullopt);
    EXPECT_EQ(query_.status, SESSION_STATUS_TIMEOUT);
    EXPECT_EQ(query_.sends, 4);
    int copies = 0;
    PeerDatagram d;
    // Receive fails once no further copy turns up, which ends the count; a fifth copy would make
    // it 5.
    while (peer.Receive(&d, 100)) {
        EXPECT_EQ(d.payload, std::string("A8~05~00042~") + '\0');
        ++copies;
    }
    EXPECT_EQ(copies, 4);
    EXPECT_TRUE(Logged("query state==SESSION_QUERY_STATE_TIMEOUT"));
    EXPECT_TRUE(Logged("session status==SESSION_STATUS_TIMEOUT"));
    EXPECT_EQ(Session_Block()->connect_socket.socket, -1);

    // A step that comes late times out without another copy; a finished query stays so.
    Begin(peer);
    EXPECT_EQ(Step(100), 105u);
    // Elapsed ticks decide the time-out, not the number of copies: 40 have passed since the
    // request, so the query ends although only one copy was sent.
    EXPECT_EQ(Step(140), std::nullopt);
    EXPECT_EQ(query_.status, SESSION_STATUS_TIMEOUT);
    EXPECT_EQ(query_.sends, 1);
    EXPECT_EQ(Step(141), std::nullopt);
}

TEST_F(SessionQueryTest, TicksWrapWithoutEndingTheWait) {
    TestPeer peer;
    Begin(peer);
    // Two below the wrap, so the due tick near_end + 5 comes out as 3.
    const uint32_t near_end = 0xFFFFFFFEu;
    EXPECT_EQ(Step(near_end), near_end + Query_Resend_Ticks);
    // One tick has elapsed, so nothing is due. Comparing the ticks directly would take 0xFFFFFFFF
    // as past 3 and resend; the check has to work on the difference.
    EXPECT_EQ(Step(near_end + 1), near_end + Query_Resend_Ticks);
    EXPECT_EQ(query_.status, SESSION_STATUS_PENDING);
}

TEST_F(SessionQueryTest, StaleDatagramsAreDiscardedBeforeTheRequest) {
    TestPeer peer;
    Begin(peer);
    // An old answer and a stray packet were waiting before the request went out.
    ASSERT_TRUE(peer.Send_Packet(NET_KIND_DATA, 0x0102, 0x0304, Answer('N')));
    ASSERT_TRUE(peer.Send_Packet(NET_KIND_SYN, 7, 8));
    Wait_Readable();
    // The first step empties the socket before it sends. Had the waiting 'N' been judged as an
    // answer, the status would be NOTFOUND here.
    EXPECT_EQ(Step(Start_Tick), Start_Tick + Query_Resend_Ticks);
    EXPECT_EQ(query_.status, SESSION_STATUS_PENDING);
    EXPECT_TRUE(Logged("<Q cs=0102, locs=0304, ts=0000, len=20, d=|A9~05~00042~N|"));
    EXPECT_TRUE(Logged("<Q cs=0007, locs=0008, ts=0000, len=6, d=||"));

    ASSERT_TRUE(peer.Send_Packet(NET_KIND_DATA, 0, 0, Answer('Y')));
    Wait_Readable();
    EXPECT_EQ(Step(Start_Tick + 1), std::nullopt);
    EXPECT_EQ(query_.status, SESSION_STATUS_FOUND);
}

TEST_F(SessionQueryTest, AnswersFromAnotherAddressAreDropped) {
    TestPeer peer;
    // A second loopback address, so the source address alone sets this peer apart.
    TestPeer stranger("127.0.0.2");
    Begin(peer);
    stranger.Aim(Session_Block()->connect_socket.local_port);
    EXPECT_EQ(Step(Start_Tick), Start_Tick + Query_Resend_Ticks);
    // Zeroes the counters so that the single foreign datagram below reads as exactly 1.
    Net_Sock_Reset_Drops();
    ASSERT_TRUE(stranger.Send_Packet(NET_KIND_DATA, 0, 0, Answer('Y')));
    Wait_Readable();
    // The due tick is still 105: a foreign datagram neither ends the wait nor puts off the next
    // copy.
    EXPECT_EQ(Step(Start_Tick + 1), Start_Tick + Query_Resend_Ticks);
    EXPECT_EQ(query_.status, SESSION_STATUS_PENDING);
    uint32_t foreign = 0;
    Net_Sock_Get_Drops(&foreign, nullptr);
    EXPECT_EQ(foreign, 1u);

    ASSERT_TRUE(peer.Send_Packet(NET_KIND_DATA, 0, 0, Answer('N')));
    Wait_Readable();
    EXPECT_EQ(Step(Start_Tick + 2), std::nullopt);
    EXPECT_EQ(query_.status, SESSION_STATUS_NOTFOUND);
}

TEST_F(SessionQueryTest, DatagramsThatAreNoWholeAnswerAreLoggedAndSkipped) {
    TestPeer peer;
    Begin(peer);
    EXPECT_EQ(Step(Start_Tick), Start_Tick + Query_Resend_Ticks);
    const std::vector<std::string> wrong = {
        "A9~05~00042~",                     // cut before the flag
        "A9",                               // code only
        "A1~00042~127.0.0.1      ~03006~",  // another record
        "Z9~05~00042~Y",                    // not a record
        "",                                 // header only
    };
    for (const std::string& payload : wrong)
        ASSERT_TRUE(peer.Send_Packet(NET_KIND_DATA, 0, 0, payload));
    ASSERT_TRUE(peer.Send_Raw("\xEE\x02", 2));  // shorter than a header
    Wait_Readable();
    // A single step reads past all six datagrams and keeps both the status and the due tick.
    EXPECT_EQ(Step(Start_Tick + 1), Start_Tick + Query_Resend_Ticks);
    EXPECT_EQ(query_.status, SESSION_STATUS_PENDING);
    // The logged payload stops at 20 characters, which is why the A1 record shows just two of its
    // spaces after the address.
    const std::string log = Log();
    EXPECT_NE(log.find("e=120, in_buf=|A9~05~00042~|"), std::string::npos);
    EXPECT_NE(log.find("e=120, in_buf=|A1~00042~127.0.0.1  |"), std::string::npos);
    EXPECT_NE(log.find("e=120, in_buf=|Z9~05~00042~Y|"), std::string::npos);

    // The skipped datagrams leave the query open, so a whole answer after them still decides it.
    ASSERT_TRUE(peer.Send_Packet(NET_KIND_DATA, 0, 0, Answer('Y')));
    Wait_Readable();
    EXPECT_EQ(Step(Start_Tick + 2), std::nullopt);
    EXPECT_EQ(query_.status, SESSION_STATUS_FOUND);
}

TEST_F(SessionQueryTest, OneDatagramIsJudgedByItsOwnBytesAlone) {
    // No zero follows the bytes: a read or a log line past them would be seen.
    struct Case {
        std::string payload;
        int32_t status;
        const char* logged;
    };
    // Bytes after the flag do not matter, as "N and more" shows, but a record that ends before
    // index 12 stays pending. A null in logged means the log is not checked for that case.
    const Case cases[] = {
        {"A9~05~00042~Y", SESSION_STATUS_FOUND, nullptr},
        {"A9~05~00042~N and more", SESSION_STATUS_NOTFOUND, nullptr},
        {"A9~05~00042~", SESSION_STATUS_PENDING, "e=120, in_buf=|A9~05~00042~|"},
        {"Z9~05~00042~Y1234567890", SESSION_STATUS_PENDING, "e=120, in_buf=|Z9~05~00042~Y1234567|"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.payload);
        std::vector<uint8_t> datagram(NET_HEADER_BYTES);
        Net_Header_Write(datagram.data(), NetPacketHeader{NET_MAGIC, NET_KIND_DATA, 0, 0});
        // Copies exactly the payload's characters, so the vector ends at the last one with no
        // terminator behind it.
        datagram.insert(datagram.end(), c.payload.begin(), c.payload.end());
        // Judging needs only the bytes and their length; no query has been begun in this test.
        EXPECT_EQ(Session_Query_Judge_Answer(datagram.data(), static_cast<int>(datagram.size())),
                  c.status);
        if (c.logged != nullptr) {
            EXPECT_TRUE(Logged(c.logged)) << Log();
        }
    }
    const uint8_t short_datagram[] = {0xEE, 0x02};
    EXPECT_EQ(Session_Query_Judge_Answer(short_datagram, 2), SESSION_STATUS_PENDING);
    EXPECT_TRUE(Logged("e=120, in_buf=||"));
}

TEST_F(SessionQueryTest, SocketThatCannotOpenEndsInError) {
    Session_Block_Term();  // no block: no socket record to open
    EXPECT_EQ(Session_Query_Begin(&query_, Session_Id, NET_ADDRESS_LOOPBACK, 9),
              NET_ERR_CONNECT_SOCKET);
    // A failed begin already leaves the query ended, so stepping it is allowed and reports the end
    // at once.
    EXPECT_EQ(Step(Start_Tick), std::nullopt);
    EXPECT_EQ(query_.status, SESSION_STATUS_ERROR);
    EXPECT_EQ(query_.error, NET_ERR_CONNECT_SOCKET);
    EXPECT_TRUE(Logged("err: Net_Open_Query()=110"));
    EXPECT_TRUE(Logged("session status==SESSION_STATUS_ERROR"));

    // Without a query socket a send fails plainly, leaving the link's state alone.
    EXPECT_EQ(Net_Send_Query(Session_Id, 1), NET_ERR_WRITE);
    EXPECT_EQ(Sync_Get_State(), SYNC_STATE_WATCH);
}

// A server on 127.0.0.1 that answers the first datagram it gets from wherever it came.
class AnsweringServer {
  public:
    // Binds to port 0, so the kernel picks a free port, and reads it back before the thread
    // starts. Port() is therefore valid as soon as the constructor returns.
    explicit AnsweringServer(std::string answer) : answer_(std::move(answer)) {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof(at);
        bind(fd_, reinterpret_cast<sockaddr*>(&at), sizeof(at));
        getsockname(fd_, reinterpret_cast<sockaddr*>(&at), &size);
        port_ = ntohs(at.sin_port);
        // Started last because Serve uses fd_ and answer_, which must be set by then.
        thread_ = std::thread([this] { Serve(); });
    }
    ~AnsweringServer() {
        // Join comes before close so that the thread never polls or reads a descriptor that is
        // already closed. Without a request this waits until the poll in Serve gives up, at most 2
        // seconds.
        thread_.join();
        close(fd_);
    }
    uint16_t Port() const { return port_; }

  private:
    void Serve() {
        pollfd ready{fd_, POLLIN, 0};
        if (poll(&ready, 1, 2 * Arrive_Ms) != 1) return;
        char bytes[NET_DATAGRAM_MAX];
        sockaddr_in from{};
        socklen_t size = sizeof(from);
        const ssize_t n =
            recvfrom(fd_, bytes, sizeof(bytes), 0, reinterpret_cast<sockaddr*>(&from), &size);
        // A datagram shorter than a header gets no reply, and the server does not wait for
        // another.
        if (n < NET_HEADER_BYTES) return;
        std::string reply(NET_HEADER_BYTES, '\0');
        Net_Header_Write(reinterpret_cast<uint8_t*>(reply.data()),
                         NetPacketHeader{NET_MAGIC, NET_KIND_DATA, 0, 0});
        reply += answer_;
        // Replies to the sender's own address, so the query's port need not be known beforehand,
        // unlike with TestPeer and Aim.
        sendto(fd_, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), size);
    }

    std::string answer_;
    int fd_ = -1;
    uint16_t port_ = 0;
    std::thread thread_;
};

TEST_F(SessionQueryTest, WholeQueryStoresTheStatusInTheRecord) {
    SessionQueryRecord record;
    {
        // The server needs its own thread because Net_Session_Query returns only when the query is
        // over. The inner scope joins that thread before the record is checked.
        AnsweringServer server(Answer('Y'));
        EXPECT_EQ(Net_Session_Query(&record, Session_Id, NET_ADDRESS_LOOPBACK, server.Port()), 0);
    }
    EXPECT_EQ(record.status, SESSION_STATUS_FOUND);
    EXPECT_EQ(Session_Block()->connect_socket.socket, -1);
    EXPECT_TRUE(Logged("session status==SESSION_STATUS_FOUND"));
}

}  // namespace
