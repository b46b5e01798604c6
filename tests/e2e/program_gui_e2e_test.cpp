// GUI elements end to end: the main frame made as the application makes it (offscreen), the
// whole engine on its own threads against qvsim on 127.0.0.1. Buttons, fields, labels and
// tiles that the host sends reach the view's GUI layer, in the plain session and with the
// fields scrambled; with the GUI layer on they show in the view's image over the host screen,
// and a click on them reaches the server.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QDialog>
#include <QImage>
#include <QTest>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base_mfc/child_view.h"
#include "base_mfc/main_frame.h"
#include "basecode/colors.h"
#include "basecode/crc32.h"
#include "basecode/engine_state.h"
#include "basecode/logger.h"
#include "basecode/neighbours.h"
#include "basecode/screen_state.h"
#include "cipher_stand_ins.h"
#include "display/cdisplay.h"
#include "display/cguimanager.h"
#include "display/image_cache.h"
#include "engine/client_run.h"
#include "engine/client_thread.h"
#include "main_frame_start.h"
#include "network/packet_transport.h"
#include "network/service_dispatch.h"
#include "network/service_gui_decoders.h"
#include "platform/qt/dialog_runner.h"
#include "platform/ui_messages.h"
#include "sim_helpers.h"
#include "simulator.h"
#include "standins/loopback_ftp.h"
#include "standins/loopback_http.h"
#include "support/fault_bound.h"
#include "support/test_device_platform.h"
#include "support/test_home.h"

namespace {

int g_argc = 1;
char g_arg0[] = "program_gui_e2e_tests";
char* g_argv[] = {g_arg0, nullptr};

struct CipherCase {
    const char* name;
    int mode;  // 0 plain, 1 scrambled fields
};

void PrintTo(const CipherCase& c, std::ostream* out) {
    *out << c.name;
}

class ProgramGuiE2eTest : public QvTest, public ::testing::WithParamInterface<CipherCase> {
  protected:
    void SetUp() override {
        if (QCoreApplication::instance() == nullptr)
            app_ = std::make_unique<QApplication>(g_argc, g_argv);
        sim_ = std::make_unique<qvsim::Simulator>(Fast_Sim_Options(&lock_, &sim_log_));
        std::string error;
        ASSERT_TRUE(sim_->Open(&error)) << error;
        ASSERT_TRUE(sim_->Start(&error)) << error;
        App_Idle_Flag = true;
        ASSERT_EQ(cipher_stand_ins::Install(), 0);
    }

    void TearDown() override {
        if (HasFailure()) {
            Log_Flush();
            Print_Failure_Logs(home_.Read_File("quorvant.log"), lock_, sim_log_);
        }
        frame_.reset();
        Client_Run_Set_Observer(nullptr);
        if (sim_) sim_->Stop();
        sim_.reset();
        Service_Reset_Handlers();
    }

    void Start_Session(const std::string& more = "") {
        home_.Write_File("quorvant.ini", Sim_Settings(sim_->Port(),
                                                      "always_connect=1\r\n"
                                                      "button_background_color=0x102030\r\n" +
                                                          more));
        ASSERT_NO_FATAL_FAILURE(Start_Main_Frame(&frame_));
        ASSERT_TRUE(Wait([this] {
            return Client_Is_Connected() != 0 && Client_Get_State() == CLIENT_SESSION &&
                   sim_->Session_Running();
        }));
    }

    // Switches the session to the case's cipher mode (the key seeded by the clock service).
    void Use_Cipher(int mode) {
        if (mode == 0) return;
        Sim_Send(*sim_, cipher_stand_ins::Service_Session_Options,
                 "0000~000~" + std::to_string(mode) + "~0~0~");
        Sim_Send(*sim_, cipher_stand_ins::Service_Clock, "2024~01~02~03~04~05~");
        std::string error;
        ASSERT_TRUE(sim_->Set_Cipher(mode, true, 11045, cipher_stand_ins::Clock_Key_Length, &error))
            << error;
        const std::string after = Sim_Send(*sim_, 99, "switched~");
        ASSERT_TRUE(Wait([&] { return Sim_Answer_To(*sim_, after).has_value(); }));
    }

