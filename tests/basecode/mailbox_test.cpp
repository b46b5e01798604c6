#include "basecode/mailbox.h"

#include <atomic>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/fresh_mailboxes.h"
#include "support/test_home.h"

namespace {

class MailboxTest : public QvTest {
  protected:
    static Mailbox* Create() {
        Mailbox* mbx = nullptr;
        EXPECT_EQ(Mbx_Create(&mbx), 0);
        return mbx;
    }
    // A mailbox that may use the reserve too, within the input share.
    static Mailbox* Create_Input() {
        Mailbox* mbx = Create();
        EXPECT_EQ(Mbx_Set_Input(mbx), 0);
        return mbx;
    }
    static int Send(Mailbox* mbx, const std::string& text, unsigned priority = 5) {
        return Mbx_Send_Msg(mbx, text.data(), static_cast<int>(text.size()), priority);
    }
    // Takes the first message as text; "" when none.
    static std::string Take(Mailbox* mbx) {
        MbxMessage* buffer = nullptr;
        int length = -1;
        EXPECT_EQ(Mbx_Get_Msg(MBX_GET_TAKE, mbx, &buffer, &length), 0);
        if (buffer == nullptr) return "";
        std::string text(reinterpret_cast<const char*>(Mbx_Payload(buffer)),
                         static_cast<size_t>(length));
        Mbx_Free_Msg(buffer);
        return text;
    }
    // Sends one-byte messages, alternating, until one is refused for want of a buffer; how
    // many went.
    static int Fill_Pool(Mailbox* a, Mailbox* b) {
        int sent = 0;
        int rc = 0;
        while ((rc = Send(sent % 2 == 0 ? a : b, "x")) == 0)
            ++sent;
        EXPECT_EQ(rc, MBX_ERR_NO_BUFFER);
        return sent;
    }
    // Fills the pool, an ordinary mailbox up to the reserve and an input mailbox the rest, and
    // empties them again: every buffer must come out once, none lost and none handed out twice.
    static void Expect_Whole_Pool(Mailbox* plain, Mailbox* input) {
        EXPECT_EQ(Fill_Pool(plain, plain), MBX_POOL_SIZE - MBX_INPUT_RESERVE);
        EXPECT_EQ(Fill_Pool(input, input), MBX_INPUT_RESERVE);
        std::set<MbxMessage*> seen;
        for (Mailbox* mbx : {plain, input}) {
            for (;;) {
                MbxMessage* taken = nullptr;
                int length = 0;
                Mbx_Get_Msg(MBX_GET_TAKE, mbx, &taken, &length);
                if (taken == nullptr) break;
                EXPECT_TRUE(seen.insert(taken).second);
            }
        }
        EXPECT_EQ(seen.size(), static_cast<size_t>(MBX_POOL_SIZE));
        for (MbxMessage* taken : seen)
            Mbx_Free_Msg(taken);
    }

