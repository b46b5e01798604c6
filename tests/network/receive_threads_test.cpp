#include "network/receive_threads.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "basecode/logger.h"
#include "basecode/mailbox.h"
#include "basecode/wakeup_event.h"
#include "support/fault_bound.h"
#include "support/fresh_mailboxes.h"
#include "support/logged_test.h"

namespace {

// Generous real-time bound for a wait that must end at once; only reached on a fault.
constexpr uint32_t Must_Wake_Ms = 5000;

// One of the two receive threads, driven through its public functions.
struct ThreadCase {
    const char* name;
    void (*bind)(UdpSocket*);
    int (*start)();
    int (*stop)();
    int (*shutdown)();
};

void PrintTo(const ThreadCase& c, std::ostream* out) {
    *out << c.name;
}

const ThreadCase Session_Case{"Session", Receive_Set_Session_Socket, Event_Session_Start,
                              Event_Session_Stop, Event_Session_Shutdown};
const ThreadCase Low_Case{"LowSocket", Receive_Set_Low_Socket, Event_Lowsock_Start,
                          Event_Lowsock_Stop, Event_Lowsock_Shutdown};

// A UDP socket bound to an ephemeral port on 127.0.0.1; -1 on failure.
int Open_Loopback(uint16_t* port_out) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(at);
    if (bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof(at)) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&at), &size) != 0) {
        close(fd);
        return -1;
    }
    *port_out = at.sin_port;  // network order, as the records hold it
    return fd;
}

std::vector<uint8_t> Pattern(size_t size) {
    std::vector<uint8_t> bytes;
    bytes.reserve(size);
    for (size_t i = 0; i < size; ++i)
        bytes.push_back(static_cast<uint8_t>(i * 7 + size));
    return bytes;
}

class ReceiveThreadsTest : public LoggedTest {
  protected:
    void SetUp() override {
        ASSERT_EQ(CreateEVent(), 0);
        LoggedTest::SetUp();
        served_.socket = Open_Loopback(&served_port_);
        sender_ = Open_Loopback(&sender_port_);
        ASSERT_GE(served_.socket, 0);
        ASSERT_GE(sender_, 0);
    }
    void TearDown() override {
        Event_Session_Shutdown();
        Event_Lowsock_Shutdown();
        if (other_ != nullptr) Mbx_Delete(other_);
        Receive_Set_Session_Socket(nullptr);
        Receive_Set_Low_Socket(nullptr);
        close(served_.socket);
        if (low_.socket >= 0) close(low_.socket);
        close(sender_);
        LoggedTest::TearDown();
    }

    void Send(const std::vector<uint8_t>& bytes) const { Send_To(served_port_, bytes); }
    void Send_To(uint16_t port, const std::vector<uint8_t>& bytes) const {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = port;
        ASSERT_EQ(sendto(sender_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to),
                         sizeof(to)),
                  static_cast<ssize_t>(bytes.size()));
    }
    // Consumes wake-ups as the engine does; how many came (stops at want).
    static int Take_Wakeups(int want) {
        int passes = 0;
        while (passes < want && Event_Wait_For(Must_Wake_Ms) == 1) {
            Event_Reset();
            ++passes;
        }
        return passes;
    }
    // Takes the next queued record, which ends after its data; false when the mailbox is empty.
    bool Take(DatagramRecord* out) const {
        MbxMessage* buffer = nullptr;
        int length = 0;
        Mbx_Get_Msg(MBX_GET_TAKE, served_.mailbox, &buffer, &length);
        if (buffer == nullptr) return false;
        *out = DatagramRecord{};
        const int header = static_cast<int>(offsetof(DatagramRecord, data));
        EXPECT_GE(length, header);
        std::memcpy(out, Mbx_Payload(buffer),
                    static_cast<size_t>(std::clamp(length, 0, static_cast<int>(sizeof(*out)))));
        EXPECT_EQ(length, header + out->length);
        Mbx_Free_Msg(buffer);
        return true;
    }
    // Takes every queued record; it checks that they hold the pattern of the sizes given, in
    // order, from the sender.
    void Expect_Records(const std::vector<size_t>& sizes) const {
        for (size_t size : sizes) {
            SCOPED_TRACE(size);
            DatagramRecord record{};
            ASSERT_TRUE(Take(&record));
            EXPECT_EQ(record.source_address, htonl(INADDR_LOOPBACK));
            EXPECT_EQ(record.source_port, sender_port_);
            ASSERT_EQ(record.length, static_cast<int32_t>(size));
            const std::vector<uint8_t> bytes = Pattern(size);
            EXPECT_EQ(std::memcmp(record.data, bytes.data(), size), 0);
        }
        DatagramRecord extra{};
        EXPECT_FALSE(Take(&extra));
    }

    // Starts the thread while another mailbox, other_, holds the pool down to the input
    // mailboxes' reserve.
    void Start_With_Pool_Held(const ThreadCase& t) {
        t.bind(&served_);
        ASSERT_EQ(t.start(), 0);
        ASSERT_EQ(Mbx_Create(&other_), 0);
        while (Mbx_Send_Msg(other_, "x", 1, 1) == 0) {
        }
        ASSERT_EQ(Mbx_Free_Buffers(), MBX_INPUT_RESERVE);
    }
    // Takes count messages from the mailbox and frees them, as their taker would.
    static void Take_And_Free(Mailbox* mailbox, int count) {
        for (int i = 0; i < count; ++i) {
            MbxMessage* buffer = nullptr;
            int length = 0;
            Mbx_Get_Msg(MBX_GET_TAKE, mailbox, &buffer, &length);
            ASSERT_NE(buffer, nullptr);
            Mbx_Free_Msg(buffer);
        }
    }
    // Waits a bounded time until the datagram next on the served socket has `size` bytes.
    bool Next_On_Socket_Is(int size) const {
        for (uint32_t waited = 0; waited < Must_Wake_Ms; ++waited) {
            int next = -1;
            if (ioctl(served_.socket, FIONREAD, &next) == 0 && next == size) return true;
            usleep(1000);
        }
        return false;
    }

    FreshMailboxes mailboxes_;
    Mailbox* other_ = nullptr;  // holds the pool's buffers in some tests
    UdpSocket served_;
    UdpSocket low_;  // a second served socket, in some tests
    uint16_t served_port_ = 0;
    int sender_ = -1;
    uint16_t sender_port_ = 0;
};

