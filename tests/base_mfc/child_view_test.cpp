// The view's screen pump, its window procedure, scrolling and what it shows.
#include "base_mfc/child_view.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QScrollBar>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "base_mfc/view_fixture.h"
#include "basecode/engine_state.h"
#include "basecode/screen_state.h"
#include "display/cguimanager.h"
#include "display/screen_fit.h"
#include "platform/qt/dialog_runner.h"
#include "platform/ui_messages.h"

namespace {

constexpr COLORREF White = 0xFFFFFF;
constexpr COLORREF Black = 0x000000;
// A QRgb has its bytes as alpha, red, green, blue, while a COLORREF has red in the lowest byte.
// White and Black above read the same either way, but other colours have to go through Rgb().
constexpr QRgb Offline_Grey = 0xFF5A5A5A;

// Reads the cells of the page model, not the painted image, so it needs no repaint before it.
std::u16string Row_Text(CDisplay& d, int page, int row, int column, int count) {
    std::u16string out;
    for (int c = column; c < column + count; ++c)
        out.push_back(d.Pages().Cell(page, row, c).character);
    return out;
}

DisplayMsg Text(uint32_t row, uint32_t column, const std::string& text, uint32_t attribute = 7,
                uint32_t type = TEXT_TYPE_MOVE) {
    return Display_Msg_Text(row, column, static_cast<uint32_t>(text.size()), text.data(), attribute,
                            type, 0);
}

// Takes the channels one by one because the two formats hold red and blue in opposite places;
// comparing them raw would swap those two.
QRgb Rgb(COLORREF c) {
    return qRgb(Rgb_Red(c), Rgb_Green(c), Rgb_Blue(c));
}

class PumpTest : public ViewTest {};

// Every type of the table, in one session: each is applied to the screen or answered.
TEST_F(PumpTest, EachMessageTypeReachesTheScreen) {
    CDisplay& d = Display();
    Client_Set_Connected(true);
    struct Step {
        const char* what;
        DisplayMsg msg;
        std::function<void(const DisplayAnswer&)> check;
    };
    const DisplayRect box{2, 3, 20, 8};
    // Two bytes for each character, high byte first: 0x00 'W' is U+0057 and 0x04 0x10 is U+0410.
    // The text therefore fills two cells, not four.
    const char wide[] = {0x00, 'W', 0x04, 0x10};
    // The steps share one session and lean on each other, so their order matters. The cursor read
    // back is the one set just before, and the scroll moves HELLO from row 2 to row 1 and the wide
    // text from row 3 to row 2. Page 0 is selected again before the box is drawn, and the last
    // step finds HELLO gone from row 1.
    const Step steps[] = {
        {"connected", Display_Msg_Connected(true),
         [&](const DisplayAnswer&) {
             EXPECT_TRUE(d.Connected());
             EXPECT_EQ(frame_.connections, std::vector<bool>{true});
         }},
        {"text", Text(2, 1, "HELLO"),
         [&](const DisplayAnswer&) {
             EXPECT_EQ(Row_Text(d, 0, 2, 1, 5), u"HELLO");
             // Five characters written from column 1 leave the cursor at 1 + 5 = 6.
             int column = 0;
             int row = 0;
             d.Get_Cursor(&column, &row, false);
             EXPECT_EQ(column, 6) << "a moving text type puts the cursor behind it";
         }},
        {"wide text", Display_Msg_Text(3, 0, sizeof(wide), wide, 7, TEXT_TYPE_WIDE_STAY, 0),
         [&](const DisplayAnswer&) { EXPECT_EQ(Row_Text(d, 0, 3, 0, 2), u"W\u0410"); }},
        {"set cursor", Display_Msg_Set_Cursor(5, 4, 0, 0),
         [&](const DisplayAnswer&) {
             int column = 0;
             int row = 0;
             d.Get_Cursor(&column, &row, false);
             EXPECT_EQ(column, 5);
             EXPECT_EQ(row, 4);
         }},
        {"get cursor", Display_Msg_Get_Cursor(),
         [&](const DisplayAnswer& a) {
             EXPECT_TRUE(a.valid);
             EXPECT_EQ(a.column, 5);
             EXPECT_EQ(a.row, 4);
         }},
        {"scroll region", Display_Msg_Scroll_Region(1, 0, 3, 79, 1, 7),
         [&](const DisplayAnswer&) {
             EXPECT_EQ(Row_Text(d, 0, 1, 1, 5), u"HELLO") << "row 2 moved up";
             EXPECT_EQ(Row_Text(d, 0, 2, 0, 1), u"W");
         }},
        {"caret on", Display_Msg_Caret(true),
         [&](const DisplayAnswer&) { EXPECT_TRUE(d.Caret_Shown()) << "made at the connect"; }},
        {"caret off", Display_Msg_Caret(false),
         [&](const DisplayAnswer&) { EXPECT_FALSE(d.Caret_Shown()); }},
        {"select page", Display_Msg_Select_Page(3),
         [&](const DisplayAnswer&) {
             int page = -1;
             d.Get_Active_Page(&page);
             EXPECT_EQ(page, 3);
             EXPECT_TRUE(frame_.page_notices.empty()) << "no key bars, no page notice";
         }},
        {"get page", Display_Msg_Get_Page(),
         [&](const DisplayAnswer& a) {
             EXPECT_TRUE(a.valid);
             EXPECT_EQ(a.page, 3);
         }},
        {"host page", Display_Msg_Select_Page(0), [](const DisplayAnswer&) {}},
        {"box", Display_Msg_Draw_Box("TITLE", box),
         [&](const DisplayAnswer&) {
             EXPECT_TRUE(d.Pages().Box().shown);
             EXPECT_EQ(d.Pages().Box().title, "TITLE");
         }},
        {"erase box", Display_Msg_Erase_Box(box),
         [&](const DisplayAnswer&) { EXPECT_FALSE(d.Pages().Box().shown); }},
        {"scroll bars", Display_Msg_Scroll_Bar(SCROLL_BAR_BOTH, SCROLL_BAR_SHOW),
         [&](const DisplayAnswer&) {
             EXPECT_FALSE(d.Scroll_Bar(SCROLL_BAR_VERT)->isVisibleTo(view_.get()))
                 << "no bar is set up";
         }},
        {"screen changed", Display_Msg_Make(DISPLAY_MSG_SCREEN_CHANGED),
         [](const DisplayAnswer&) {}},
        {"character changed", Display_Msg_Char_Changed('A', 1, 1), [](const DisplayAnswer&) {}},
        {"GUI redraw", Display_Msg_Make(DISPLAY_MSG_GUI_REDRAW_ON), [](const DisplayAnswer&) {}},
        {"GUI redraw off", Display_Msg_Make(DISPLAY_MSG_GUI_REDRAW_OFF),
         [](const DisplayAnswer&) {}},
        {"clear page", Display_Msg_Clear_Page(0),
         [&](const DisplayAnswer&) {
             EXPECT_EQ(Row_Text(d, 0, 1, 1, 5), u"     ");
             // Starting from -1 gives a sum of -2 if the call fills in nothing, so a sum of 0
             // cannot come from untouched values.
             int column = -1;
             int row = -1;
             d.Get_Cursor(&column, &row, false);
             EXPECT_EQ(column + row, 0);
         }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // A new answer for each step, so that a valid flag or a position from an earlier query
        // cannot satisfy a later check.
        DisplayAnswer answer;
        EXPECT_EQ(Send(step.msg, &answer), 0);
        step.check(answer);
        EXPECT_EQ(Mbx_Get_Count(Win_Get_Display_Mbx()), 0) << "every message is taken";
    }

    // A key waiting at the disconnect is dropped with the session.
    KeyRecord key{};
    // Queued while still connected. Keys() further down must come back empty, which shows that
    // input typed for the old session is not passed to the next one.
    key.vkey = 'A';
    key.character = 'a';
    ASSERT_EQ(Win_Send_Key(key), 0);
    Client_Set_Connected(false);
    EXPECT_EQ(Send(Display_Msg_Connected(false)), 0);
    Deliver_Posts();
    EXPECT_FALSE(d.Connected());
    EXPECT_EQ(frame_.connections, (std::vector<bool>{true, false}));
    EXPECT_TRUE(Keys().empty());
    EXPECT_EQ(std::count(frame_messages_.begin(), frame_messages_.end(), UWM_REPOST_WND_POS), 1);
    // The message itself is still taken and answers 0 after the disconnect; it only has no caret
    // left to show.
    EXPECT_EQ(Send(Display_Msg_Caret(true)), 0);
    EXPECT_FALSE(d.Caret_Shown()) << "the caret went with the session";
}

TEST_F(PumpTest, EmptyMailboxAnswers606AndOtherMessagesAreTakenAndDropped) {
    // An empty mailbox gives 606, which sets it apart from the 0 that a message taken and dropped
    // gives below.
    EXPECT_EQ(view_->Pump_Display_Message(), 606);
    EXPECT_TRUE(Logged("Mbx_Get_Msg() - size==0")) << Log();

    Mailbox* mbx = Win_Get_Display_Mbx();
    const DisplayMsg thirteen = Display_Msg_Make(13);
    DisplayMsg unknown = Display_Msg_Make(99);
    unknown.value = 1;
    // Its eight bytes would read as a connect with value 1 if the length were not checked. The
    // checks after the loop, that nothing connected and the frame heard of no connection, would
    // catch that.
    const uint32_t stray[2] = {DISPLAY_MSG_CONNECTED, 1};  // too short to be a message
    for (const auto& [bytes, length] : {std::pair<const void*, int>{&thirteen, sizeof(thirteen)},
                                        {&unknown, sizeof(unknown)},
                                        {stray, sizeof(stray)}}) {
        ASSERT_EQ(Mbx_Send_Msg(mbx, bytes, length, 0), 0);
        EXPECT_EQ(view_->Pump_Display_Message(), 0);
        // Each odd message has to leave the mailbox, or it would stay at the head and hold up
        // those behind it.
        EXPECT_EQ(Mbx_Get_Count(mbx), 0);
    }
    EXPECT_FALSE(Display().Connected());
    EXPECT_TRUE(frame_.connections.empty());
}

// Connecting clears the host screen, which sends the cursor home from inside the pump: the
// nested send is pumped at once, whether the first came from the client thread or not.
TEST_F(PumpTest, PumpIsReentrant) {
    Client_Set_Connected(true);
    // -1 means that the client's send has not come back yet. It is atomic because the client
    // thread writes it while this thread polls it.
    std::atomic<int> result{-1};
    std::thread client([&] { result = Send(Display_Msg_Connected(true)); });
    // This thread must go on processing events while the client waits, because the view's pump
    // runs here; joining first would leave the send unanswered.
    while (result.load() == -1)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    client.join();
    EXPECT_EQ(result.load(), 0);
    // One pump for the connect and one, nested inside it, for the cursor message that clearing the
    // screen sends.
    EXPECT_EQ(pumps_, 2);
    EXPECT_EQ(max_depth_, 2);
    EXPECT_TRUE(Display().Connected());

    ASSERT_EQ(Send(Display_Msg_Set_Cursor(7, 3, 0, 0)), 0);
    EXPECT_EQ(Send(Display_Msg_Clear_Page(0)), 0);
    // Two pumps so far, one for the set cursor and two for the clear page with its nested cursor
    // message: 2 + 1 + 2 = 5. The depth stays at 2 because these two sends follow each other.
    EXPECT_EQ(pumps_, 5);
    EXPECT_EQ(max_depth_, 2);
    DisplayAnswer answer;
    ASSERT_EQ(Send(Display_Msg_Get_Cursor(), &answer), 0);
    EXPECT_EQ(answer.column + answer.row, 0);
    EXPECT_EQ(Mbx_Get_Count(Win_Get_Display_Mbx()), 0);
}

// The frame's set-up offline, then a session: what a grab of the view shows.
TEST_F(PumpTest, GrabbedViewShowsTheOfflineScreenThenTextInItsColours) {
    view_->Prepare_Screen();
    Display().Init_Client_Area(true, true);
    view_->Size_Screen(true);
    view_->Finish_Screen_Setup();
    QImage offline = view_->grab().toImage();
    // A point low at the left edge, used as a sample of bare background.
    EXPECT_EQ(offline.pixel(2, 550), Offline_Grey);
    const QLabel* version = Display().Label(1101);
    ASSERT_NE(version, nullptr);
    EXPECT_TRUE(version->isVisibleTo(view_.get()));
    // Counts the pixels in the label's rectangle that differ from the background. Any positive
    // count will do, so the test does not depend on the font.
    int ink = 0;
    for (int y = version->y(); y < version->y() + version->height(); ++y)
        for (int x = version->x(); x < version->x() + version->width(); ++x)
            ink += offline.pixel(x, y) != Offline_Grey ? 1 : 0;
    EXPECT_GT(ink, 0) << "the version label's text";

    Client_Set_Connected(true);
    ASSERT_EQ(Send(Display_Msg_Connected(true)), 0);
    // The frame lays the screen out again for the session.
    Display().Init_Client_Area(false, true);
    // The blanks around the X matter: column 2 is an empty cell showing only background, and the X
    // itself stands in column 3. In the second line, attribute 0x70 has the two colour halves of 7
    // exchanged.
    ASSERT_EQ(Send(Text(1, 2, " X ", 7)), 0);
    ASSERT_EQ(Send(Text(2, 2, " X ", 0x70)), 0);
    const QImage image = view_->grab().toImage();
    const int cw = Display().Cell_Width();
    const int ch = Display().Cell_Height();
    // Takes the bottom right pixel of a cell, which in a blank cell is the background colour of
    // its attribute.
    const auto corner = [&](int column, int row) {
        const Point p = Display().Cell_To_Point(Point{column, row});
        return image.pixel(p.x + cw - 1, p.y + ch - 1);
    };
    EXPECT_EQ(corner(2, 1), Rgb(Black)) << "white on black";
    EXPECT_EQ(corner(2, 2), Rgb(White)) << "reverse: black on white";
    int white = 0;
    const Point x = Display().Cell_To_Point(Point{3, 1});
    for (int y = x.y; y < x.y + ch; ++y)
        for (int px = x.x; px < x.x + cw; ++px)
            white += image.pixel(px, y) == Rgb(White) ? 1 : 0;
    EXPECT_GT(white, 0) << "the X in white";
    EXPECT_FALSE(version->isVisibleTo(view_.get())) << "no labels over a session";
}

TEST_F(PumpTest, ViewMessagesGoToTheDefaultWhileDisconnected) {
    // No item is found where there is no GUI layer.
    EXPECT_EQ(Send_To_View(UWM_GUI_FIND_ELEMENT, 1, 1), -1);
    EXPECT_EQ(Send_To_View(UWM_GUI_CLEAR), 0);
    // 0x201 is WM_LBUTTONDOWN, followed by the pixel 40, 20 and the cell at column 7, row 2. The
    // same payload is sent before and after the connect: the first send answers 0, the second the
    // column 7.
    PayloadOf<MouseRecord> click(MouseRecord{0x201, 40, 20, 7, 2});
    EXPECT_EQ(Send_To_View(UWM_VIEW_SCROLL_INFO, 0, 0, &click), 0);
    EXPECT_EQ(click.value.column, 7) << "untouched while disconnected";
    Client_Set_Connected(true);
    EXPECT_EQ(Send_To_View(UWM_GUI_FIND_ELEMENT, 1, 1), -1);
    EXPECT_EQ(Send_To_View(UWM_VIEW_SCROLL_INFO, 0, 0, &click), 7)
        << "fixed pitch keeps the column";
    // Where no GUI item lies, a click goes on to the host once, on its button-up.
    PayloadOf<GuiHitTest> hit(GuiHitTest{click.value});
    EXPECT_EQ(Send_To_View(UWM_GUI_HIT_TEST, 0, 0, &hit), GUI_HIT_TAKEN);
    // 0x202 is WM_LBUTTONUP. Only the message changes, so the two answers differ by button state
    // alone: the press is held back and the release sends the click.
    hit.value.click.message = 0x202;
    EXPECT_EQ(Send_To_View(UWM_GUI_HIT_TEST, 0, 0, &hit), GUI_HIT_SEND_CLICK);
}

TEST_F(PumpTest, TheGuiLayerTakesItemsWhileConnectedAndPaintsThemIntoTheImage) {
    GuiButton button;
    button.place = GuiPlace{4, 3, 6, 1};
    std::snprintf(button.label, sizeof(button.label), "%s", "Save");
    std::snprintf(button.action, sizeof(button.action), "%s", "[save]");
    // COLORREF order, with red in the lowest byte, hence QColor(255, 0, 0) in the pixel check
    // below.
    button.colors[0] = 0x0000FF;  // red
    button.colors[1] = 0xFFFFFF;
    PayloadOf<GuiButton> sent(button);
    // The view takes no GUI message while disconnected.
    EXPECT_EQ(Send_To_View(UWM_GUI_NEW_BUTTON, 0, 0, &sent), 0);
    ASSERT_NE(view_->Gui(), nullptr);
    EXPECT_FALSE(Gui_Slot_In_Use(view_->Gui()->Tables(), GUI_KIND_BUTTON, 0));

    Client_Set_Connected(true);
    Screen_Set_Gui_Active(true);
    EXPECT_EQ(Send_To_View(UWM_GUI_NEW_BUTTON, 0, 0, &sent), 1);
    EXPECT_EQ(Send_To_View(UWM_GUI_FIND_ELEMENT, 5, 3), GUI_KIND_BUTTON);
    // Cell_To_Point counts from 0, so the button at row 3 is looked for in cell row 2. The pixel
    // lies near the lower left of the cell, to meet the fill colour and not the label.
    const Point p = Display().Cell_To_Point(Point{5, 2});
    const QImage& image = Display().Image();
    EXPECT_EQ(image.pixel(p.x + 1, p.y + Display().Cell_Height() - 2), QColor(255, 0, 0).rgb());

    // A button-down on it is taken and drawn pressed; nothing goes out yet.
    PayloadOf<GuiHitTest> down(GuiHitTest{MouseRecord{0x201, 0, 0, 6, 3}});
    EXPECT_EQ(Send_To_View(UWM_GUI_HIT_TEST, 0, 0, &down), GUI_HIT_TAKEN);
    EXPECT_EQ(view_->Gui()->Pressed().column, 6);
    // A click where there is no item goes out as a click.
    view_->Gui()->Clear_All(0);
    PayloadOf<GuiHitTest> up(GuiHitTest{MouseRecord{0x202, 0, 0, 30, 9}});
    EXPECT_EQ(Send_To_View(UWM_GUI_HIT_TEST, 0, 0, &up), GUI_HIT_SEND_CLICK);
    EXPECT_EQ(Send_To_View(UWM_GUI_FIND_ELEMENT, 5, 3), -1);
    // This flag is set through a free function and does not belong to the view, so it is put back
    // before the test ends.
    Screen_Set_Gui_Active(false);
}

TEST_F(PumpTest, AServerQuestionSendsTheActionOfTheButtonChosenThroughTheEngine) {
    ScriptedDialogRunner runner;
    // The runner is a local object, so the pointer has to be cleared at the end of the test,
    // before the runner is destroyed.
    Set_Dialog_Runner(&runner);
    Client_Set_Connected(true);
    ServiceGuiText text;
    // Piece 1 becomes the dialog's title. Pieces 3 and 4 are the label and action of the accepting
    // button, 5 and 6 those of the rejecting one.
    std::snprintf(text.piece_1, sizeof(text.piece_1), "%s", "Ship");
    std::snprintf(text.piece_2, sizeof(text.piece_2), "%s", "<b>Ship now?</b>");
    std::snprintf(text.piece_3, sizeof(text.piece_3), "%s", "Yes");
    std::snprintf(text.piece_4, sizeof(text.piece_4), "%s", "[ship]");
    std::snprintf(text.piece_5, sizeof(text.piece_5), "%s", "No");
    std::snprintf(text.piece_6, sizeof(text.piece_6), "%s", "[pf3]");
    // Empties the mnemonic mailbox and marks with "!" the records that ask the engine to run the
    // action, so that one list shows both the names and how each was sent.
    const auto queued = [this] {
        std::vector<std::string> out;
        MnemonicRecord m;
        while (Win_Take_Record(boxes_.mnemonic, &m))
            out.push_back(std::string(m.name) + (m.argument == Mnemonic_Run_Action ? "!" : ""));
        return out;
    };
    // One answer for each pass of the loop: the first accepts and gives "[ship]", the second
    // rejects and gives "[pf3]".
    runner.dialog_answers = {QDialog::Accepted, QDialog::Rejected};
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(Post_To_View(UWM_GUI_TEXT_RECORD, 0, 0, Make_Payload(text)));
        QCoreApplication::sendPostedEvents();
    }
    // "[ship]" is named to the server; "[pf3]" is a mnemonic the engine runs.
    EXPECT_EQ(queued(), (std::vector<std::string>{"[ship]", "[pf3]!"}));
    EXPECT_EQ(runner.dialogs_run, (std::vector<QString>{"Ship", "Ship"}));

    // A picture of its own opens only for a file that is there.
    ServiceGuiImage picture;
    std::snprintf(picture.first_text, sizeof(picture.first_text), "%s", "Pallet");
    std::snprintf(picture.cache_path, sizeof(picture.cache_path), "%s",
                  home_.Path("missing.png").c_str());
    EXPECT_TRUE(Post_To_View(UWM_GUI_IMAGE_FILE, 0, 0, Make_Payload(picture)));
    QCoreApplication::sendPostedEvents();
    // Still the two question dialogs: the post succeeded, but the missing file opened nothing.
    EXPECT_EQ(runner.dialogs_run.size(), 2u);
    home_.Write_File("pallet.png", "");
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::blue);
    ASSERT_TRUE(image.save(QString::fromStdString(home_.Path("pallet.png")), "PNG"));
    std::snprintf(picture.cache_path, sizeof(picture.cache_path), "%s",
                  home_.Path("pallet.png").c_str());
    EXPECT_TRUE(Post_To_View(UWM_GUI_IMAGE_FILE, 0, 0, Make_Payload(picture)));
    QCoreApplication::sendPostedEvents();
    ASSERT_EQ(runner.dialogs_run.size(), 3u);
    EXPECT_EQ(runner.dialogs_run[2], "Pallet");
    Set_Dialog_Runner(nullptr);
}