    FreshMailboxes mailboxes_;
};

TEST_F(MailboxTest, UrgentFirstThenArrivalOrder) {
    struct Case {
        std::vector<unsigned> priorities;
        std::vector<std::string> taken;  // message i is named "m<i>"
    };
    const Case cases[] = {
        {{5, 1, 5, 3}, {"m1", "m3", "m0", "m2"}},
        // 0 and anything above 5 queue as 5.
        {{0, 5, 9, 4}, {"m3", "m0", "m1", "m2"}},
        {{3, 2, 1}, {"m2", "m1", "m0"}},
        {{2, 2, 2}, {"m0", "m1", "m2"}},
    };
    Mailbox* mbx = Create();
    for (const Case& c : cases) {
        for (size_t i = 0; i < c.priorities.size(); ++i) {
            ASSERT_EQ(Send(mbx, std::string("m").append(std::to_string(i)), c.priorities[i]), 0);
        }
        EXPECT_EQ(Mbx_Get_Count(mbx), static_cast<int>(c.priorities.size()));
        for (const std::string& expected : c.taken)
            EXPECT_EQ(Take(mbx), expected);
        EXPECT_EQ(Mbx_Get_Count(mbx), 0);
    }
}

// A message that stands for a record queued earlier elsewhere (a click's action) keeps that
// record's place: ahead of the later messages of its priority, behind the earlier ones and the
// more urgent ones. A place not yet given is a new one.
TEST_F(MailboxTest, AMessageSentAtAnEarlierPlaceGoesAheadOfLaterOnesOfItsPriority) {
    Mailbox* mbx = Create();
    Mailbox* clicks = Create();
    ASSERT_EQ(Send(mbx, "before"), 0);
    ASSERT_EQ(Send(clicks, "click"), 0);
    const uint64_t click = Mbx_First_Order(clicks);
    ASSERT_EQ(Take(clicks), "click");
    ASSERT_EQ(Send(mbx, "after"), 0);
    ASSERT_EQ(Send(mbx, "urgent", 3), 0);
    ASSERT_EQ(Mbx_Send_Msg(mbx, "action", 6, 5, MbxSender::User, click), 0);
    ASSERT_EQ(Mbx_Send_Msg(mbx, "unknown", 7, 5, MbxSender::User, click + 1000), 0);

    std::vector<std::string> taken;
    std::vector<uint64_t> places;
    while (Mbx_Get_Count(mbx) > 0) {
        places.push_back(Mbx_First_Order(mbx));
        taken.push_back(Take(mbx));
    }
    EXPECT_EQ(taken, (std::vector<std::string>{"urgent", "before", "action", "after", "unknown"}));
    EXPECT_EQ(places[2], click);
    EXPECT_LT(places[1], places[2]);
    EXPECT_LT(places[2], places[3]);
    EXPECT_LT(places[3], places[4]);
}

TEST_F(MailboxTest, SendRefusesBadArguments) {
    Mailbox* mbx = Create();
    std::vector<uint8_t> big(MBX_MAX_PAYLOAD + 1, 0xAB);
    big[MBX_MAX_PAYLOAD - 1] = 0x5A;
    EXPECT_EQ(Mbx_Send_Msg(nullptr, big.data(), 10, 1), MBX_ERR_SEND_NONE);
    EXPECT_EQ(Mbx_Send_Msg(nullptr, big.data(), 0, 1), MBX_ERR_SEND_NONE);
    EXPECT_EQ(Mbx_Send_Msg(mbx, big.data(), MBX_MAX_PAYLOAD + 1, 1), MBX_ERR_LENGTH);
    EXPECT_EQ(Mbx_Send_Msg(mbx, big.data(), 0, 1), MBX_ERR_LENGTH);
    EXPECT_EQ(Mbx_Send_Msg(mbx, big.data(), -1, 1), MBX_ERR_LENGTH);
    EXPECT_EQ(Mbx_Send_Msg(mbx, nullptr, 5, 1), MBX_ERR_LENGTH);
    EXPECT_EQ(Mbx_Get_Count(mbx), 0);

    ASSERT_EQ(Mbx_Send_Msg(mbx, big.data(), MBX_MAX_PAYLOAD, 1), 0);
    MbxMessage* buffer = nullptr;
    int length = 0;
    Mbx_Get_Msg(MBX_GET_TAKE, mbx, &buffer, &length);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(length, MBX_MAX_PAYLOAD);
    EXPECT_EQ(std::memcmp(Mbx_Payload(buffer), big.data(), MBX_MAX_PAYLOAD), 0);
    Mbx_Free_Msg(buffer);
}

TEST_F(MailboxTest, MailboxLimitAndPoolLimit) {
    constexpr int Open = MBX_POOL_SIZE - MBX_INPUT_RESERVE;
    Mailbox* a = Create();
    Mailbox* b = Create_Input();
    ASSERT_EQ(Mbx_Set_Limit(a, Open), 0);
    for (int i = 0; i < Open; ++i)
        ASSERT_EQ(Send(a, "x"), 0);
    // The mailbox's own limit is told first, though only the reserve is left too.
    EXPECT_EQ(Send(a, "x"), MBX_ERR_FULL);
    EXPECT_EQ(Mbx_Get_Count(a), Open);

    // The pool is shared: with a's messages waiting, b finds the reserve and then no buffer.
    EXPECT_EQ(Fill_Pool(b, b), MBX_INPUT_RESERVE);
    // A taken buffer stays in use until it is freed.
    MbxMessage* held = nullptr;
    int length = 0;
    Mbx_Get_Msg(MBX_GET_TAKE, a, &held, &length);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(Send(b, "x"), MBX_ERR_NO_BUFFER);
    Mbx_Free_Msg(held);
    EXPECT_EQ(Send(b, "x"), 0);
    EXPECT_EQ(Send(b, "x"), MBX_ERR_NO_BUFFER);

    // Flush gives a's buffers back.
    EXPECT_EQ(Mbx_Flush_Mail_Box(a), 0);
    EXPECT_EQ(Mbx_Get_Count(a), 0);
    EXPECT_EQ(Take(a), "");
    EXPECT_EQ(Fill_Pool(a, a), Open - Mbx_Get_Count(b));
}

// A flood into an ordinary mailbox stops short of the last buffers; input mailboxes still get
// them, up to the pool's end. The reserve counts free buffers, not any one mailbox's share.
TEST_F(MailboxTest, TheLastBuffersAreKeptForInput) {
    Mailbox* flood = Create();
    Mailbox* other = Create();
    Mailbox* key = Create_Input();
    Mailbox* mouse = Create_Input();
    constexpr int Open = MBX_POOL_SIZE - MBX_INPUT_RESERVE;
    EXPECT_EQ(Fill_Pool(flood, flood), Open);
    EXPECT_EQ(Send(other, "x"), MBX_ERR_NO_BUFFER);
    EXPECT_EQ(Fill_Pool(key, mouse), MBX_INPUT_RESERVE);
    EXPECT_EQ(Mbx_Get_Count(flood), Open);

    // A freed buffer is counted free again, inside the reserve.
    EXPECT_EQ(Take(flood), "x");
    EXPECT_EQ(Send(other, "x"), MBX_ERR_NO_BUFFER);
    EXPECT_EQ(Send(key, "k"), 0);
    EXPECT_EQ(Send(key, "k"), MBX_ERR_NO_BUFFER);
    EXPECT_EQ(Take(key), "x");

    // With the reserve held by input mailboxes, the others share what is left.
    Mbx_Flush_Mail_Box(flood);
    EXPECT_EQ(Fill_Pool(flood, other), Open - MBX_INPUT_RESERVE);
    Mbx_Flush_Mail_Box(key);
    Mbx_Flush_Mail_Box(mouse);
    EXPECT_EQ(Fill_Pool(flood, other), MBX_INPUT_RESERVE);
    Mbx_Flush_Mail_Box(flood);
    Mbx_Flush_Mail_Box(other);
    Expect_Whole_Pool(flood, key);

    EXPECT_EQ(Mbx_Set_Input(nullptr), MBX_ERR_SEND_NONE);
}

TEST_F(MailboxTest, CreateAndDelete) {
    std::set<Mailbox*> made;
    for (int i = 0; i < MBX_COUNT; ++i)
        made.insert(Create());
    EXPECT_EQ(made.size(), static_cast<size_t>(MBX_COUNT));
    EXPECT_EQ(made.count(nullptr), 0u);

    Mailbox* none = reinterpret_cast<Mailbox*>(&made);
    EXPECT_EQ(Mbx_Create(&none), MBX_ERR_NO_MAILBOX_FREE);
    EXPECT_EQ(none, nullptr);

    // Deleting one that holds messages frees it and its buffers.
    Mailbox* victim = *made.begin();
    ASSERT_EQ(Mbx_Set_Input(victim), 0);
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(Send(victim, "x"), 0);
    EXPECT_EQ(Mbx_Delete(victim), 0);
    EXPECT_EQ(Mbx_Get_Count(victim), 0);
    EXPECT_EQ(Send(victim, "x"), MBX_ERR_SEND_NONE);
    EXPECT_EQ(Mbx_Set_Input(victim), MBX_ERR_SEND_NONE);
    // A second delete must not put it on the free list twice.
    EXPECT_EQ(Mbx_Delete(victim), MBX_ERR_DELETE_NONE);
    EXPECT_EQ(Mbx_Delete(nullptr), MBX_ERR_DELETE_NONE);

    Mailbox* again = nullptr;
    EXPECT_EQ(Mbx_Create(&again), 0);
    EXPECT_EQ(again, victim);
    EXPECT_EQ(Mbx_Get_Count(again), 0);
    EXPECT_EQ(Mbx_Create(&none), MBX_ERR_NO_MAILBOX_FREE);
    // Made afresh, it is no input mailbox any more.
    EXPECT_EQ(Fill_Pool(again, again), MBX_POOL_SIZE - MBX_INPUT_RESERVE);
}

TEST_F(MailboxTest, GetWithoutMessageOrMailbox) {
    Mailbox* mbx = Create();
    MbxMessage* buffer = reinterpret_cast<MbxMessage*>(&mbx);
    int length = 7;
    EXPECT_EQ(Mbx_Get_Msg(MBX_GET_TAKE, mbx, &buffer, &length), 0);
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(length, 0);

    // An unknown mode hands out nothing and leaves the message queued.
    ASSERT_EQ(Send(mbx, "kept"), 0);
    length = 7;
    EXPECT_EQ(Mbx_Get_Msg(1, mbx, &buffer, &length), 0);
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(length, 0);

    // No mailbox: outputs untouched.
    MbxMessage* sentinel = reinterpret_cast<MbxMessage*>(&length);
    buffer = sentinel;
    length = 7;
    EXPECT_EQ(Mbx_Get_Msg(MBX_GET_TAKE, nullptr, &buffer, &length), 0);
    EXPECT_EQ(buffer, sentinel);
    EXPECT_EQ(length, 7);
    EXPECT_EQ(Mbx_Get_Count(nullptr), 0);
    EXPECT_EQ(Take(mbx), "kept");
}

TEST_F(MailboxTest, PeekedBufferStaysWithItsMailbox) {
    Mailbox* mbx = Create();
    ASSERT_EQ(Send(mbx, "second", 2), 0);
    ASSERT_EQ(Send(mbx, "first", 1), 0);

    MbxMessage* peeked = nullptr;
    int length = 0;
    EXPECT_EQ(Mbx_Get_Msg(MBX_GET_PEEK, mbx, &peeked, &length), 0);
    ASSERT_NE(peeked, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(Mbx_Payload(peeked)), length), "first");
    EXPECT_EQ(Mbx_Get_Count(mbx), 2);