class EachReceiveThreadTest : public ReceiveThreadsTest,
                              public ::testing::WithParamInterface<ThreadCase> {};

TEST_P(EachReceiveThreadTest, QueuesWholeDatagramsAndDropsOversizeAndEmptyOnes) {
    const ThreadCase& t = GetParam();
    t.bind(&served_);
    ASSERT_EQ(t.start(), 0);
    ASSERT_NE(served_.mailbox, nullptr);

    struct Case {
        size_t size;
        bool queued;
    };
    const Case cases[] = {
        {DATAGRAM_MAX_BYTES, true},
        {DATAGRAM_MAX_BYTES + 1, false},
        {0, false},
        {1, true},
        {2000, false},
        {DATAGRAM_MAX_BYTES - 1, true},
    };
    const uint64_t oversize_before = Receive_Oversize_Dropped();
    std::vector<size_t> expected;
    for (const Case& c : cases) {
        Send(Pattern(c.size));
        if (c.queued) expected.push_back(c.size);
    }
    // One wake-up per queued datagram; a dropped one signals nothing.
    EXPECT_EQ(Take_Wakeups(static_cast<int>(expected.size())), static_cast<int>(expected.size()));
    EXPECT_EQ(Event_Pending(), 0);
    // The two oversize ones are counted; the program logs the first it ever drops, once.
    EXPECT_EQ(Receive_Oversize_Dropped(), oversize_before + 2);
    if (oversize_before == 0) {
        const std::string log = Log();
        const std::string line = "dropped, longer than 640 (logged once)";
        const size_t at = log.find(line);
        EXPECT_NE(at, std::string::npos);
        EXPECT_EQ(log.find(line, at + 1), std::string::npos);
    }

    Expect_Records(expected);
}

// Datagrams that came while the thread was not looking are all taken in its next wake-up, in
// the order they came; empty and oversize ones among them are dropped as single reads drop
// them. The client thread is woken once all of them are queued, so it takes them in one pass.
TEST_P(EachReceiveThreadTest, BurstWaitingBeforeAWakeUpIsQueuedWholeInOneWakeUp) {
    const ThreadCase& t = GetParam();
    t.bind(&served_);
    const size_t sizes[] = {5, 0, 640, 1, DATAGRAM_MAX_BYTES + 1, 17, 300, 0, 2, 639, 64, 9};
    std::vector<size_t> expected;
    for (size_t size : sizes) {
        Send(Pattern(size));
        if (size > 0 && size <= DATAGRAM_MAX_BYTES) expected.push_back(size);
    }
    // Loopback delivers each datagram within its send: all of them wait on the socket now.
    pollfd wait{served_.socket, POLLIN, 0};
    ASSERT_EQ(poll(&wait, 1, 0), 1);

    const uint64_t wakeups_before = Receive_Wakeups();
    ASSERT_EQ(t.start(), 0);
    const int count = static_cast<int>(expected.size());
    ASSERT_EQ(Event_Wait_For(Must_Wake_Ms), 1);
    EXPECT_EQ(Event_Pending(), count);
    EXPECT_EQ(Mbx_Get_Count(served_.mailbox), count);
    EXPECT_EQ(Take_Wakeups(count), count);
    EXPECT_EQ(Receive_Wakeups(), wakeups_before + 1);
    EXPECT_EQ(Mbx_Get_Count(served_.mailbox), count);
    Expect_Records(expected);
}

