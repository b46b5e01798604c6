// The ping dialog shown offscreen, its worker on its own thread: echoes through a fake ICMP
// layer (and once through the real one, where this process may open an ICMP socket), name
// lookups through a fake, the invalid-host box, and a close in the middle of a test.
#include "dialogs/tools_ping.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <vector>

#include "dialogs_fixture.h"
#include "platform/host_resolver.h"
#include "platform/icmp.h"
#include "support/fake_clock.h"

namespace {

constexpr uint32_t Ping_Loopback = 0x7F000001;
constexpr uint32_t Ping_Gateway = 0x0A000001;

// Each test gets fresh fakes, which SetUp hands to the platform layer as process-wide hooks. The
// dialogs are locals of the test bodies, so they are gone before TearDown takes the hooks away and
// the fakes are destroyed.
class PingDialogTest : public DialogsTest {
  protected:
    void SetUp() override {
        DialogsTest::SetUp();
        // An empty configuration first, so that a test that wants a host_ip has to load it itself
        // before building its dialog.
        Load("");
        // The remembered target is static and outlives every dialog. Left in place, the target of
        // one test would fill the edit field of the next one.
        CToolsPing::Forget_Remembered_Target();
        Platform_Set_Icmp(&icmp_);
        // The lambda captures this fixture, so it has to be unhooked in TearDown. It notes the
        // name before it decides, which means that failed lookups are recorded too.
        Platform_Set_Name_Lookup([this](const std::string& name, uint32_t* address) {
            {
                // The lookup can run on the worker thread while the test thread reads the list,
                // hence the lock. The inner block releases it before the answer is worked out.
                std::lock_guard<std::mutex> lock(lookups_lock_);
                lookups_.push_back(name);
            }
            // One name is known. For any other the address is left untouched and false is the
            // whole answer.
            if (name != "gateway.test") return false;
            *address = Ping_Gateway;
            return true;
        });
    }
    void TearDown() override {
        // The hooks point into this fixture and have to go before its members do; the base class
        // is torn down last, in the reverse order of SetUp.
        Platform_Set_Name_Lookup(nullptr);
        Platform_Set_Icmp(nullptr);
        CToolsPing::Forget_Remembered_Target();
        DialogsTest::TearDown();
    }

    // Types the target, picks the size and presses Ping.
    static void Start(CToolsPing& dialog, const QString& target, int size_index = 0) {
        // The controls are found by their numeric object names: 1003 the target, 1005 the sizes,
        // 1002 the Ping button. The click returns while the worker may still be running, so a test
        // calls Wait_Ended before it looks at the results.
        dialog.findChild<QLineEdit*>(QStringLiteral("1003"))->setText(target);
        dialog.findChild<QComboBox*>(QStringLiteral("1005"))->setCurrentIndex(size_index);
        QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("1002")), Qt::LeftButton);
    }
    // Serves the window thread's events until the test has ended (bounded).
    static bool Wait_Ended(CToolsPing& dialog) {
        // Real time, not the fake clock: a worker that hangs makes the test fail after 20 seconds
        // instead of blocking it for good.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // The worker's results arrive as events on this thread, so they have to be served here; a
        // plain sleep or join would leave them undelivered.
        while (dialog.Test_Running() != 0 && std::chrono::steady_clock::now() < deadline) {
            QCoreApplication::processEvents();
            QThread::msleep(1);
        }
        // One more pass handles what was still queued when the loop ended.
        QCoreApplication::processEvents();
        // Asked again rather than assumed, because the loop also ends at the deadline; the result
        // is then false.
        return dialog.Test_Running() == 0;
    }
    static QStringList Lines(const CToolsPing& dialog) {
        QStringList lines;
        const auto* list = dialog.findChild<QListWidget*>(QStringLiteral("1006"));
        for (int i = 0; i < list->count(); ++i)
            lines << list->item(i)->text();
        return lines;
    }
    static bool Ping_Enabled(const CToolsPing& dialog) {
        return dialog.findChild<QPushButton*>(QStringLiteral("1002"))->isEnabled();
    }
    std::vector<std::string> Lookups() {
        // The list is copied under the lock, so the caller can compare its copy without holding
        // it.
        std::lock_guard<std::mutex> lock(lookups_lock_);
        return lookups_;
    }

    FakeClock clock_;
    FakeIcmpEcho icmp_;
    // Guards lookups_, written by the lookup hook and read through Lookups().
    std::mutex lookups_lock_;
    std::vector<std::string> lookups_;
};