    // Freeing a queued buffer would hand it to a sender while the mailbox still links it.
    Mbx_Free_Msg(peeked);
    EXPECT_EQ(Mbx_Get_Count(mbx), 2);
    Mailbox* other = Create();
    ASSERT_EQ(Send(other, "intruder"), 0);

    MbxMessage* taken = nullptr;
    Mbx_Get_Msg(MBX_GET_TAKE, mbx, &taken, &length);
    EXPECT_EQ(taken, peeked);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(Mbx_Payload(taken)), length), "first");
    Mbx_Free_Msg(taken);
    EXPECT_EQ(Take(mbx), "second");
    EXPECT_EQ(Take(other), "intruder");
}

TEST_F(MailboxTest, FreeReturnsABufferOnlyOnce) {
    Mailbox* a = Create_Input();
    Mailbox* b = Create();
    ASSERT_EQ(Send(a, "x"), 0);
    MbxMessage* buffer = nullptr;
    int length = 0;
    Mbx_Get_Msg(MBX_GET_TAKE, a, &buffer, &length);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(Mbx_Free_Msg(buffer), 0);
    EXPECT_EQ(Mbx_Free_Msg(buffer), 0);
    // Pointers that are not pool buffers are ignored too.
    uint8_t foreign[64] = {};
    EXPECT_EQ(Mbx_Free_Msg(nullptr), 0);
    EXPECT_EQ(Mbx_Free_Msg(reinterpret_cast<MbxMessage*>(foreign)), 0);
    EXPECT_EQ(
        Mbx_Free_Msg(reinterpret_cast<MbxMessage*>(const_cast<uint8_t*>(Mbx_Payload(buffer) + 1))),
        0);

    // A buffer on the free list twice would come out twice.
    Expect_Whole_Pool(b, a);
}