TEST_P(EachReceiveThreadTest, StopAndShutdownEndTheThreadWithoutTraffic) {
    const ThreadCase& t = GetParam();
    // Nothing bound: nothing to start, and stopping nothing is harmless.
    EXPECT_EQ(t.start(), 1);
    EXPECT_NE(Log().find("no socket"), std::string::npos);
    EXPECT_EQ(t.stop(), 0);
    EXPECT_EQ(t.shutdown(), 0);

    t.bind(&served_);
    ASSERT_EQ(t.start(), 0);
    EXPECT_TRUE(served_.run.load());
    EXPECT_GE(served_.wake_fd, 0);
    Mailbox* const mailbox = served_.mailbox;
    EXPECT_EQ(t.start(), 0);  // already running: kept
    EXPECT_EQ(served_.mailbox, mailbox);
    EXPECT_EQ(t.stop(), 0);
    EXPECT_FALSE(served_.run.load());
    EXPECT_EQ(t.shutdown(), 0);
    EXPECT_EQ(served_.wake_fd, -1);

    // A shutdown without a stop must not wait forever on a thread blocked in its wait.
    ASSERT_EQ(t.start(), 0);
    EXPECT_EQ(t.shutdown(), 0);
    EXPECT_FALSE(served_.run.load());

    // The thread is gone: a datagram now stays on the socket for whoever reads it.
    Send(Pattern(5));
    pollfd wait{served_.socket, POLLIN, 0};
    ASSERT_EQ(poll(&wait, 1, Must_Wake_Ms), 1);
    uint8_t bytes[16];
    EXPECT_EQ(recv(served_.socket, bytes, sizeof(bytes), MSG_DONTWAIT), 5);
    EXPECT_EQ(Event_Pending(), 0);
}

// A socket mailbox takes a bounded share of the pool: what comes while it is full waits on the
// socket, in order, until the client thread has taken some; nothing is dropped.
TEST_P(EachReceiveThreadTest, AFullMailboxLeavesDatagramsOnTheSocketUntilThereIsRoom) {
    const ThreadCase& t = GetParam();
    t.bind(&served_);
    ASSERT_EQ(t.start(), 0);
    const int limit = Mbx_Get_Limit(served_.mailbox);
    EXPECT_LE(limit, (MBX_POOL_SIZE - MBX_INPUT_RESERVE) / 2) << "the share of one socket";
    for (int i = 0; i < limit; ++i)
        ASSERT_EQ(Mbx_Send_Msg(served_.mailbox, "x", 1, 1), 0);
    const std::vector<size_t> later = {3, 4, 5};
    for (size_t size : later)
        Send(Pattern(size));
    EXPECT_EQ(Event_Wait_For(50), 0) << "nothing was queued";
    EXPECT_EQ(Mbx_Get_Count(served_.mailbox), limit);
    pollfd wait{served_.socket, POLLIN, 0};
    EXPECT_EQ(poll(&wait, 1, 0), 1) << "they wait on the socket";

    // The client thread takes what waited; the rest come in, in the order they were sent.
    Take_And_Free(served_.mailbox, limit);
    EXPECT_GE(Take_Wakeups(1), 1);
    for (int i = 0; i < 100 && Mbx_Get_Count(served_.mailbox) < 3; ++i)
        Take_Wakeups(1);
    Expect_Records(later);
    EXPECT_EQ(Log().find("send message"), std::string::npos) << "nothing was dropped";
}