TEST_F(PingDialogTest, OpensWithTheFiveSizesAndTheServerAsTarget) {
    Load("host_ip=server.test\r\n");
    CToolsPing dialog;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Ping Test"));
    const auto* sizes = dialog.findChild<QComboBox*>(QStringLiteral("1005"));
    ASSERT_EQ(sizes->count(), 5);
    std::vector<int> values;
    for (int i = 0; i < sizes->count(); ++i)
        values.push_back(sizes->itemData(i).toInt());
    // The order matters to the other tests, which pick a size by its index: 0 is 32 bytes, 2 is
    // 128 and 4 is 1024.
    EXPECT_EQ(values, (std::vector<int>{32, 64, 128, 512, 1024}));
    EXPECT_EQ(sizes->currentIndex(), 0);
    const auto* target = dialog.findChild<QLineEdit*>(QStringLiteral("1003"));
    EXPECT_EQ(target->text(), QStringLiteral("server.test"));
    EXPECT_EQ(target->maxLength(), 255);
    // An unset host address (starting with "0") is no target.
    Load("host_ip=0.0.0.0\r\n");
    // A second dialog is needed because the target is filled in during construction; the one
    // already open keeps the old text.
    CToolsPing unset;
    EXPECT_EQ(unset.findChild<QLineEdit*>(QStringLiteral("1003"))->text(), QString());
}