// A whole mailbox taken at once comes out in the order single takes would give, and its
// chain goes back to the pool whole, once: every buffer can be filled again, none twice.
// One message is taken from among the others, wherever it stands; the rest keep their order.
TEST_F(MailboxTest, TakeFirstMatchLeavesTheOthersInOrder) {
    Mailbox* mbx = Create_Input();
    const auto is = [](const MbxMessage* message, void* context) {
        return std::string(reinterpret_cast<const char*>(Mbx_Payload(message)),
                           static_cast<size_t>(Mbx_Length(message))) ==
               *static_cast<const std::string*>(context);
    };
    const auto take = [&](std::string wanted) {
        MbxMessage* m = Mbx_Take_First_Match(mbx, is, &wanted);
        if (m == nullptr) return std::string("none");
        std::string text(reinterpret_cast<const char*>(Mbx_Payload(m)),
                         static_cast<size_t>(Mbx_Length(m)));
        Mbx_Free_Msg(m);
        return text;
    };
    EXPECT_EQ(take("a"), "none");
    for (const char* text : {"a", "b", "c", "b", "d"})
        ASSERT_EQ(Send(mbx, text), 0);
    ASSERT_EQ(Send(mbx, "urgent", 1), 0);
    EXPECT_EQ(take("b"), "b");            // the first of two, from the middle
    EXPECT_EQ(take("urgent"), "urgent");  // the first
    EXPECT_EQ(take("d"), "d");            // the last
    EXPECT_EQ(take("x"), "none");
    EXPECT_EQ(Mbx_Get_Count(mbx), 3);
    ASSERT_EQ(Send(mbx, "e"), 0);  // a send after a take from the end still lands last
    std::vector<std::string> rest;
    for (const MbxMessage* m = Mbx_Take_All(mbx); m != nullptr; m = Mbx_Next_Taken(m))
        rest.emplace_back(reinterpret_cast<const char*>(Mbx_Payload(m)),
                          static_cast<size_t>(Mbx_Length(m)));
    EXPECT_EQ(rest, (std::vector<std::string>{"a", "c", "b", "e"}));
    EXPECT_EQ(Mbx_Room(mbx), MBX_INPUT_SHARE - 4);  // the chain is still held
}