TEST_F(PumpTest, ClicksOnTheSessionScreenGoToTheMouseTaskWithTheirCell) {
    ASSERT_EQ(Mbx_Create(&boxes_.mouse), 0);
    // Handed over again after the mouse box is created, so that the input side has a box to queue
    // clicks in.
    Win_Set_Input_Mailboxes(boxes_);
    Client_Set_Connected(true);
    const Point pixel{130, 75};
    // The expected cell comes from the display's own conversion, so the test holds for any cell
    // size.
    const Point cell = Display().Point_To_Cell(pixel);
    // Packs x into the low 16 bits and y into the high 16, as Windows mouse messages do: 130 and
    // 75 give 0x004B0082.
    const LPARAM packed = pixel.x | (pixel.y << 16);
    for (uint32_t msg : {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK})
        view_->Def_Window_Proc(msg, 1, packed, nullptr);
    // The double click queues nothing.
    std::vector<MouseRecord> clicks;
    MouseRecord r;
    while (Win_Take_Record(boxes_.mouse, &r))
        clicks.push_back(r);
    ASSERT_EQ(clicks.size(), 2u);
    EXPECT_EQ(clicks[0].message, WM_LBUTTONDOWN);
    EXPECT_EQ(clicks[1].message, WM_LBUTTONUP);
    for (const MouseRecord& c : clicks) {
        EXPECT_EQ(c.x, pixel.x);
        EXPECT_EQ(c.y, pixel.y);
        EXPECT_EQ(c.column, cell.x);
        EXPECT_EQ(c.row, cell.y);
    }
}