    // A token service: clear flag, tokens, a closing '~'; the tokens travel scrambled.
    void Send_Tokens(int number, const std::string& tokens) {
        qvsim::ServiceRequest request;
        request.number = number;
        request.fields = "1~" + tokens + "~";
        request.scrambled.push_back({2, request.fields.size() - 1});
        std::string error;
        ASSERT_TRUE(sim_->Send_Service(request, &error)) << error;
    }

    static bool Wait(const std::function<bool()>& done) {
        return QTest::qWaitFor(done, Fault_Bound_Ms);
    }

    CChildView& View() const { return *frame_->View(); }
    CDisplay& Display() const { return *View().Display(); }
    const GuiTables& Tables() const { return View().Gui()->Tables(); }

    // The records the server took that begin with head.
    std::vector<std::string> Records(const std::string& head) const {
        std::vector<std::string> out;
        for (const qvsim::ReceivedRecord& r : sim_->Records())
            if (r.plain.rfind(head, 0) == 0) out.push_back(r.plain);
        return out;
    }

    // The view pixel in the middle of a 1-based cell.
    QPoint Cell_Centre(int column, int row) const {
        const Point p = Display().Cell_To_Point(Point{column - 1, row - 1});
        return QPoint(p.x + Display().Cell_Width() / 2, p.y + Display().Cell_Height() / 2);
    }
    // A pixel just inside a cell's top-left corner: an item's background there, clear of its
    // border and its text.
    QRgb Pixel(int column, int row) const {
        const Point p = Display().Cell_To_Point(Point{column - 1, row - 1});
        return Display().Image().pixel(p.x + 2, p.y + 2);
    }
    // Pixels of that colour in a run of cells of a row.
    int Count(QRgb colour, int column, int row, int width) const {
        const QImage& image = Display().Image();
        const QPoint first = Cell_Centre(column, row);
        const int x0 = first.x() - Display().Cell_Width() / 2;
        const int y0 = first.y() - Display().Cell_Height() / 2;
        int n = 0;
        for (int y = y0; y < y0 + Display().Cell_Height(); ++y)
            for (int x = x0; x < x0 + width * Display().Cell_Width(); ++x)
                n += image.pixel(x, y) == colour ? 1 : 0;
        return n;
    }

    // Where a text stands on the host's page (0-based column and row).
    bool Find_Text(const std::u16string& text, Point* at) const {
        const ScreenPages& pages = Display().Pages();
        for (int row = 0; row < pages.Rows(); ++row) {
            std::u16string line;
            for (int column = 0; column < pages.Cols(); ++column)
                line.push_back(pages.Cell(0, row, column).character);
            const size_t found = line.find(text);
            if (found == std::u16string::npos) continue;
            *at = Point{static_cast<int>(found), row};
            return true;
        }
        return false;
    }

    // A one-colour picture in the test's image cache; its CRC-32 for the server's request.
    uint32_t Cache_Picture(const std::string& name, const QColor& colour) {
        QImage picture(16, 16, QImage::Format_RGB32);
        picture.fill(colour);
        const std::string path = home_.Path("imagecache/" + name);
        home_.Write_File("imagecache/" + name, "");
        EXPECT_TRUE(picture.save(QString::fromStdString(path), "PNG"));
        uint32_t crc = 0;
        EXPECT_EQ(Crc32_Quorvantel_CRC(path.c_str(), &crc), 0);
        return crc;
    }