// A flush of the user's messages keeps the program's own in their order, wherever they stand,
// and gives every other buffer back with its place in the input share.
TEST_F(MailboxTest, AFlushOfTheUsersMessagesKeepsTheProgramsOwn) {
    Mailbox* mbx = Create_Input();
    const auto send = [&](const char* text, MbxSender sender, unsigned priority = 5) {
        return Mbx_Send_Msg(mbx, text, static_cast<int>(std::strlen(text)), priority, sender);
    };
    EXPECT_EQ(Mbx_Flush_User_Msgs(mbx), 0);  // empty
    ASSERT_EQ(send("P1", MbxSender::Program), 0);
    ASSERT_EQ(send("u1", MbxSender::User), 0);
    ASSERT_EQ(send("P2", MbxSender::Program), 0);
    ASSERT_EQ(send("u2", MbxSender::User), 0);
    ASSERT_EQ(send("urgent", MbxSender::User, 1), 0);
    EXPECT_EQ(Mbx_Flush_User_Msgs(mbx), 0);
    EXPECT_EQ(Mbx_Get_Count(mbx), 2);
    EXPECT_EQ(Mbx_Free_Buffers(), MBX_POOL_SIZE - 2);
    EXPECT_EQ(Mbx_Room(mbx), MBX_INPUT_SHARE - 2);
    ASSERT_EQ(send("u3", MbxSender::User), 0);  // lands behind the kept ones
    EXPECT_EQ(Take(mbx), "P1");
    EXPECT_EQ(Take(mbx), "P2");
    EXPECT_EQ(Take(mbx), "u3");
    EXPECT_EQ(Mbx_Free_Buffers(), MBX_POOL_SIZE);

    // Program records only, and a flush of a mailbox that is not one, change nothing.
    ASSERT_EQ(send("P3", MbxSender::Program), 0);
    EXPECT_EQ(Mbx_Flush_User_Msgs(mbx), 0);
    EXPECT_EQ(Mbx_Flush_User_Msgs(nullptr), 0);
    EXPECT_EQ(Take(mbx), "P3");
    EXPECT_EQ(Take(mbx), "");
}

TEST_F(MailboxTest, TakeAllGivesTheQueueInOrderAndItsChainGoesBackOnce) {
    Mailbox* a = Create_Input();
    Mailbox* b = Create();
    EXPECT_EQ(Mbx_Take_All(a), nullptr);
    EXPECT_EQ(Mbx_Take_All(nullptr), nullptr);
    ASSERT_EQ(Send(a, "late", 5), 0);
    ASSERT_EQ(Send(a, "urgent", 1), 0);
    ASSERT_EQ(Send(a, "middle", 3), 0);
    MbxMessage* chain = Mbx_Take_All(a);
    ASSERT_NE(chain, nullptr);
    EXPECT_EQ(Mbx_Get_Count(a), 0);
    std::vector<std::string> order;
    for (const MbxMessage* m = chain; m != nullptr; m = Mbx_Next_Taken(m))
        order.emplace_back(reinterpret_cast<const char*>(Mbx_Payload(m)),
                           static_cast<size_t>(Mbx_Length(m)));
    EXPECT_EQ(order, (std::vector<std::string>{"urgent", "middle", "late"}));
    // While the chain is held its buffers are out of the pool.
    EXPECT_EQ(Fill_Pool(b, b), MBX_POOL_SIZE - MBX_INPUT_RESERVE - 3);
    EXPECT_EQ(Fill_Pool(a, a), MBX_INPUT_RESERVE);
    Mbx_Flush_Mail_Box(a);
    Mbx_Flush_Mail_Box(b);
    EXPECT_EQ(Mbx_Free_Chain(chain), 0);
    EXPECT_EQ(Mbx_Free_Chain(chain), 0);  // a second return changes nothing
    EXPECT_EQ(Mbx_Free_Msg(chain), 0);
    EXPECT_EQ(Fill_Pool(b, b), MBX_POOL_SIZE - MBX_INPUT_RESERVE);
    EXPECT_EQ(Fill_Pool(a, a), MBX_INPUT_RESERVE);
    std::set<MbxMessage*> seen;
    for (Mailbox* mbx : {a, b}) {
        for (MbxMessage* m = Mbx_Take_All(mbx); m != nullptr; m = Mbx_Next_Taken(m))
            EXPECT_TRUE(seen.insert(m).second);
    }
    EXPECT_EQ(seen.size(), static_cast<size_t>(MBX_POOL_SIZE));
}