// Nor does it take the pool's last buffers from the screen and the log. A datagram it read
// when the pool ran short is held by the thread, not dropped, and the rest wait on the socket;
// once buffers are free again the held one goes first and the rest follow, in order.
TEST_P(EachReceiveThreadTest, AShortPoolHoldsOneDatagramInTheThreadAndTheRestOnTheSocket) {
    ASSERT_NO_FATAL_FAILURE(Start_With_Pool_Held(GetParam()));
    const std::vector<size_t> later = {6, 7, 8};
    for (size_t size : later)
        Send(Pattern(size));
    ASSERT_TRUE(Next_On_Socket_Is(7)) << "the thread took the first and holds it";
    EXPECT_EQ(Event_Wait_For(20), 0) << "nothing was queued";
    EXPECT_EQ(Mbx_Get_Count(served_.mailbox), 0);

    Take_And_Free(other_, 20);
    for (int i = 0; i < 100 && Mbx_Get_Count(served_.mailbox) < 3; ++i)
        Take_Wakeups(1);
    Expect_Records(later);
    EXPECT_FALSE(Logged(":[e] ")) << Log();
}

// The pool's last buffer above the reserve comes and goes while datagrams arrive, as the screen
// takes and gives back buffers: a datagram the thread read when a buffer was there and found
// none by the time it queued it is never dropped, and the order holds.
TEST_P(EachReceiveThreadTest, DatagramsReadWhileOthersTakeThePoolAreNeverDropped) {
    constexpr int Datagrams = 60;
    ASSERT_NO_FATAL_FAILURE(Start_With_Pool_Held(GetParam()));
    Take_And_Free(other_, 1);
    std::atomic<bool> done{false};
    std::thread screen([&] {
        while (!done.load()) {
            if (Mbx_Send_Msg(other_, "x", 1, 1) == 0) Take_And_Free(other_, 1);
            std::this_thread::yield();
        }
    });
    std::vector<size_t> sent;
    std::vector<size_t> taken;
    for (int i = 0; i < Datagrams; ++i) {
        const size_t size = 1 + static_cast<size_t>(i) % 50;
        Send(Pattern(size));
        sent.push_back(size);
        // One at a time, so the thread finds its mailbox empty each time.
        DatagramRecord record{};
        bool came = false;
        for (uint32_t waited = 0; !(came = Take(&record)) && waited < Must_Wake_Ms; ++waited)
            usleep(1000);
        if (!came) break;  // lost: the comparison below shows where
        taken.push_back(static_cast<size_t>(record.length));
    }
    done = true;
    screen.join();
    EXPECT_EQ(taken, sent);
    EXPECT_FALSE(Logged(":[e] ")) << Log();
}

// A stop ends the thread at once even while it holds a datagram for want of a buffer; what it
// had not read is still on the socket.
TEST_P(EachReceiveThreadTest, StopEndsTheThreadWhileItHoldsADatagram) {
    ASSERT_NO_FATAL_FAILURE(Start_With_Pool_Held(GetParam()));
    Send(Pattern(3));
    Send(Pattern(4));
    ASSERT_TRUE(Next_On_Socket_Is(4));

    EXPECT_EQ(GetParam().stop(), 0);
    EXPECT_EQ(GetParam().shutdown(), 0);
    EXPECT_FALSE(served_.run.load());
    EXPECT_EQ(served_.wake_fd, -1);
    uint8_t bytes[16];
    EXPECT_EQ(recv(served_.socket, bytes, sizeof(bytes), MSG_DONTWAIT), 4);
    EXPECT_EQ(Event_Pending(), 0);
    EXPECT_FALSE(Logged(":[e] ")) << Log();
}

INSTANTIATE_TEST_SUITE_P(Threads, EachReceiveThreadTest, ::testing::Values(Session_Case, Low_Case),
                         [](const ::testing::TestParamInfo<ThreadCase>& info) {
                             return std::string(info.param.name);
                         });

