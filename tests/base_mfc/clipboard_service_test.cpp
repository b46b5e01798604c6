// The clipboard's side of copy and paste: host bytes cross it in the host code page.
#include "base_mfc/clipboard_service.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>

#include <memory>
#include <string>
#include <vector>

#include "basecode/unicode.h"
#include "engine/clipboard_keys.h"
#include "platform/file_layer.h"
#include "support/logged_test.h"
#include "support/recording_neighbours.h"

namespace {

class ClipboardServiceTest : public LoggedTest {
  protected:
    void SetUp() override {
        if (QCoreApplication::instance() == nullptr) {
            static int argc = 1;
            static char name[] = "base_mfc_tests";
            static char* argv[] = {name, nullptr};
            app_ = std::make_unique<QApplication>(argc, argv);
        }
        LoggedTest::SetUp();
        // A Polish site, and byte 81 as a German DOS host has its u-umlaut.
        home_.Write_File("locale.ini", "A3=0141\nB3=0142\nBC=017A\n81=00FC\n");
        ASSERT_EQ(Locale_Load(), 0);
    }
    void TearDown() override {
        // An empty file puts the built-in map back for the tests after this one.
        home_.Write_File("locale.ini", "");
        Locale_Load();
        Platform_File_Delete(home_.Path("locale.ini"));
        LoggedTest::TearDown();
    }

    static std::string Paste(const std::u16string& text) {
        QGuiApplication::clipboard()->setText(QString::fromStdU16String(text));
        return Clipboard_Get_Text();
    }
    static std::u16string Copied(const std::string& host) {
        Clipboard_Put_Text(host);
        return QGuiApplication::clipboard()->text().toStdU16String();
    }

    std::unique_ptr<QApplication> app_;
    RecordingShell shell_;
};

TEST_F(ClipboardServiceTest, TextCrossesInTheHostCodePageBothWays) {
    const struct {
        std::u16string clipboard;
        std::string host;
    } cases[] = {
        {u"\u0142", "\xB3"},
        {u"\u0141\u00F3d\u017A",
         "\xA3\xF3"
         "d\xBC"},
        {u"\u00FC", "\x81"},  // the first byte that shows it, as a typed key sends
        {u"Dock 7-A", "Dock 7-A"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        EXPECT_EQ(Copied(c.host), c.clipboard);
        EXPECT_EQ(Paste(c.clipboard), c.host);
    }
    EXPECT_EQ(Copied("\xFC"), u"\u00FC");
}

TEST_F(ClipboardServiceTest, APasteWithACharacterTheHostLacksSendsNothing) {
    // The euro sign has no byte at all; U+00B3 has byte B3 by number, but B3 shows l-stroke,
    // and the box line B3 showed before is gone.
    EXPECT_EQ(Paste(u"Preis 5\u20AC"), "");
    EXPECT_EQ(Paste(u"m\u00B3"), "");
    EXPECT_EQ(Paste(u"\u2502"), "");
    EXPECT_EQ(shell_.Calls(), std::vector<std::string>(3, "warning beep"));
    EXPECT_TRUE(Logged("clipboard: paste refused, U+20AC at unit 7 has no host character"));
    EXPECT_TRUE(Logged("clipboard: paste refused, U+00B3 at unit 1 has no host character"));

    EXPECT_EQ(Paste(std::u16string(u"ok\0\u20AC", 4)), "ok") << "the text ends at its first zero";
    // A text longer than one paste is cut just past it, for the paste to refuse.
    EXPECT_EQ(Paste(std::u16string(5000, u'7')), std::string(Clipboard_Paste_Max + 1, '7'));
    EXPECT_EQ(shell_.Calls().size(), 3u);
}

}  // namespace