TEST_F(MailboxTest, RestartGivesACleanPool) {
    Mailbox* a = Create_Input();
    ASSERT_EQ(Send(a, "held"), 0);
    ASSERT_EQ(Send(a, "queued"), 0);
    MbxMessage* held = nullptr;
    int length = 0;
    Mbx_Get_Msg(MBX_GET_TAKE, a, &held, &length);
    ASSERT_NE(held, nullptr);

    EXPECT_EQ(Mbx_Term(), 0);
    Mailbox* none = nullptr;
    EXPECT_EQ(Mbx_Create(&none), MBX_ERR_NO_MAILBOX_FREE);
    EXPECT_EQ(Send(a, "late"), MBX_ERR_SEND_NONE);
    EXPECT_EQ(Mbx_Init(), 0);
    // A buffer held across the restart is not added to the new pool a second time.
    Mbx_Free_Msg(held);

    std::vector<Mailbox*> all;
    for (int i = 0; i < MBX_COUNT; ++i)
        all.push_back(Create());
    ASSERT_EQ(Mbx_Set_Input(all[0]), 0);
    EXPECT_EQ(Mbx_Get_Count(all[0]), 0);
    EXPECT_EQ(Take(all[0]), "");
    // The input share starts whole again: the held input buffer counts neither before nor after.
    for (int i = 0; i < MBX_INPUT_SHARE; ++i)
        ASSERT_EQ(Send(all[0], "k"), 0);
    EXPECT_EQ(Send(all[0], "k"), MBX_ERR_FULL);
    EXPECT_EQ(Fill_Pool(all[1], all[2]), MBX_SYSTEM_SHARE - MBX_INPUT_RESERVE);
    // A second init leaves the running pool alone.
    EXPECT_EQ(Mbx_Init(), 0);
    EXPECT_EQ(Mbx_Get_Count(all[0]) + Mbx_Get_Count(all[1]) + Mbx_Get_Count(all[2]),
              MBX_POOL_SIZE - MBX_INPUT_RESERVE);
}