    std::unique_ptr<QApplication> app_;
    std::unique_ptr<qvsim::Simulator> sim_;
    std::unique_ptr<CMainFrame> frame_;
    std::mutex lock_;  // qvsim's log
    std::string sim_log_;
    // The send window as the client thread's last pass found it (with the observer set).
    std::atomic<bool> window_full_{false};
};

TEST_P(ProgramGuiE2eTest, ElementsFromTheHostReachTheViewAsTheirRecords) {
    ASSERT_NO_FATAL_FAILURE(Start_Session());
    ASSERT_NO_FATAL_FAILURE(Use_Cipher(GetParam().mode));

    Send_Tokens(51, "0010201001[rgb FF0000,,0000FFL]Save~[save]|0011201001Quit~[quit]");
    Send_Tokens(52, "00304020005Order\xFE\x03No");
    Send_Tokens(59,
                "0010500801"
                "2000Totals~Sum:~|0010600801"
                "4000~~[sum]");
    Send_Tokens(61,
                "0020300402"
                "R000--"
                "FF0000"
                "00FF00"
                "0000FF"
                "~Pick~[pick]");
    ASSERT_TRUE(Wait([this] { return Gui_Slot_In_Use(Tables(), GUI_KIND_TILE, 0); }));

    const auto& buttons = Tables().buttons;
    EXPECT_STREQ(buttons[0].label, "Save");
    EXPECT_STREQ(buttons[0].action, "[save]");
    EXPECT_EQ(buttons[0].alignment, 'L');
    EXPECT_EQ(buttons[0].colors[0], Color_Swap_RB(0xFF0000));
    EXPECT_EQ(buttons[0].colors[2], Color_Swap_RB(0x0000FF));
    EXPECT_EQ(buttons[1].place.column, 1);
    EXPECT_EQ(buttons[1].place.row, 12);
    // The button colour the settings give, where the host leaves its slot empty.
    EXPECT_EQ(buttons[1].colors[0], Color_Swap_RB(0x102030));
    EXPECT_FALSE(Gui_Slot_In_Use(Tables(), GUI_KIND_BUTTON, 2));

    const auto& fields = Tables().fields;
    EXPECT_STREQ(fields[0].text, "Order   No");
    EXPECT_EQ(fields[0].width, 20);
    EXPECT_FALSE(Gui_Slot_In_Use(Tables(), GUI_KIND_FIELD, 1));

    const auto& labels = Tables().labels;
    EXPECT_STREQ(labels[0].label, "Sum:");
    EXPECT_STREQ(labels[1].group, "Totals") << "the group it remembered";
    EXPECT_STREQ(labels[1].label, "        ") << "blanks as wide as the label";
    EXPECT_STREQ(labels[1].action, "[sum]");

    const GuiTile& tile = Tables().tiles[0];
    EXPECT_STREQ(tile.text, "Pick");
    EXPECT_EQ(tile.colors[1], Color_Swap_RB(0x00FF00));
    EXPECT_EQ(tile.alignment, 'R');
    frame_->close();
    EXPECT_EQ(Client_Thread_Get_Id(), 0);
}

TEST_F(ProgramGuiE2eTest, ItemsShowOverTheHostScreenAndTheirActionsReachTheServer) {
    ASSERT_NO_FATAL_FAILURE(Start_Session("gui_telnet_mode=1\r\n"));
    const QRgb red = QColor(255, 0, 0).rgb();
    const QRgb green = QColor(0, 255, 0).rgb();
    const QRgb blue = QColor(0, 0, 255).rgb();
    const QRgb white = QColor(255, 255, 255).rgb();

    // A button shows its colour; its label is centred, so its first cell is all background.
    Send_Tokens(51, "0100500801[rgb FF0000,FFFFFF,000000]Save~[save]");
    ASSERT_TRUE(Wait([&] { return Pixel(10, 5) == red; }));
    EXPECT_GT(Count(white, 11, 5, 6), 0) << "its label";

    // A click on it: nothing on the press, its action on the release.
    QTest::mousePress(&View(), Qt::LeftButton, {}, Cell_Centre(11, 5));
    ASSERT_TRUE(Wait([&] { return View().Gui()->Pressed().column == 11; }));
    EXPECT_TRUE(Records("AH~06~[save]~").empty());
    QTest::mouseRelease(&View(), Qt::LeftButton, {}, Cell_Centre(11, 5));
    ASSERT_TRUE(Wait([&] { return Records("AH~06~[save]~").size() == 1; }));
    EXPECT_TRUE(Records("AG~").empty()) << "the button took the click";
    // Released off the button, the press still fires it.
    QTest::mousePress(&View(), Qt::LeftButton, {}, Cell_Centre(12, 5));
    ASSERT_TRUE(Wait([&] { return View().Gui()->Pressed().column == 12; }));
    QTest::mouseRelease(&View(), Qt::LeftButton, {}, Cell_Centre(40, 20));
    ASSERT_TRUE(Wait([&] { return Records("AH~06~[save]~").size() == 2; }));
    // Where no item lies, the click goes to the host with its cell.
    QTest::mouseClick(&View(), Qt::LeftButton, {}, Cell_Centre(40, 20));
    ASSERT_TRUE(Wait([&] { return !Records("AG~").empty(); }));
    EXPECT_EQ(Records("AG~")[0], "AG~14~28~");

    // A field with a state takes the cursor: its column plus the state less one.
    Send_Tokens(52, "00508010003Order");
    ASSERT_TRUE(Wait([&] {
        int column = -1;
        int row = -1;
        Display().Get_Cursor(&column, &row, false);
        return column == 6 && row == 7;
    }));

    // A label in its colour indexes (white on red) and a tile in its colours.
    Send_Tokens(59, "00103008012740~Sum:~");
    Send_Tokens(61, "0300600402R000--FF000000FF000000FF~Pick~[pick]");
    const QRgb dark_red = QColor(128, 0, 0).rgb();
    ASSERT_TRUE(Wait([&] { return Pixel(30, 6) == red; }));
    EXPECT_GT(Count(green, 30, 6, 4), 0) << "the tile's text";
    EXPECT_EQ(Pixel(8, 3), dark_red);
    EXPECT_GT(Count(white, 1, 3, 8), 0) << "the label's text";

    // Service 55 removes the button at row 5, column 10.
    Sim_Send(*sim_, 55, "00510~");
    ASSERT_TRUE(Wait([&] { return !Gui_Slot_In_Use(Tables(), GUI_KIND_BUTTON, 0); }));
    ASSERT_TRUE(Wait([&] { return Pixel(10, 5) != red; }));

    // A picture from the cache as an item: three cells wide, four rows high at 20, 10.
    char fields[64];
    std::snprintf(fields, sizeof(fields), "020~10~003~04~0~%08X~[act]~imagecache/pic.png~",
                  Cache_Picture("pic.png", QColor(0, 0, 255)));
    Sim_Send(*sim_, 58, fields);
    ASSERT_TRUE(Wait([&] { return Pixel(21, 12) == blue; }));

    // The background picture lies under the whole screen, the cells transparent over it.
    std::snprintf(fields, sizeof(fields), "1~002~3~%08X~imagecache/back.png~",
                  Cache_Picture("back.png", QColor(0, 255, 0)));
    Sim_Send(*sim_, 57, fields);
    ASSERT_TRUE(Wait([&] { return View().Gui()->Background_Shown(); }));
    ASSERT_TRUE(Wait([&] { return Pixel(Display().Cols() - 1, Display().Rows() - 1) == green; }));
    const QImage& image = Display().Image();
    EXPECT_EQ(image.pixel(0, 0), green);
    EXPECT_EQ(image.pixel(image.width() - 1, image.height() - 1), green);
    EXPECT_EQ(Pixel(21, 12), blue) << "items over the picture";
    frame_->close();
    EXPECT_EQ(Client_Thread_Get_Id(), 0);
}

// The view's paints, counted.
class PaintCounter final : public QObject {
  public:
    int paints = 0;

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

TEST_F(ProgramGuiE2eTest, ABackgroundColourIsPaintedOnceAndTheViewThenRests) {
    ASSERT_NO_FATAL_FAILURE(Start_Session("gui_telnet_mode=1\r\n"));
    Sim_Send(*sim_, 57, "1~002~3~00000000~[rgb 00FF00]~");
    const QRgb green = QColor(0, 255, 0).rgb();
    ASSERT_TRUE(Wait([&] { return Pixel(Display().Cols() - 1, Display().Rows() - 1) == green; }));
    // Nothing changes on the screen: a few paints at most, never one after another without end
    // (that ran at well over a thousand a second).
    PaintCounter counter;
    View().installEventFilter(&counter);
    QTest::qWait(1000);
    View().removeEventFilter(&counter);
    EXPECT_LT(counter.paints, 50);
    // What changes still shows: text the host writes over the colour.
    Sim_Send(*sim_, 14, "02~03~0005~Over~");
    Point at{-1, -1};
    ASSERT_TRUE(Wait([&] { return Find_Text(u"Over", &at); }));
    const QRgb white = QColor(255, 255, 255).rgb();
    EXPECT_TRUE(Wait([&] { return Count(white, at.x + 1, at.y + 1, 4) > 0; }));
    frame_->close();
}

TEST_F(ProgramGuiE2eTest, TheServersScreenColoursPaintTheHostScreenUntilTheSessionEnds) {
    ASSERT_NO_FATAL_FAILURE(Start_Session());
    Sim_Send(*sim_, 14, "02~03~0006~Plain~");
    // The layout request's flag and colours: yellow on navy.
    Sim_Send(*sim_, 50, "1~0~FFFF00~000080~");
    Sim_Send(*sim_, 14, "03~03~0007~Server~");
    Point plain{-1, -1};
    Point server{-1, -1};
    ASSERT_TRUE(Wait([&] { return Find_Text(u"Plain", &plain) && Find_Text(u"Server", &server); }));
    const ScreenPages& pages = Display().Pages();
    EXPECT_EQ(pages.Cell(0, server.y, server.x).foreground, Color_Swap_RB(0xFFFF00));
    EXPECT_EQ(pages.Cell(0, server.y, server.x).background, Color_Swap_RB(0x000080));
    EXPECT_EQ(pages.Cell(0, plain.y, plain.x).background, pages.Default_Background())
        << "what was written before the request keeps its colours";
    const QRgb navy = QColor(0, 0, 0x80).rgb();
    const QRgb yellow = QColor(0xFF, 0xFF, 0).rgb();
    EXPECT_TRUE(Wait([&] {
        return Pixel(server.x + 1, server.y + 1) == navy &&
               Count(yellow, server.x + 1, server.y + 1, 6) > 0;
    }));
    EXPECT_TRUE(Wait([&] { return Pixel(plain.x + 1, plain.y + 1) != navy; }));

    // The server disconnects the client: the colours end with the session.
    Sim_Send(*sim_, 25, "7~");
    ASSERT_TRUE(Wait([] { return Client_Is_Connected() == 0; }));
    EXPECT_FALSE(Screen_Server_Colours().enabled);
    frame_->close();
    EXPECT_EQ(Client_Thread_Get_Id(), 0);
}

TEST_F(ProgramGuiE2eTest, TheBatteryLevelShowsInTheCornerOfTheLastRow) {
    TestDevicePlatform device;  // kept until the frame's close has ended the client thread
    device.battery_level = [] { return 42; };
    ASSERT_NO_FATAL_FAILURE(Start_Session("battery_display=1\r\n"));
    // The last row's text from column, count cells long.
    const auto last_row = [this](int column, int count) {
        const ScreenPages& pages = Display().Pages();
        std::u16string text;
        for (int c = column; c < column + count; ++c)
            text.push_back(pages.Cell(0, pages.Rows() - 1, c).character);
        return text;
    };
    // A loaded machine may fit the window to the connected screen after the session came up,
    // which can change the rows: the host writes again to the last row as it then stands.
    int written = -1;
    const auto shown = [&] {
        const int last = Display().Rows() - 1;
        if (last != written) {
            char fields[32];
            std::snprintf(fields, sizeof(fields), "%02d~00~0005~Last~", last);
            Sim_Send(*sim_, 14, fields);
            written = last;
        }
        return last_row(0, 4) == u"Last" && last_row(Display().Cols() - 4, 4) == u" 42%";
    };
    EXPECT_TRUE(Wait(shown)) << Display().Rows() << " rows, the last write to row " << written;
    frame_->close();
    EXPECT_EQ(Client_Thread_Get_Id(), 0);
}

TEST_F(ProgramGuiE2eTest, AMouseActionSendsItsCellCharactersAsTheyStand) {
    ASSERT_NO_FATAL_FAILURE(Start_Session("gui_telnet_mode=1\r\n"));
    Send_Tokens(51, "0100500601Go~[mouse 0A,1F]");
    ASSERT_TRUE(Wait([&] { return Gui_Slot_In_Use(Tables(), GUI_KIND_BUTTON, 0); }));
    QTest::mouseClick(&View(), Qt::LeftButton, {}, Cell_Centre(11, 5));
    // The row's characters (11 and 12 of the action), then the column's (8 and 9).
    ASSERT_TRUE(Wait([&] { return !Records("AG~").empty(); }));
    EXPECT_EQ(Records("AG~"), std::vector<std::string>{"AG~1F~0A~"});
    frame_->close();
}

// The radio goes while the user works: keys fill the send window, then a tap on a button and
// a key wait for room. When the link is back, the button's action reaches the host in the
// tap's place, before the key typed after it.
TEST_F(ProgramGuiE2eTest, AButtonsActionKeepsTheTapsPlaceAmongInputHeldByAStall) {
    Client_Run_Set_Observer([this](int) { window_full_ = !Net_Tx_Has_Room(); });
    // The out-of-sync screen, two sync time-outs into the stall, would take the tap; the sync
    // probe after one brings the link back if the full window's question to the host was
    // lost in the stall.
    ASSERT_NO_FATAL_FAILURE(Start_Session("gui_telnet_mode=1\r\nsync_timeout=15\r\n"));
    Send_Tokens(51, "0100500601Go~[go]");
    ASSERT_TRUE(Wait([&] { return Gui_Slot_In_Use(Tables(), GUI_KIND_BUTTON, 0); }));
    const size_t before = sim_->Records().size();
    sim_->Set_Link_Down(true);
    constexpr int Filling_Keys = 40;
    QTest::keyClicks(&View(), QString(Filling_Keys, QChar('a')));
    ASSERT_TRUE(Wait([&] { return window_full_.load(); }));
    QTest::mouseClick(&View(), Qt::LeftButton, {}, Cell_Centre(11, 5));
    QTest::keyClicks(&View(), QStringLiteral("y"));
    sim_->Set_Link_Down(false);
    ASSERT_TRUE(Wait([&] { return !Records("AC~59").empty(); }));

    // The user's input: the keys by their key code; the program's renegotiation after the
    // layer came on may come late, anywhere among them.
    std::vector<std::string> input;
    const std::vector<qvsim::ReceivedRecord> all = sim_->Records();
    for (size_t i = before; i < all.size(); ++i) {
        const std::string& r = all[i].plain;
        if (r == "AH~13~[renegotiate]~") continue;
        input.push_back(r.rfind("AC~", 0) == 0 ? r.substr(0, 5) : r);
    }
    std::vector<std::string> expected(Filling_Keys, "AC~41");
    expected.emplace_back("AH~04~[go]~");
    expected.emplace_back("AC~59");
    EXPECT_EQ(input, expected);
    frame_->close();
}

TEST_F(ProgramGuiE2eTest, ATileOverALabelTakesTheClick) {
    ASSERT_NO_FATAL_FAILURE(Start_Session("gui_telnet_mode=1\r\n"));
    Send_Tokens(59, "00112008012000G~Sum:~[sum]");
    Send_Tokens(61, "0021200401R000--FF000000FF000000FF~Pick~[pick]");
    ASSERT_TRUE(Wait([&] { return Gui_Slot_In_Use(Tables(), GUI_KIND_TILE, 0); }));
    QTest::mouseClick(&View(), Qt::LeftButton, {}, Cell_Centre(3, 12));
    ASSERT_TRUE(Wait([&] { return !Records("AH~06~[pick]~").empty(); }));
    EXPECT_TRUE(Records("AH~05~[sum]~").empty());
    // Beside the tile the label still takes it.
    QTest::mouseClick(&View(), Qt::LeftButton, {}, Cell_Centre(8, 12));
    ASSERT_TRUE(Wait([&] { return !Records("AH~05~[sum]~").empty(); }));
    EXPECT_EQ(Records("AH~06~[pick]~").size(), 1u);
    frame_->close();
}

TEST_F(ProgramGuiE2eTest, TheFocusFrameLeavesTheFieldTheFocusMovesFrom) {
    ASSERT_NO_FATAL_FAILURE(Start_Session("gui_telnet_mode=1\r\nfield_text_color=0xFF0000\r\n"));
    const QRgb red = QColor(255, 0, 0).rgb();
    // The frame's inner line: one pixel below a field's top edge, in its (red) text colour.
    const auto framed = [&](int column, int row) {
        const Point p = Display().Cell_To_Point(Point{column - 1, row - 1});
        const QImage& image = Display().Image();
        int n = 0;
        for (int x = p.x + 2; x < p.x + 10 * Display().Cell_Width() - 2; ++x)
            n += image.pixel(x, p.y + 1) == red ? 1 : 0;
        return n > 5 * Display().Cell_Width();
    };
    // Two fields of blanks; the first has the cursor.
    Send_Tokens(52, "00508010003   |00510010000   ");
    ASSERT_TRUE(Wait([&] { return framed(5, 8); }));
    EXPECT_FALSE(framed(5, 10));
    Sim_Send(*sim_, 53, "00510001   ~");
    ASSERT_TRUE(Wait([&] { return framed(5, 10); }));
    EXPECT_FALSE(framed(5, 8)) << "the old frame is gone";
    frame_->close();
}

TEST_F(ProgramGuiE2eTest, APictureOverAQuestionBoxThenADisconnectClosesBoth) {
    ASSERT_NO_FATAL_FAILURE(Start_Session("gui_telnet_mode=1\r\n"));
    char fields[96];
    std::snprintf(fields, sizeof(fields), "000~00~000~00~0~%08X~Pallet~imagecache/pic.png~",
                  Cache_Picture("pic.png", QColor(0, 0, 255)));
    const std::string picture = fields;
    ScriptedDialogRunner runner;
    runner.deadline_ms = Fault_Bound_Ms;
    // The question box stays open; over it the picture opens, and the session ends under both.
    runner.scripts[QStringLiteral("Ship")].push_back(
        [&](QDialog&) { Sim_Send(*sim_, 58, picture); });
    runner.scripts[QStringLiteral("Pallet")].push_back([](QDialog&) { Client_Disconnect(0); });
    Set_Dialog_Runner(&runner);
    Sim_Send(*sim_, 56, "Ship|Ship now?|Yes|[ship]|No|[pf3]~");
    const bool ended =
        Wait([&] { return runner.dialogs_run.size() == 2 && Client_Is_Connected() == 0; });
    Set_Dialog_Runner(nullptr);
    ASSERT_TRUE(ended);
    EXPECT_EQ(runner.dialogs_run, (std::vector<QString>{"Ship", "Pallet"}));
    EXPECT_TRUE(runner.dialogs_timed_out.empty()) << "left open after the disconnect";
    EXPECT_TRUE(Records("AH~06~[ship]~").empty()) << "a box the disconnect closed answers nothing";
    frame_->close();
}

TEST_F(ProgramGuiE2eTest, PicturesShownAreRecordedAsUsedInTheImageCache) {
    ASSERT_NO_FATAL_FAILURE(Start_Session("gui_telnet_mode=1\r\n"));
    const auto listed = [](const std::string& path) {
        char index[1024];
        if (image_cache_index_path(index, sizeof(index)) == 0) return false;
        std::FILE* f = std::fopen(index, "rb");
        if (f == nullptr) return false;
        const bool holds = image_cache_index_holds(f, path.c_str());
        std::fclose(f);
        return holds;
    };
    char fields[96];
    std::snprintf(fields, sizeof(fields), "1~002~3~%08X~imagecache/back.png~",
                  Cache_Picture("back.png", QColor(0, 255, 0)));
    Sim_Send(*sim_, 57, fields);
    ASSERT_TRUE(Wait([&] { return View().Gui()->Background_Shown(); }));
    EXPECT_TRUE(listed(home_.Path("imagecache/back.png")));

    ScriptedDialogRunner runner;
    runner.dialog_answers = {QDialog::Rejected};
    Set_Dialog_Runner(&runner);
    std::snprintf(fields, sizeof(fields), "000~00~000~00~0~%08X~Pallet~imagecache/pic.png~",
                  Cache_Picture("pic.png", QColor(0, 0, 255)));
    Sim_Send(*sim_, 58, fields);
    const bool shown = Wait([&] { return runner.dialogs_run.size() == 1; });
    Set_Dialog_Runner(nullptr);
    ASSERT_TRUE(shown);
    EXPECT_TRUE(listed(home_.Path("imagecache/pic.png")));
    frame_->close();
}

TEST_F(ProgramGuiE2eTest, ALayoutModeTakenShowsTheStatusBarBelowTheScreen) {
    ASSERT_NO_FATAL_FAILURE(Start_Session("gui_telnet_mode=1\r\n"));
    Sim_Send(*sim_, 50, "1~2~000000~000000~");
    ASSERT_TRUE(Wait([] { return Service_Gui_Layout_Mode() == 2; }));
    Sim_Send(*sim_, 54, "1011#05123071234~");
    // White text on black, left-aligned on the row below the last one.
    const QRgb white = QColor(255, 255, 255).rgb();
    // The frame may still be settling its layout on a loaded machine: the rows, the cells and
    // the view's size change meanwhile, so the row is taken from the layout each time, and the
    // picture counts once it is whole.
    const auto row = [this] { return Display().Rows() + 1; };
    ASSERT_TRUE(Wait([&] {
        return Display().Cell_To_Point(Point{0, row() - 1}).y < Display().Image().height();
    })) << "the view has room for part of the row";
    EXPECT_TRUE(Wait([&] {
        return Count(white, 1, row(), 20) > 0 && Count(white, 60, row(), 10) == 0;
    })) << Count(white, 1, row(), 20)
        << " white pixels at the left, " << Count(white, 60, row(), 10) << " right of the text";
    frame_->close();
    EXPECT_FALSE(Frame_Layout_Flags.Both_On()) << "the closed frame takes its flags along";
}

// Pictures from the network: the engine fetches them from our loopback HTTP and FTP servers
// into the image cache and the view shows them; the server is not answered.
// The picture services carry no scrambled fields: one plain session.
class ProgramPictureE2eTest : public ProgramGuiE2eTest {
  protected:
    static std::string Png(const QColor& colour) {
        QImage picture(16, 16, QImage::Format_RGB32);
        picture.fill(colour);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        EXPECT_TRUE(picture.save(&buffer, "PNG"));
        return bytes.toStdString();
    }
};

TEST_F(ProgramPictureE2eTest, NetworkPicturesAreFetchedIntoTheCacheAndShow) {
    ASSERT_NO_FATAL_FAILURE(Start_Session("gui_telnet_mode=1\r\n"));
    const std::string blue = Png(QColor(0, 0, 255));
    const std::string green = Png(QColor(0, 255, 0));
    LoopbackHttpServer http;
    http.Serve("/logo.png", {200, blue});
    LoopbackFtpServer ftp("picuser", "Pw-s3cret");
    ftp.Put("/bg/back.png", green);

    const std::string image =
        Sim_Send(*sim_, 58, "002~03~003~04~5~00000000~[act]~" + http.Url("/logo.png") + "~");
    const std::string source = Sim_Send(
        *sim_, 57, "1~002~3~00000000~ftp://picuser:Pw-s3cret@" + ftp.Host() + "/bg/back.png~");
    const std::string after = Sim_Send(*sim_, 99, "pictures~");
    ASSERT_TRUE(Wait([&] { return Sim_Answer_To(*sim_, after).has_value(); }));
    EXPECT_FALSE(Sim_Answer_To(*sim_, image).has_value());
    EXPECT_FALSE(Sim_Answer_To(*sim_, source).has_value());

    const std::string http_file =
        "imagecache/http127.0.0.1" + std::to_string(http.Port()) + "logo.png";
    const std::string ftp_file =
        "imagecache/ftp127.0.0.1" + std::to_string(ftp.Port()) + "bgback.png";
    EXPECT_EQ(home_.Read_File(http_file), blue);
    EXPECT_EQ(home_.Read_File(ftp_file), green);
    // The picture item over cells 2..4 of rows 3..6, the background under the rest.
    ASSERT_TRUE(Wait([&] { return Gui_Slot_In_Use(Tables(), GUI_KIND_IMAGE, 0); }));
    EXPECT_EQ(std::string(Tables().images[0].path), home_.Path(http_file));
    ASSERT_TRUE(Wait([&] { return View().Gui()->Background_Shown(); }));
    const QRgb blue_pixel = QColor(0, 0, 255).rgb();
    const QRgb green_pixel = QColor(0, 255, 0).rgb();
    ASSERT_TRUE(Wait([&] { return Pixel(3, 5) == blue_pixel; }));
    ASSERT_TRUE(
        Wait([&] { return Pixel(Display().Cols() - 1, Display().Rows() - 1) == green_pixel; }));
    EXPECT_EQ(home_.Read_File("quorvant.log").find("Pw-s3cret"), std::string::npos);
    frame_->close();
    EXPECT_EQ(Client_Thread_Get_Id(), 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, ProgramGuiE2eTest,
                         ::testing::Values(CipherCase{"Plain", 0}, CipherCase{"Scramble", 1}),
                         [](const ::testing::TestParamInfo<CipherCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