// Fit mode with a fixed size smaller than the host screen: the bars page it, one step per
// 100 ms, each step told to the host.
TEST_F(PumpTest, ScrollBarsTakeOneStepUntilTheTimerFires) {
    Load("fixed_rows_session1=16\r\nfixed_cols_session1=40\r\nscroll_bars=enabled\r\n");
    Client_Set_Connected(true);
    ASSERT_EQ(Send(Display_Msg_Connected(true)), 0);
    view_->Use_Page_State();
    ASSERT_TRUE(view_->Scroll_Enabled());
    ASSERT_TRUE(Display().Scroll_Bar_Shown(SCROLL_BAR_VERT));
    QScrollBar* bar = Display().Scroll_Bar(SCROLL_BAR_VERT);
    // With 16 of the host screen's 28 rows in view, the top row can go no further than 12.
    EXPECT_EQ(bar->maximum(), 28 - 16);

    bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);  // too soon: not taken
    // Two steps were asked for but one mnemonic was queued: the first step blocks the next until
    // the timer message arrives.
    EXPECT_EQ(Mnemonics(), std::vector<int32_t>{MNEMONIC_DEVICE_DOWN});
    EXPECT_EQ(bar->value(), 1) << "the thumb stands where the screen is";
    EXPECT_FALSE(view_->Scroll_Ready());
    // Calls the timer handler directly instead of waiting 100 ms, which makes the view ready for
    // another step.
    view_->On_Timer(TIMER_VIEW_SCROLL);
    bar->triggerAction(QAbstractSlider::SliderToMaximum);
    // A jump to the end is told to the host as one full move down, not as eleven single steps, and
    // the thumb then stands at the maximum of 12.
    EXPECT_EQ(Mnemonics(), std::vector<int32_t>{MNEMONIC_DEVICE_FULLDOWN});
    EXPECT_EQ(bar->value(), 12);

    Client_Set_Connected(false);
    ASSERT_EQ(Send(Display_Msg_Connected(false)), 0);
    EXPECT_FALSE(view_->Scroll_Enabled());
    EXPECT_FALSE(bar->isVisibleTo(view_.get()));
}

}  // namespace