// Neither one mailbox's limit nor the input mailboxes' share together is passed by racing
// senders, and both are refused as full.
TEST_F(MailboxTest, ConcurrentSendersNeverPassTheLimit) {
    constexpr int Limit = 50;
    struct Case {
        const char* name;
        bool input;
        int boxes;
        int bound;
    };
    const Case cases[] = {
        {"one ordinary mailbox", false, 1, Limit},
        {"two input mailboxes", true, 2, MBX_INPUT_SHARE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Mailbox*> boxes;
        for (int b = 0; b < c.boxes; ++b) {
            boxes.push_back(c.input ? Create_Input() : Create());
            ASSERT_EQ(Mbx_Set_Limit(boxes.back(), Limit), 0);
        }
        constexpr int Threads = 8, Each = 20;
        std::atomic<int> sent{0}, full{0}, other{0};
        std::vector<std::thread> senders;
        for (int t = 0; t < Threads; ++t) {
            senders.emplace_back([&, t] {
                for (int i = 0; i < Each; ++i) {
                    const int rc = Send(boxes[static_cast<size_t>(t % c.boxes)], "x");
                    (rc == 0 ? sent : rc == MBX_ERR_FULL ? full : other)++;
                }
            });
        }
        for (std::thread& s : senders)
            s.join();
        EXPECT_EQ(sent.load(), c.bound);
        EXPECT_EQ(full.load(), Threads * Each - c.bound);
        EXPECT_EQ(other.load(), 0);
        int queued = 0;
        for (Mailbox* mbx : boxes) {
            queued += Mbx_Get_Count(mbx);
            EXPECT_EQ(Mbx_Delete(mbx), 0);
        }
        EXPECT_EQ(queued, c.bound);
    }
}

// Keys held back while the link is down must not take the buffers that the datagrams and
// screen writes need: input mailboxes together stop at their share, refused as full, and an
// ordinary mailbox still finds buffers up to the reserve.
TEST_F(MailboxTest, InputMailboxesTogetherKeepToTheirShare) {
    for (const int inputs : {1, 2}) {
        SCOPED_TRACE(inputs);
        std::vector<Mailbox*> keys;
        for (int i = 0; i < inputs; ++i)
            keys.push_back(Create_Input());
        Mailbox* plain = Create();
        // The room each would take now is what the sends below find.
        EXPECT_EQ(Mbx_Room(keys.back()), MBX_INPUT_SHARE);
        EXPECT_EQ(Mbx_Room(plain), MBX_POOL_SIZE - MBX_INPUT_RESERVE);
        int sent = 0;
        int rc = 0;
        while ((rc = Send(keys[static_cast<size_t>(sent % inputs)], "k")) == 0)
            ++sent;
        EXPECT_EQ(rc, MBX_ERR_FULL);
        EXPECT_EQ(sent, MBX_INPUT_SHARE);
        for (Mailbox* key : keys) {
            EXPECT_EQ(Mbx_Room(key), 0);
            EXPECT_EQ(Send(key, "k"), MBX_ERR_FULL);
        }
        EXPECT_EQ(Mbx_Room(plain), MBX_SYSTEM_SHARE - MBX_INPUT_RESERVE);
        EXPECT_EQ(Send(plain, "d"), 0);
        EXPECT_EQ(Fill_Pool(plain, plain), MBX_SYSTEM_SHARE - MBX_INPUT_RESERVE - 1);

        // A key taken and not yet freed still counts; once freed, any input mailbox may use it.
        MbxMessage* held = nullptr;
        int length = 0;
        Mbx_Get_Msg(MBX_GET_TAKE, keys.front(), &held, &length);
        ASSERT_NE(held, nullptr);
        EXPECT_EQ(Send(keys.back(), "k"), MBX_ERR_FULL);
        EXPECT_EQ(Mbx_Room(keys.back()), 0);
        Mbx_Free_Msg(held);
        EXPECT_EQ(Mbx_Room(keys.back()), 1);
        EXPECT_EQ(Send(keys.back(), "k"), 0);
        EXPECT_EQ(Send(keys.front(), "k"), MBX_ERR_FULL);

        // Deleted mailboxes give their share back for the next round.
        for (Mailbox* key : keys)
            EXPECT_EQ(Mbx_Delete(key), 0);
        EXPECT_EQ(Mbx_Delete(plain), 0);
        EXPECT_EQ(Mbx_Free_Buffers(), MBX_POOL_SIZE);
    }
}

TEST_F(MailboxTest, ProducersAndConsumerLoseNothing) {
    Mailbox* mbx = Create();
    static constexpr int Producers = 4, Each = 500;
    struct Record {
        int producer;
        int seq;
    };
    std::atomic<bool> stop{false};
    std::vector<std::thread> producers;
    for (int p = 0; p < Producers; ++p) {
        producers.emplace_back([mbx, p, &stop] {
            for (int seq = 0; seq < Each && !stop.load();) {
                const Record r{p, seq};
                const int rc = Mbx_Send_Msg(mbx, &r, sizeof r, 3);
                if (rc == 0) {
                    ++seq;
                } else {
                    EXPECT_TRUE(rc == MBX_ERR_FULL || rc == MBX_ERR_NO_BUFFER) << rc;
                    std::this_thread::yield();
                }
            }
        });
    }
    auto consume = [mbx] {
        std::vector<int> next_seq(Producers, 0);
        for (int received = 0; received < Producers * Each;) {
            const int count = Mbx_Get_Count(mbx);
            ASSERT_GE(count, 0);
            ASSERT_LE(count, MBX_LIMIT);
            MbxMessage* buffer = nullptr;
            int length = 0;
            Mbx_Get_Msg(MBX_GET_TAKE, mbx, &buffer, &length);
            if (buffer == nullptr) {
                std::this_thread::yield();
                continue;
            }
            ASSERT_EQ(length, static_cast<int>(sizeof(Record)));
            Record r;
            std::memcpy(&r, Mbx_Payload(buffer), sizeof r);
            Mbx_Free_Msg(buffer);
            ASSERT_GE(r.producer, 0);
            ASSERT_LT(r.producer, Producers);
            // Equal priority keeps each producer's order, so a gap or repeat shows here.
            ASSERT_EQ(r.seq, next_seq[r.producer]);
            ++next_seq[r.producer];
            ++received;
        }
    };
    consume();
    stop.store(true);
    for (std::thread& p : producers)
        p.join();
    EXPECT_EQ(Mbx_Get_Count(mbx), 0);
    Expect_Whole_Pool(mbx, Create_Input());
}

// Several mailboxes at once, input and others, each with many producers and its own consumer.
// First every producer fills while no one takes: the pool runs dry, or input reaches its share
// and the others stop short of the reserve; each consumer must then see its messages in
// priority order. Then all run
// together, and each producer's messages of one priority must arrive in sending order. Only
// 601 and 604 may refuse a send, no mailbox passes its limit, and every buffer comes back once.
TEST_F(MailboxTest, MailboxesWorkInParallelWithTheirOwnConsumers) {
    static constexpr int Boxes = 4, Inputs = 2, Producers = 3, Each = 300;
    struct Record {
        int producer;
        unsigned priority;
        int seq;
    };
    std::vector<Mailbox*> boxes;
    for (int b = 0; b < Boxes; ++b)
        boxes.push_back(b < Inputs ? Create_Input() : Create());
    std::atomic<int> bad_codes{0};
    std::atomic<int> over_limit{0};

    // Sends `each` records per producer to its mailbox; stops early when `stop_when_refused`.
    const auto produce = [&](int each, bool stop_when_refused) {
        std::vector<std::thread> threads;
        for (int b = 0; b < Boxes; ++b) {
            for (int p = 0; p < Producers; ++p) {
                threads.emplace_back(
                    [&boxes, &bad_codes, &over_limit, b, p, each, stop_when_refused] {
                        std::vector<int> seq(6, 0);
                        for (int i = 0; i < each;) {
                            const unsigned priority = 1 + static_cast<unsigned>((i * 7 + p) % 5);
                            const Record r{p, priority, seq[priority]};
                            const int rc = Mbx_Send_Msg(boxes[b], &r, sizeof r, priority);
                            if (Mbx_Get_Count(boxes[b]) > MBX_LIMIT) ++over_limit;
                            if (rc == 0) {
                                ++seq[priority];
                                ++i;
                                continue;
                            }
                            if (rc != MBX_ERR_FULL && rc != MBX_ERR_NO_BUFFER) ++bad_codes;
                            if (stop_when_refused) return;
                            std::this_thread::yield();
                        }
                    });
            }
        }
        return threads;
    };
    // Takes from one mailbox until `total` arrived (or, with total -1, until it is empty);
    // checks the order and counts what arrived.
    const auto consume = [&](int b, int total, bool sorted, std::atomic<int>* faults) {
        std::vector<std::vector<int>> next(Producers, std::vector<int>(6, 0));
        unsigned last_priority = 0;
        for (int received = 0; total < 0 || received < total;) {
            MbxMessage* buffer = nullptr;
            int length = 0;
            Mbx_Get_Msg(MBX_GET_TAKE, boxes[b], &buffer, &length);
            if (buffer == nullptr) {
                if (total < 0) return;
                std::this_thread::yield();
                continue;
            }
            Record r{};
            std::memcpy(&r, Mbx_Payload(buffer), sizeof r);
            Mbx_Free_Msg(buffer);
            if (length != static_cast<int>(sizeof r) || r.seq != next[r.producer][r.priority])
                ++*faults;
            if (sorted && r.priority < last_priority) ++*faults;
            last_priority = r.priority;
            next[r.producer][r.priority] = r.seq + 1;
            ++received;
        }
    };

    // Filled without a taker: the pool runs out before the mailboxes do.
    for (std::thread& t : produce(Each, true))
        t.join();
    int inputs = 0;
    int others = 0;
    for (int b = 0; b < Boxes; ++b) {
        EXPECT_LE(Mbx_Get_Count(boxes[b]), MBX_LIMIT);
        (b < Inputs ? inputs : others) += Mbx_Get_Count(boxes[b]);
    }
    EXPECT_LE(inputs, MBX_INPUT_SHARE);
    EXPECT_LE(others, MBX_POOL_SIZE - MBX_INPUT_RESERVE);
    EXPECT_EQ(inputs + others,
              inputs == MBX_INPUT_SHARE ? MBX_POOL_SIZE - MBX_INPUT_RESERVE : MBX_POOL_SIZE);
    std::atomic<int> faults{0};
    {
        std::vector<std::thread> consumers;
        for (int b = 0; b < Boxes; ++b)
            consumers.emplace_back(consume, b, -1, true, &faults);
        for (std::thread& t : consumers)
            t.join();
    }
    EXPECT_EQ(faults.load(), 0) << "priority order";

    // Producers and consumers together.
    std::vector<std::thread> producers = produce(Each, false);
    std::vector<std::thread> consumers;
    for (int b = 0; b < Boxes; ++b)
        consumers.emplace_back(consume, b, Producers * Each, false, &faults);
    for (std::thread& t : producers)
        t.join();
    for (std::thread& t : consumers)
        t.join();
    EXPECT_EQ(faults.load(), 0) << "arrival order within a priority";
    EXPECT_EQ(bad_codes.load(), 0);
    EXPECT_EQ(over_limit.load(), 0);
    for (Mailbox* mbx : boxes)
        EXPECT_EQ(Mbx_Get_Count(mbx), 0);
    Expect_Whole_Pool(boxes[Inputs], boxes[0]);
}

}  // namespace
