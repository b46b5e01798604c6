// Host menus on a fake screen: the area clipped to the screen, items padded and cut, the
// preferred entry, and the pick driven by keys, digits and taps that come while it waits, with
// the frame answering the cell-to-pixel question.
#include "engine/host_menus.h"

#include <gtest/gtest.h>

#include <cctype>
#include <deque>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "basecode/config_load.h"
#include "basecode/engine_link.h"
#include "basecode/engine_state.h"
#include "basecode/ini_engine.h"
#include "basecode/mailbox.h"
#include "basecode/neighbours.h"
#include "basecode/screen_state.h"
#include "basecode/wkzwinapi.h"
#include "display/screen_output.h"
#include "display/screen_pages.h"
#include "engine/keyboard_task.h"
#include "engine/menu_pick.h"
#include "engine/mouse_task.h"
#include "network/net_pump.h"
#include "network/service_dispatch.h"
#include "platform/ui_messages.h"
#include "support/fake_screen.h"
#include "support/pump_step_link.h"

namespace {

constexpr int Cell_Px_Wide = 10;
constexpr int Cell_Px_High = 20;

constexpr KeyCode Enter = Make_Key_Code(0, 13, VK_RETURN);
constexpr KeyCode Esc = Make_Key_Code(0, 27, VK_ESCAPE);
constexpr KeyCode Up = Make_Key_Code(0, 0, VK_UP);
constexpr KeyCode Down = Make_Key_Code(0, 0, VK_DOWN);
constexpr KeyCode Page_Up = Make_Key_Code(0, 0, VK_PRIOR);
constexpr KeyCode Page_Down = Make_Key_Code(0, 0, VK_NEXT);
constexpr KeyCode Home = Make_Key_Code(0, 0, VK_HOME);
constexpr KeyCode End = Make_Key_Code(0, 0, VK_END);

constexpr KeyCode Char(char c) {
    return Make_Key_Code(0, static_cast<uint8_t>(c),
                         static_cast<uint8_t>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c));
}

// One input of the user, given while the pick waits.
struct Input {
    KeyCode key = 0;
    bool tap = false;
    int column = 0;
    int row = 0;
};
Input Tap(int column, int row) {
    return Input{0, true, column, row};
}
std::vector<Input> Keys(std::initializer_list<KeyCode> keys) {
    std::vector<Input> inputs;
    for (KeyCode k : keys)
        inputs.push_back(Input{k});
    return inputs;
}

class HostMenuTest : public FakeScreenTest {
  protected:
    void SetUp() override {
        FakeScreenTest::SetUp();
        Ini_Bind_Buffer();
        ASSERT_EQ(Mbx_Create(&mouse_), 0);
        InputMailboxes boxes;
        boxes.mouse = mouse_;
        Win_Set_Input_Mailboxes(boxes);
        Keyboard_Task_Seams().get_key = [this](KeyCode* key) {
            if (keys_.empty()) return false;
            *key = keys_.front();
            keys_.pop_front();
            return true;
        };
        // Each pass of the wait without input hands over the next input.
        Net_Set_State(NET_STATE_STOPPED);
        pump_.on_step = [this] { Next_Input(); };
        Set_Engine_Link(&pump_);
        App_Idle_Flag = true;
        Display_Set_Cell_Size(Cell_Px_Wide, Cell_Px_High);
        screen_.Answer_Other_Sends([](uint32_t msg, WindowPayload* payload) -> LRESULT {
            auto* query = dynamic_cast<PayloadOf<MenuKeyCell>*>(payload);
            if (msg != UWM_MENU_KEY || query == nullptr) return 0;
            const Point cell = query->value.cell;
            query->value.point = Point{cell.x * Cell_Px_Wide, cell.y * Cell_Px_High};
            return 1;
        });
        Load("");
        Menu_Init();
    }
    void TearDown() override {
        App_Idle_Flag = false;
        Client_Set_Connected(false);
        Set_Engine_Link(nullptr);
        Win_Set_Input_Mailboxes(InputMailboxes{});
        FakeScreenTest::TearDown();
    }