// The client thread writes the screen and drains the sockets and the input. With both socket
// mailboxes full, a datagram of each being read, and then the input mailboxes at their share
// with the program's own places taken too, a screen write still finds a buffer: the client
// thread never waits on buffers only it could free.
TEST_F(ReceiveThreadsTest, FullSocketsAndInputAtItsShareStillLeaveTheScreenABuffer) {
    uint16_t low_port = 0;
    low_.socket = Open_Loopback(&low_port);
    ASSERT_GE(low_.socket, 0);
    Receive_Set_Session_Socket(&served_);
    Receive_Set_Low_Socket(&low_);
    ASSERT_EQ(Event_Session_Start(), 0);
    ASSERT_EQ(Event_Lowsock_Start(), 0);
    for (int i = 0; i < MBX_POOL_SIZE; ++i) {
        Send(Pattern(8));
        Send_To(low_port, Pattern(8));
    }
    std::vector<MbxMessage*> reading;
    for (Mailbox* mailbox : {served_.mailbox, low_.mailbox}) {
        const int limit = Mbx_Get_Limit(mailbox);
        const auto full = [mailbox, limit] { return Mbx_Get_Count(mailbox) == limit; };
        ASSERT_TRUE(Wait_Until(full));
        MbxMessage* buffer = nullptr;
        int length = 0;
        Mbx_Get_Msg(MBX_GET_TAKE, mailbox, &buffer, &length);
        ASSERT_NE(buffer, nullptr);
        reading.push_back(buffer);
        ASSERT_TRUE(Wait_Until(full)) << "the next one waited on the socket";
    }

    Mailbox* keys = nullptr;
    ASSERT_EQ(Mbx_Create(&keys), 0);
    Mbx_Set_Input(keys);
    Mbx_Set_Limit(keys, MBX_LIMIT);
    int typed = 0;
    while (Mbx_Send_Msg(keys, "k", 1, 1) == 0)
        ++typed;
    EXPECT_EQ(typed, MBX_INPUT_SHARE);
    for (int i = 0; i < MBX_PROGRAM_INPUT_PLACES; ++i)
        ASSERT_EQ(Mbx_Send_Msg(keys, "p", 1, 1, MbxSender::Program), 0);
    EXPECT_EQ(Mbx_Send_Msg(keys, "p", 1, 1, MbxSender::Program), MBX_ERR_FULL);
    Mailbox* screen = nullptr;
    ASSERT_EQ(Mbx_Create(&screen), 0);
    EXPECT_EQ(Mbx_Send_Msg(screen, "s", 1, 1), 0);

    for (MbxMessage* buffer : reading)
        Mbx_Free_Msg(buffer);
    Mbx_Delete(screen);
    Mbx_Delete(keys);
}

TEST_F(ReceiveThreadsTest, SessionMailboxIsMadeOnceAndKept) {
    Receive_Set_Session_Socket(&served_);
    ASSERT_EQ(Event_Session_Start(), 0);
    Mailbox* const made = served_.mailbox;
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(Event_Session_Stop(), 0);
    EXPECT_EQ(Event_Session_Shutdown(), 0);
    EXPECT_EQ(served_.mailbox, made);

    // Datagrams waiting from before a restart are kept for the transport.
    ASSERT_EQ(Mbx_Send_Msg(made, "old", 3, 0), 0);
    ASSERT_EQ(Event_Session_Start(), 0);
    EXPECT_EQ(served_.mailbox, made);
    EXPECT_EQ(Mbx_Get_Count(made), 1);
}

// A mailbox with room for fewer than are waiting takes what fits and leaves the rest on the
// socket for later. (The session mailbox is kept across a restart, so it can be filled before
// the thread starts.)
TEST_F(ReceiveThreadsTest, BurstLargerThanTheMailboxRoomFillsItAndTheRestWaits) {
    Receive_Set_Session_Socket(&served_);
    ASSERT_EQ(Event_Session_Start(), 0);
    ASSERT_EQ(Event_Session_Shutdown(), 0);
    Mailbox* const mailbox = served_.mailbox;
    ASSERT_NE(mailbox, nullptr);
    constexpr int Room = 3;
    const int limit = Mbx_Get_Limit(mailbox);
    for (int i = 0; i < limit - Room; ++i)
        ASSERT_EQ(Mbx_Send_Msg(mailbox, "x", 1, 1), 0);
    for (size_t size = 1; size <= Room + 1; ++size)
        Send(Pattern(size));

    ASSERT_EQ(Event_Session_Start(), 0);
    EXPECT_EQ(Take_Wakeups(Room), Room);
    EXPECT_EQ(Mbx_Get_Count(mailbox), limit);
    pollfd wait{served_.socket, POLLIN, 0};
    EXPECT_EQ(poll(&wait, 1, 0), 1) << "the last one waits on the socket";
    EXPECT_EQ(Log().find("send message"), std::string::npos);
}

// Every start makes a new mailbox; without the delete at shutdown the mailbox table would
// run out after a few restarts of the TFTP daemon.
TEST_F(ReceiveThreadsTest, LowSocketMailboxIsNewAtEveryStartAndDeletedAtShutdown) {
    Receive_Set_Low_Socket(&served_);
    for (int round = 0; round < MBX_COUNT * 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(Event_Lowsock_Start(), 0);
        ASSERT_NE(served_.mailbox, nullptr);
        EXPECT_EQ(Mbx_Get_Count(served_.mailbox), 0);
        ASSERT_EQ(Mbx_Send_Msg(served_.mailbox, "stale", 5, 0), 0);
        EXPECT_EQ(Event_Lowsock_Stop(), 0);
        EXPECT_EQ(Event_Lowsock_Shutdown(), 0);
        EXPECT_EQ(served_.mailbox, nullptr);
    }
}

}  // namespace
