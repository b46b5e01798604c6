/*
 * Checks that a window port hands messages to the relay set for a target, and when payloads are
 * freed on each path. Posts take ownership of a payload and wait for the event loop, while sends
 * borrow one from the caller and return the handler's result. The test thread creates the
 * application object and so acts as the window thread; other threads only send. Handlers and
 * relays are set before traffic starts.
 */
#include "platform/qt/qt_window_port.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <atomic>
#include <memory>
#include <thread>

namespace {

// QCoreApplication keeps references to these, so they must outlive every application object built
// below.
int g_argc = 1;
char g_arg0[] = "test";
char* g_argv[] = {g_arg0, nullptr};

// Raises a shared count while alive, so a test can tell a queued payload from a freed one.
struct Counted final : WindowPayload {
    explicit Counted(std::atomic<int>* alive) : alive_(alive) { ++*alive_; }
    ~Counted() override { --*alive_; }
    std::atomic<int>* alive_;
};

}  // namespace

TEST(QtWindowPort, PostsDeliverOnWindowThreadAndFreePayloads) {
    QCoreApplication app(g_argc, g_argv);
    MessageRelay frame;
    std::vector<uint32_t> seen;
    frame.Set_Handler([&](uint32_t msg, WPARAM w, LPARAM, WindowPayload* p) -> LRESULT {
        // Folds id, wparam and payload presence into one number: the first post gives UWM_BEEP + 3
        // + 1000.
        seen.push_back(msg + static_cast<uint32_t>(w) + (p != nullptr ? 1000 : 0));
        return 0;
    });
    QtWindowPort port;
    port.Set_Relay(WindowTarget::MainFrame, &frame);
    std::atomic<int> alive{0};
    EXPECT_TRUE(
        port.Post(WindowTarget::MainFrame, UWM_BEEP, 3, 0, std::make_unique<Counted>(&alive)));
    EXPECT_TRUE(port.Post(WindowTarget::MainFrame, UWM_TRAY_BALLOON, 0, 0, nullptr));
    EXPECT_FALSE(port.Post(WindowTarget::View, UWM_GUI_CLEAR, 0, 0,
                           std::make_unique<Counted>(&alive)));  // no relay: freed at once
    EXPECT_EQ(alive.load(), 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(seen, (std::vector<uint32_t>{UWM_BEEP + 3 + 1000, UWM_TRAY_BALLOON}));
    EXPECT_EQ(alive.load(), 0);
}

TEST(QtWindowPort, SendFromAnotherThreadBlocksUntilHandled) {
    QCoreApplication app(g_argc, g_argv);
    MessageRelay view;
    view.Set_Handler([](uint32_t msg, WPARAM w, LPARAM l, WindowPayload* p) -> LRESULT {
        // The cast is unchecked, so senders to this relay must pass a PayloadOf<int>.
        auto* v = static_cast<PayloadOf<int>*>(p);
        return static_cast<LRESULT>(msg - UWM_FIRST) + static_cast<LRESULT>(w) + l + v->value;
    });
    QtWindowPort port;
    port.Set_Relay(WindowTarget::View, &view);
    std::atomic<LRESULT> result{-1};
    std::thread sender([&] {
        PayloadOf<int> block(100);
        result = port.Send(WindowTarget::View, UWM_GUI_HIT_TEST, 2, 3, &block);
    });
    // The sender stays blocked until the handler runs here, so joining before pumping would
    // deadlock.
    while (result.load() == -1)
        QCoreApplication::processEvents();
    sender.join();
    // 105 is w 2 + l 3 + the block's 100.
    EXPECT_EQ(result.load(), static_cast<LRESULT>(UWM_GUI_HIT_TEST - UWM_FIRST) + 105);
    // Same thread: handled directly.
    PayloadOf<int> block(1);
    EXPECT_EQ(port.Send(WindowTarget::View, UWM_FIRST, 0, 0, &block), 1);
}

TEST(QtWindowPort, SendReturnsZeroOnceShutdownBegins) {
    QCoreApplication app(g_argc, g_argv);
    MessageRelay frame;
    bool handled = false;
    frame.Set_Handler([&](uint32_t, WPARAM, LPARAM, WindowPayload*) -> LRESULT {
        handled = true;
        return 7;
    });
    QtWindowPort port;
    port.Set_Relay(WindowTarget::MainFrame, &frame);
    std::atomic<bool> started{false};
    std::atomic<LRESULT> result{-1};
    std::thread sender([&] {
        PayloadOf<int> block(0);
        started = true;
        result = port.Send(WindowTarget::MainFrame, UWM_DISPLAY_MSG, 0, 0, &block);
    });
    // The flag is set just before Send, so shutdown may land before or during the call; both must
    // give 0.
    while (!started.load())
        std::this_thread::yield();
    port.Begin_Shutdown();  // the window thread never pumps: the sender must still return
    sender.join();
    EXPECT_EQ(result.load(), 0);
    // The block died with the sender's stack, so running the handler now would pass it a dangling
    // pointer.
    QCoreApplication::processEvents();  // the abandoned request is skipped, not run
    EXPECT_FALSE(handled);
    EXPECT_EQ(port.Send(WindowTarget::MainFrame, UWM_DISPLAY_MSG, 0, 0, nullptr), 0);
}

TEST(QtWindowPort, PayloadsQueuedWhenTheTargetClosesOrGoesAreFreedUnhandled) {
    QCoreApplication app(g_argc, g_argv);
    std::atomic<int> alive{0};
    bool handled = false;
    auto relay = std::make_unique<MessageRelay>();
    relay->Set_Handler([&](uint32_t, WPARAM, LPARAM, WindowPayload*) -> LRESULT {
        handled = true;
        return 0;
    });
    QtWindowPort port;
    port.Set_Relay(WindowTarget::MainFrame, relay.get());
    // Queued before the close begins, arriving after it.
    EXPECT_TRUE(port.Post(WindowTarget::MainFrame, UWM_VOICE_SAY_TEXT, 0, 0,
                          std::make_unique<Counted>(&alive)));
    port.Begin_Shutdown();
    EXPECT_FALSE(port.Post(WindowTarget::MainFrame, UWM_VOICE_SAY_TEXT, 0, 0,
                           std::make_unique<Counted>(&alive)));
    // The refused payload is already freed; the earlier one stays queued until events are
    // processed.
    EXPECT_EQ(alive.load(), 1);
    QCoreApplication::processEvents();
    EXPECT_FALSE(handled);
    EXPECT_EQ(alive.load(), 0);

    // Queued for a target that is destroyed before it runs.
    QtWindowPort second;
    auto gone = std::make_unique<MessageRelay>();
    second.Set_Relay(WindowTarget::View, gone.get());
    EXPECT_TRUE(second.Post(WindowTarget::View, UWM_GUI_TEXT_RECORD, 0, 0,
                            std::make_unique<Counted>(&alive)));
    second.Set_Relay(WindowTarget::View, nullptr);
    gone.reset();
    // No events were processed since the post, so detaching or destroying the relay must itself
    // free the payload.
    EXPECT_EQ(alive.load(), 0);
    EXPECT_FALSE(second.Post(WindowTarget::View, UWM_GUI_TEXT_RECORD, 0, 0,
                             std::make_unique<Counted>(&alive)));
    EXPECT_EQ(alive.load(), 0);
}