    void Load(const std::string& lines) {
        home_.Write_File("quorvant.ini", "[defaults]\r\n" + lines);
        ASSERT_EQ(Config_Load_All(0), 0);
    }
    static void Define(int top, int left, int bottom, int right, const char* title = "Pick") {
        int32_t border = 1;
        ASSERT_EQ(Menu_Define(top, left, bottom, right, 0, &border, title), 1);
    }
    static int Add(const std::string& text, int announced) {
        return Menu_Add_Items(1, announced, text.c_str(), static_cast<int>(text.size()));
    }
    static std::string Item(int n) { return Menu_Record().items[n - 1]; }

    // Shows the menu; inputs come one per pass of the wait, then while_waiting runs once.
    int Pick(std::vector<Input> inputs, int initial = 1, bool taps = true, bool digits = true) {
        inputs_.assign(inputs.begin(), inputs.end());
        taps_ = taps;
        return Menu_Show(1, initial, taps, digits);
    }
    void Next_Input() {
        // The button-down of a tap is dropped in one pass, its button-up taken in the next.
        if (taps_ && Mbx_Get_Count(mouse_) > 0) return;
        if (inputs_.empty()) {
            if (while_waiting_) {
                auto once = std::move(while_waiting_);
                while_waiting_ = nullptr;
                once();
                return;
            }
            ADD_FAILURE() << "the pick waits for more input";
            Menu_Abort_Choice();
            return;
        }
        const Input in = inputs_.front();
        inputs_.pop_front();
        if (!in.tap) {
            keys_.push_back(in.key);
            return;
        }
        // As the view hands a click over: button down, then up.
        Mouse_Hit_Test(Mouse_Button_Down, 0, in.column, in.row);
        Mouse_Hit_Test(Mouse_Button_Up, 0, in.column, in.row);
    }

    Mailbox* mouse_ = nullptr;
    PumpStepLink pump_;
    std::deque<KeyCode> keys_;
    std::deque<Input> inputs_;
    bool taps_ = true;
    std::function<void()> while_waiting_;  // runs when the inputs have run out
};

// ---- Definition and items ----

TEST_F(HostMenuTest, DefinitionIsClippedToTheScreenOrRefused) {
    struct Case {
        int top, left, bottom, right;
        int result;
        int kept_bottom, kept_right;
    };
    // 24 x 80: last row 23 (the list ends a row above it), last column 79.
    const Case cases[] = {
        {2, 5, 40, 70, 1, 22, 70}, {0, 0, 30, 90, 1, 22, 79}, {3, 3, 10, 12, 1, 10, 12},
        {-1, 0, 5, 5, -1, 0, 0},   {0, -2, 5, 5, -1, 0, 0},   {5, 0, 4, 10, -1, 0, 0},
        {0, 10, 5, 9, -1, 0, 0},   {30, 0, 40, 10, -1, 0, 0}, {0, 85, 5, 90, -1, 0, 0},
        {21, 0, 30, 10, -1, 0, 0},  // no list line is left above the last row
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.top << "," << c.left << "," << c.bottom << "," << c.right);
        Menu_Init();
        int32_t border = 1;
        EXPECT_EQ(Menu_Define(c.top, c.left, c.bottom, c.right, 7, &border,
                              "A title longer than thirty-one characters"),
                  c.result);
        const HostMenu& m = Menu_Record();
        EXPECT_EQ(m.defined, c.result == 1 ? 1 : 0);
        if (c.result != 1) continue;
        EXPECT_EQ(m.bottom, c.kept_bottom);
        EXPECT_EQ(m.right, c.kept_right);
        EXPECT_EQ(m.border, 0);
        EXPECT_EQ(border, 0);
        EXPECT_EQ(m.option, 7);
        EXPECT_STREQ(m.title, "A title longer than thirty-one ");
    }
    EXPECT_TRUE(Logged("menu: bad area -1,0,5,5"));
    EXPECT_TRUE(Logged("menu: area 30,0,22,10 outside the screen"));
}