TEST_F(PingDialogTest, ANumericTargetIsEchoedFiveTimesWithoutALookup) {
    icmp_.Answer(Ping_Loopback, 3);
    icmp_.Fail(Ping_Gateway, EHOSTUNREACH);
    struct Case {
        const char* target;
        int size_index;
        size_t size;
        QString line;
    };
    const Case cases[] = {
        {"127.0.0.1", 4, 1024, QStringLiteral("RTT: 3 ms, DataSize: 1024 bytes")},
        // Read as the connect reads its host: decimal parts, leading zeros and all.
        {"127.000.0.001", 0, 32, QStringLiteral("RTT: 3 ms, DataSize: 32 bytes")},
        {"10.0.0.1", 1, 64, QStringLiteral("Ping failed: host unreachable")},
        // Unanswered: the fake waits its 100 ms on the fake clock.
        {"10.0.0.2", 0, 32, QStringLiteral("Ping failed: request timed-out")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        CToolsPing dialog;
        dialog.show();
        // The fake is shared by all the cases and keeps every echo. Its count is taken before the
        // start, so the second case, for instance, skips the first five entries and checks its own
        // five.
        const size_t before = icmp_.Echoes().size();
        Start(dialog, QString::fromLatin1(c.target), c.size_index);
        ASSERT_TRUE(Wait_Ended(dialog));
        // Five equal lines, one for each echo: a failure or a timeout does not end the test early.
        EXPECT_EQ(Lines(dialog), QStringList(5, c.line));
        const std::vector<size_t> sizes = icmp_.Echo_Sizes();
        EXPECT_EQ(std::vector<size_t>(sizes.begin() + static_cast<long>(before), sizes.end()),
                  std::vector<size_t>(5, c.size));
        EXPECT_TRUE(Ping_Enabled(dialog));
        dialog.accept();
    }
    EXPECT_TRUE(Lookups().empty());
    // The next opening shows the last test's target.
    CToolsPing reopened;
    EXPECT_EQ(reopened.findChild<QLineEdit*>(QStringLiteral("1003"))->text(),
              QStringLiteral("10.0.0.2"));
}

TEST_F(PingDialogTest, InvalidAddressesShowTheBoxAndSendNothing) {
    // The all-zero and all-ones addresses, a part above 255, and an address with two parts instead
    // of four. Text like 10.1 is refused as a bad address and does not go to the name lookup.
    for (const char* target : {"0.0.0.0", "255.255.255.255", "300.1.1.1", "10.1"}) {
        SCOPED_TRACE(target);
        // Emptied for each case, so that the count of one below belongs to this target alone.
        runner_.boxes.clear();
        CToolsPing dialog;
        dialog.show();
        Start(dialog, QString::fromLatin1(target));
        ASSERT_TRUE(Wait_Ended(dialog));
        ASSERT_EQ(runner_.boxes.size(), 1u);
        EXPECT_EQ(runner_.boxes[0].text, QStringLiteral("Invalid Host or IP Entered"));
        EXPECT_EQ(runner_.boxes[0].title, QStringLiteral("Ping Status:"));
        // The opening status line stays, because no result came to replace it.
        EXPECT_EQ(Lines(dialog), QStringList{QStringLiteral("ICMP discovery...")});
        EXPECT_TRUE(Ping_Enabled(dialog));
    }
    EXPECT_TRUE(icmp_.Echoes().empty());
    EXPECT_TRUE(Lookups().empty());
    // A refused target is not remembered, so it will not be offered at the next opening.
    EXPECT_TRUE(CToolsPing::Remembered_Target().empty());
}

TEST_F(PingDialogTest, NamesAreLookedUpAndAnUnknownOneIsListed) {
    icmp_.Answer(Ping_Gateway, 1);
    CToolsPing dialog;
    dialog.show();
    Start(dialog, QStringLiteral("gateway.test"));
    ASSERT_TRUE(Wait_Ended(dialog));
    EXPECT_EQ(icmp_.Echo_Count(Ping_Gateway), 5);
    EXPECT_EQ(Lines(dialog).size(), 5);

    // The same dialog runs a second test, so the two lines expected below also show that the first
    // test's five results were cleared.
    Start(dialog, QStringLiteral("nowhere.test"));
    ASSERT_TRUE(Wait_Ended(dialog));
    EXPECT_EQ(Lines(dialog), (QStringList{QStringLiteral("[nowhere.test]"),
                                          QStringLiteral("Cannot resolve Host Name/IP:")}));
    // Still the five echoes of the first test: an unresolved name sends none.
    EXPECT_EQ(icmp_.Echoes().size(), 5u);
    EXPECT_EQ(Lookups(), (std::vector<std::string>{"gateway.test", "nowhere.test"}));
    // The failed name does not push out the last one that resolved.
    EXPECT_EQ(CToolsPing::Remembered_Target(), u"gateway.test");
}

TEST_F(PingDialogTest, WithoutIcmpTheErrorBoxShowsAndNoWorkerRuns) {
    icmp_.Set_Available(false, EPERM);
    CToolsPing dialog;
    dialog.show();
    Start(dialog, QStringLiteral("127.0.0.1"));
    // No Wait_Ended here: the box is already recorded when the click returns, and the null link
    // shows that no worker was set up.
    ASSERT_EQ(runner_.boxes.size(), 1u);
    EXPECT_EQ(runner_.boxes[0].text, QStringLiteral("Could not create ICMP handle"));
    EXPECT_EQ(runner_.boxes[0].title, QStringLiteral("Ping Error:"));
    EXPECT_EQ(dialog.Test_Running(), 0);
    EXPECT_EQ(dialog.Worker_Link(), nullptr);
    EXPECT_TRUE(icmp_.Echoes().empty());
}

// The worker is inside its second echo when the dialog closes: it ends there, the close waits
// for it, and nothing more reaches the dialog, whose Ping stays disabled.
TEST_F(PingDialogTest, ClosingMidTestEndsTheWorkerAndSendsNothingMore) {
    icmp_.Answer(Ping_Loopback, 2);
    CToolsPing dialog;
    // The hook runs inside the echo call, on the worker's thread, and has to be in place before
    // Start.
    icmp_.On_Echo([&dialog](uint32_t) {
        const std::shared_ptr<PingWorkerLink> link = dialog.Worker_Link();
        // During the first echo three messages have been posted, so the hook returns. The line
        // from that echo makes four, and the second echo goes on to close the dialog.
        if (link->posted.load() < 4) return;  // enable, resolved, clear, first line
        // Queued, so that reject runs on the window's thread; a direct call would run it on the
        // worker, which the close has to wait for.
        QMetaObject::invokeMethod(&dialog, &QDialog::reject, Qt::QueuedConnection);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Holds the worker inside the echo until the close raises stop. This makes the overlap
        // certain instead of a matter of timing, and the deadline keeps a missing stop from
        // hanging both threads.
        while (!link->stop.load() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    dialog.show();
    Start(dialog, QStringLiteral("127.0.0.1"));
    // This shared pointer keeps the link readable after the close, whatever the dialog does with
    // its own.
    const std::shared_ptr<PingWorkerLink> link = dialog.Worker_Link();
    ASSERT_NE(link, nullptr);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (dialog.isVisible() && std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents();
        QThread::msleep(1);
    }
    ASSERT_FALSE(dialog.isVisible());
    {
        // ended is read under the link's mutex, unlike the counters and the stop flag, which are
        // atomic.
        std::lock_guard<std::mutex> lock(link->mutex);
        EXPECT_TRUE(link->ended);
    }
    EXPECT_EQ(link->posted_after_stop.load(), 0);
    EXPECT_EQ(icmp_.Echo_Count(Ping_Loopback), 2);
    // Serves whatever might still be queued before the list is read, so that a late result would
    // show up as an extra line.
    QCoreApplication::processEvents();
    // The line of the first echo. The second echo was sent, but its result never reached the list.
    EXPECT_EQ(Lines(dialog), QStringList{QStringLiteral("RTT: 2 ms, DataSize: 32 bytes")});
    EXPECT_FALSE(Ping_Enabled(dialog));
    EXPECT_EQ(dialog.Test_Running(), 0);
}

TEST_F(PingDialogTest, EscapeClosesTheDialog) {
    CToolsPing dialog;
    dialog.show();
    // The key goes to the edit field, as it would for a user typing there. The field leaves Escape
    // unhandled, so it travels up to the dialog, which rejects.
    QTest::keyClick(dialog.findChild<QLineEdit*>(QStringLiteral("1003")), Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

// The real ICMP layer against 127.0.0.1, where this process may open an ICMP socket.
TEST_F(PingDialogTest, RealEchoesToLoopbackAreListed) {
    // Null takes out the fake that SetUp installed and brings back the real layer.
    Platform_Set_Icmp(nullptr);
    int error = 0;
    // Opening such a socket depends on the rights of the process, so a refusal skips the test with
    // the system's reason instead of failing it.
    if (!Platform_Icmp().Available(&error))
        GTEST_SKIP() << "ICMP sockets refused here: " << std::strerror(error);
    CToolsPing dialog;
    dialog.show();
    Start(dialog, QStringLiteral("127.0.0.1"), 2);
    ASSERT_TRUE(Wait_Ended(dialog));
    const QStringList lines = Lines(dialog);
    ASSERT_EQ(lines.size(), 5);
    for (const QString& line : lines) {
        // The measured time varies from run to run, so the text on either side of it is compared.
        // Index 2 in the size list gives the 128 bytes.
        EXPECT_TRUE(line.startsWith(QStringLiteral("RTT: "))) << line.toStdString();
        EXPECT_TRUE(line.endsWith(QStringLiteral(" ms, DataSize: 128 bytes")))
            << line.toStdString();
    }
}

}  // namespace