TEST_F(HostMenuTest, ItemsArePaddedOrCutToTheMenuWidthAndCountedAgainstTheAnnouncement) {
    struct Case {
        const char* name;
        const char* text;
        int announced;
        int result;
        std::vector<std::string> stored;
    };
    const Case cases[] = {
        {"Exact", "A,B,C", 3, 0, {"A         ", "B         ", "C         "}},
        {"Fewer", "A,B,C", 2, -3, {"A         ", "B         "}},
        {"More", "A,B,C", 4, -3, {"A         ", "B         ", "C         "}},
        {"EmptyItemsSkipped", ",A,,B,", 2, 0, {"A         ", "B         "}},
        {"LongItemCut", "abcdefghijklmnopqrstuvwxyz0123456789", 1, 0, {"abcdefghij"}},
        {"NothingAnnounced", "A", 0, -3, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Define(2, 5, 10, 14);  // 10 columns wide
        EXPECT_EQ(Add(c.text, c.announced), c.result);
        ASSERT_EQ(Menu_Record().count, static_cast<int>(c.stored.size()));
        for (size_t i = 0; i < c.stored.size(); ++i)
            EXPECT_EQ(Item(static_cast<int>(i) + 1), c.stored[i]);
    }
    // No item is wider than 30 characters, however wide the menu.
    Define(2, 5, 10, 44);
    EXPECT_EQ(Add("Apple", 1), 0);
    EXPECT_EQ(Item(1), "Apple" + std::string(25, ' '));
    // Only menu 1 exists, and a menu takes items only once it is defined.
    EXPECT_EQ(Menu_Add_Items(2, 1, "X", 1), -1);
    EXPECT_EQ(Menu_Close(2), -1);
    EXPECT_EQ(Menu_Close(1), 0);
    EXPECT_EQ(Menu_Record().tag, nullptr);
    EXPECT_EQ(Add("X", 1), -1);
    EXPECT_TRUE(Logged("menu: items for a menu not defined"));
}

TEST_F(HostMenuTest, TheItemListHoldsEightyItems) {
    Define(0, 0, 22, 10);
    std::string items;
    for (int i = 1; i <= 79; ++i) {
        // Appended piece by piece: g++ 12 at -O3 warns wrongly on a joined temporary.
        items += 'i';
        items += std::to_string(i);
        items += ',';
    }
    EXPECT_EQ(Add(items, 79), 0);
    // The 80th is stored and ends the list at once; the 81st is not.
    EXPECT_EQ(Add("i80,i81", 2), -2);
    EXPECT_EQ(Menu_Record().count, 80);
    EXPECT_EQ(Item(80), "i80        ");
    EXPECT_EQ(Add("more", 1), -2);
    EXPECT_EQ(Menu_Record().count, 80);
}

// ---- The show ----

TEST_F(HostMenuTest, APreferredEntryIsChosenWithoutDrawingAndItemsKeepTheirBlanks) {
    Load("preferred_host_entry=Banana\r\n");
    Define(2, 5, 20, 40);
    EXPECT_EQ(Add("apple,Banana", 2), 0);
    EXPECT_EQ(Pick({}), 2);
    EXPECT_TRUE(screen_.Texts().empty());
    EXPECT_TRUE(Logged("menu: found a match at index=1"));
    EXPECT_EQ(port_.Count(UWM_VIEW_LAYOUT_1), 1u);
    EXPECT_EQ(Item(2), "Banana" + std::string(24, ' '));
    EXPECT_FALSE(Menu_Is_Active());

    // An empty menu is an error; so is another menu's show.
    Menu_Close(1);
    Define(2, 5, 20, 40);
    EXPECT_EQ(Pick({}), -2);
    EXPECT_EQ(Menu_Show(2, 1, true, true), -1);
}

TEST_F(HostMenuTest, KeysMoveTheHighlightAndChoose) {
    struct Case {
        const char* name;
        std::vector<Input> inputs;
        int result;
        int initial = 1;
        bool digits = true;
    };
    const Case cases[] = {
        {"Enter", Keys({Enter}), 1},
        {"InitialItem", Keys({Enter}), 2, 2},
        {"InitialPastTheList", Keys({Enter}), 1, 7},
        {"InitialZero", Keys({Enter}), 1, 0},
        {"Down", Keys({Down, Enter}), 2},
        {"UpAtTheFirst", Keys({Up, Enter}), 1},
        {"DownAtTheLast", Keys({End, Down, Enter}), 3},
        {"HomeAfterEnd", Keys({End, Home, Enter}), 1},
        {"SearchB", Keys({Char('b'), Enter}), 2},
        {"SearchBAgain", Keys({Char('b'), Char('b'), Enter}), 3},
        {"SearchWraps", Keys({Char('b'), Char('b'), Char('b'), Enter}), 2},
        {"SearchIgnoresCase", Keys({Char('B'), Enter}), 2},
        {"SearchStopsBeforeTheCurrent", Keys({Char('a'), Enter}), 1},
        {"DigitChooses", Keys({Char('2')}), 2},
        {"DigitPastTheList", Keys({Char('4'), Enter}), 1},
        {"DigitZero", Keys({Char('0'), Enter}), 1},
        {"DigitsOff", Keys({Char('2'), Enter}), 1, 1, false},
        {"Escape", Keys({Down, Esc}), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Define(2, 5, 20, 40);
        ASSERT_EQ(Add("apple,Banana,berry", 3), 0);
        EXPECT_EQ(Pick(c.inputs, c.initial, true, c.digits), c.result);
        EXPECT_FALSE(Menu_Is_Active());
    }
}

TEST_F(HostMenuTest, PagingKeepsTheWindowOverTheList) {
    struct Case {
        const char* name;
        std::vector<KeyCode> keys;
        int result;
    };
    // Rows 2 to 5 show four of ten items.
    const Case cases[] = {
        {"PageDown", {Page_Down, Enter}, 4},
        {"PageDownTwice", {Page_Down, Page_Down, Enter}, 7},
        {"PageDownToTheLast", {Page_Down, Page_Down, Page_Down, Enter}, 10},
        {"PageUpFromTheEnd", {End, Page_Up, Enter}, 7},
        {"PageUpToTheFirst", {End, Page_Up, Page_Up, Page_Up, Enter}, 1},
        {"DownPastTheWindow", {Down, Down, Down, Down, Enter}, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Define(0, 0, 5, 20);
        ASSERT_EQ(Add("a01,a02,a03,a04,a05,a06,a07,a08,a09,a10", 10), 0);
        std::vector<Input> inputs;
        for (KeyCode k : c.keys)
            inputs.push_back(Input{k});
        EXPECT_EQ(Pick(inputs), c.result);
    }

    // The window follows the highlight: four downs show items 2 to 5, the last one highlighted.
    Define(0, 0, 5, 20);
    ASSERT_EQ(Add("a01,a02,a03,a04,a05,a06,a07,a08,a09,a10", 10), 0);
    std::vector<std::string> rows;
    while_waiting_ = [&] {
        for (int row = 2; row <= 5; ++row)
            rows.push_back(screen_.Row_Text(row));
        EXPECT_EQ(screen_.At(0, 0, 5).attribute, ATTR_REVERSE);
        EXPECT_EQ(screen_.At(0, 0, 4).attribute, ATTR_NORMAL);
        keys_.push_back(Enter);
    };
    EXPECT_EQ(Pick(Keys({Down, Down, Down, Down})), 5);
    EXPECT_EQ(rows, (std::vector<std::string>{"a02", "a03", "a04", "a05"}));
}

TEST_F(HostMenuTest, TapsChooseMoveOrAbort) {
    struct Case {
        const char* name;
        std::vector<Input> inputs;
        int result;
        bool taps = true;
    };
    // Title on row 2, its underline on row 3, items on rows 4 to 6; the "X" at column 40
    // of row 2, whose close box reaches ten cells left of it.
    const Case cases[] = {
        {"OnTheHighlightedLine", {Tap(10, 4)}, 1},
        // A tap on another line only moves the highlight; a down button counts for nothing.
        {"OnAnotherLine", {Tap(10, 5), Input{Up}, Input{Enter}}, 1},
        {"OnAnotherLineTwice", {Tap(10, 5), Tap(10, 5)}, 2},
        {"AboveTheList", {Input{Down}, Tap(5, 3), Input{Enter}}, 1},
        {"BelowTheList", {Tap(10, 12), Input{Enter}}, 2},
        {"InTheCloseBox", {Input{Down}, Tap(36, 2)}, 0},
        {"OutsideTheScreen", {Tap(-1, 5), Input{Enter}}, 1},
        {"TapsNotTaken", {Tap(10, 5), Input{Enter}}, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Define(2, 5, 20, 40);
        ASSERT_EQ(Add("apple,Banana,berry", 3), 0);
        EXPECT_EQ(Pick(c.inputs, 1, c.taps), c.result);
    }
    EXPECT_EQ(Menu_Get_Close_Box(), Rect{});
}

TEST_F(HostMenuTest, ShowDrawsTheMenuAndGivesTheScreenBack) {
    Client_Set_Connected(true);
    Display_Set_Cursor(7, 9);
    Display_Set_Cursor_Visible(1);
    Define(0, 0, 30, 90, "Choose");
    std::string items;
    for (int i = 1; i <= 24; ++i)
        items += "item" + std::to_string(i) + ",";
    ASSERT_EQ(Add(items, 24), 0);
    while_waiting_ = [&] {
        EXPECT_TRUE(Menu_Is_Active());
        EXPECT_FALSE(screen_.Caret());
        EXPECT_EQ(screen_.Row_Text(0), "Choose" + std::string(73, ' ') + "X");
        EXPECT_EQ(screen_.At(0, 79, 0).attribute, ATTR_REVERSE);
        // More items than rows: the arrows mark the list's ends.
        EXPECT_EQ(screen_.Row_Text(1), "^-----");
        EXPECT_EQ(screen_.Row_Text(23), "v");
        EXPECT_EQ(screen_.Row_Text(2), "item1");
        EXPECT_EQ(screen_.At(0, 0, 2).attribute, ATTR_REVERSE);
        EXPECT_EQ(screen_.Row_Text(22), "item21");
        EXPECT_EQ(Menu_Get_Close_Box(), (Rect{690, -40, 800, 40}));
        keys_.push_back(Enter);
    };
    EXPECT_EQ(Pick({}), 1);
    EXPECT_FALSE(Menu_Is_Active());
    EXPECT_EQ(screen_.Text(), "");
    EXPECT_EQ(screen_.Cursor_Column(), 7);
    EXPECT_EQ(screen_.Cursor_Row(), 9);
    EXPECT_TRUE(screen_.Caret());
    EXPECT_EQ(screen_.Scroll_Bar(0), SCROLL_BAR_SHOW);
    EXPECT_EQ(Menu_Get_Close_Box(), Rect{});
    EXPECT_EQ(port_.Count(UWM_SHOW_LOGO), 1u);
    EXPECT_EQ(screen_.Refused_Writes(), 0);

    // Escape gives neither the cursor nor the caret back.
    Display_Set_Cursor(7, 9);
    EXPECT_EQ(Pick(Keys({Esc})), 0);
    EXPECT_FALSE(screen_.Caret());
}

TEST_F(HostMenuTest, TheDisplayOptionIsHeldAtZeroWhileTheMenuShows) {
    Define(2, 5, 20, 40);
    ASSERT_EQ(Add("apple,Banana,berry", 3), 0);
    Set_Host_Menu_Display_Option(1);
    int held = -1;
    while_waiting_ = [&] {
        held = Host_Menu_Display_Option();
        keys_.push_back(Enter);
    };
    EXPECT_EQ(Pick({}), 1);
    EXPECT_EQ(held, 0);
    EXPECT_EQ(Host_Menu_Display_Option(), 1);
    // Also when a stopping client ends the pick.
    while_waiting_ = [] { Client_Request_Stop(); };
    EXPECT_EQ(Pick({}), 0);
    EXPECT_EQ(Host_Menu_Display_Option(), 1);
    Client_Clear_Stop_Request();
    Set_Host_Menu_Display_Option(0);
}

TEST_F(HostMenuTest, AnAbortOrAStopEndsThePick) {
    Define(2, 5, 20, 40);
    ASSERT_EQ(Add("apple,Banana,berry", 3), 0);
    while_waiting_ = [] { Menu_Abort_Choice(); };
    EXPECT_EQ(Pick(Keys({Down})), 0);
    EXPECT_TRUE(Logged("menu choice: aborted"));
    EXPECT_FALSE(Menu_Is_Active());

    // A stopping client leaves the pick at once and does not hold the service loop.
    while_waiting_ = [] { Client_Request_Stop(); };
    EXPECT_EQ(Pick({}), 0);
    EXPECT_FALSE(Menu_Is_Active());
    EXPECT_EQ(Menu_Get_Close_Box(), Rect{});
    Client_Clear_Stop_Request();
}

// A session given up while the menu waits (the client's state moved to its end or to the
// reconnect) ends the pick as an abort, with no key, so the client thread can go on.
TEST_F(HostMenuTest, ASessionGivenUpEndsThePickAsAnAbort) {
    Define(2, 5, 20, 40);
    ASSERT_EQ(Add("apple,Banana,berry", 3), 0);
    for (const int state : {CLIENT_SESSION_END, CLIENT_RECONNECT}) {
        SCOPED_TRACE(state);
        Client_Set_State(CLIENT_SESSION);
        while_waiting_ = [state] { Client_Set_State(state); };
        EXPECT_EQ(Pick(Keys({Down})), 0);
        EXPECT_FALSE(Menu_Is_Active());
        EXPECT_EQ(Client_Get_State(), state);
    }
    EXPECT_TRUE(Logged("menu choice: aborted"));
    Client_Set_State(CLIENT_IDLE);
}

TEST_F(HostMenuTest, AnItemNeverRunsPastTheScreen) {
    Define(2, 70, 10, 79);
    ASSERT_EQ(Add("ABCDEFGHIJKL,MNOPQRSTUVWX", 2), 0);
    EXPECT_EQ(Item(1), "ABCDEFGHIJ");
    // The screen narrowed after the definition: the items are cut at its edge.
    Set_Screen_Size(24, 75);
    while_waiting_ = [&] {
        EXPECT_EQ(screen_.Row_Text(4), std::string(70, ' ') + "ABCDE");
        EXPECT_EQ(screen_.Row_Text(5), std::string(70, ' ') + "MNOPQ");
        keys_.push_back(Enter);
    };
    EXPECT_EQ(Pick({}), 1);
    EXPECT_EQ(screen_.Refused_Writes(), 0);
    // Narrower still, the menu is off the screen: refused with a log line.
    Set_Screen_Size(24, 60);
    EXPECT_EQ(Pick({}), -1);
    EXPECT_TRUE(Logged("menu: area 2,70,10,59 outside the screen"));
}

TEST_F(HostMenuTest, TheServerListIsAMenuOverTheSession) {
    while_waiting_ = [&] {
        EXPECT_EQ(screen_.Row_Text(0), "Select a Server:" + std::string(63, ' ') + "X");
        EXPECT_EQ(screen_.Row_Text(3), "2=Cell");
        keys_.push_back(Char('2'));
    };
    EXPECT_EQ(Menu_Show_List("Select a Server:", "1=Main,2=Cell,3=Quit", 1), 2);
    // The list's menu is closed again: a server's show finds nothing to show.
    EXPECT_EQ(Menu_Record().defined, 0);
    EXPECT_EQ(Menu_Show(1, 1, true, true), -2);
}

TEST_F(HostMenuTest, ServicesReachTheMenuThroughTheirHandlers) {
    Service_Menus_Init();
    ServiceResult result;
    ServiceEntry define;
    define.fields = ServiceMenuDefine{2, 5, 40, 70, 3, 1, 4, 4, "Menu"};
    EXPECT_EQ(Service_Dispatch(21, define, result), 1);
    // The border flag is cleared in the request too.
    EXPECT_EQ(std::get<ServiceMenuDefine>(define.fields).field_25, 0);
    ServiceEntry items;
    items.fields = ServiceMenuItems{2, 1, 1, 1, "A"};
    EXPECT_EQ(Service_Dispatch(22, items, result), -1);
    items.fields = ServiceMenuItems{1, 2, 14, 14, "5 Exit,1 Start"};
    EXPECT_EQ(Service_Dispatch(22, items, result), 0);
    ServiceEntry show;
    show.fields = ServiceMenuShow{1, 2};
    inputs_.assign({Input{Enter}});
    EXPECT_EQ(Service_Dispatch(23, show, result), 2);
    // The record's flags: digits do not choose, so "1" moves to the item that begins with it.
    show.fields = ServiceMenuShow{1, 1};
    inputs_.assign({Input{Char('1')}, Input{Enter}});
    EXPECT_EQ(Service_Dispatch(23, show, result), 2);
    ServiceEntry close;
    close.fields = ServiceNumber{1};
    EXPECT_EQ(Service_Dispatch(24, close, result), 0);
    EXPECT_EQ(Menu_Record().count, 0);
    Service_Reset_Handlers();
}

}  // namespace
