/*
 * Checks the item tables behind an on-screen GUI, the status texts made from them and the decision
 * taken for each mouse message. The table tests store buttons, fields, tiles and labels by slot,
 * then look them up by exact place or by the cell under a point, and clear, remove or compact
 * them. Searches run from slot 0 and stop at the first unused slot, so an item behind a gap stays
 * unfound until the table is compacted. The mouse tests build on the same tables and carry a press
 * record from the down message to the up message, because a button acts on release.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "basecode/mnemonic_codes.h"
#include "display/gui_items.h"
#include "display/gui_mouse.h"

namespace {

constexpr uint32_t Down = 0x201;
constexpr uint32_t Up = 0x202;

// The copies stop one byte short of each array, so the last byte keeps what construction gave it
// and a longer text is cut.
GuiButton Button(int column, int row, int width, int height, const char* action) {
    GuiButton b;
    b.place = GuiPlace{column, row, width, height};
    std::strncpy(b.label, "OK", sizeof(b.label) - 1);
    std::strncpy(b.action, action, sizeof(b.action) - 1);
    return b;
}

GuiField Field(int column, int row, int width, int height, int state) {
    GuiField f;
    f.column = column;
    f.row = row;
    f.width = width;
    f.height = height;
    f.state = state;
    return f;
}

// Each tile is 4 columns by 2 rows: one at column 30, row 8 covers columns 30 to 33 and rows 8 and
// 9. The visibility goes into flags[2], where 50 leaves a tile open to hits and 51 keeps it from
// being hit.
GuiTile Tile(int column, int row, int visibility, const char* action) {
    GuiTile t;
    t.place = GuiPlace{column, row, 4, 2};
    t.flags[2] = visibility;
    std::strncpy(t.action, action, sizeof(t.action) - 1);
    return t;
}

GuiLabel Label(int column, int row, const char* action) {
    GuiLabel l;
    l.place = GuiPlace{column, row, 5, 1};
    std::strncpy(l.action, action, sizeof(l.action) - 1);
    return l;
}

// Gives each test new tables of its own. The reference t is bound to what t_ owns, so t_ must stay
// declared before it: members are initialized in declaration order.
class GuiTablesTest : public ::testing::Test {
  protected:
    std::unique_ptr<GuiTables> t_ = std::make_unique<GuiTables>();
    GuiTables& t = *t_;
};

TEST_F(GuiTablesTest, FindOrFreeStopsAtTheFirstUnusedSlot) {
    // Slots 0 and 2 are filled and slot 1 is left empty. A lookup for the second button ends at
    // slot 1, giving no match, or slot 1 itself when the last argument asks for a free slot.
    ASSERT_TRUE(Gui_Store(t, 0, Button(1, 1, 4, 1, "a")));
    ASSERT_TRUE(Gui_Store(t, 2, Button(10, 3, 4, 1, "b")));  // behind a gap
    EXPECT_EQ(Gui_Find_Item(t, GUI_KIND_BUTTON, 1, 1, false), 0);
    EXPECT_EQ(Gui_Find_Item(t, GUI_KIND_BUTTON, 10, 3, false), GUI_NONE) << "behind the gap";
    EXPECT_EQ(Gui_Find_Item(t, GUI_KIND_BUTTON, 10, 3, true), 1) << "the gap is the free slot";
    EXPECT_EQ(Gui_Find_Item_At(t, 11, 3, 0, false).kind, GUI_NONE);
    // Compacting moves the button from slot 2 to slot 1. The result is 1 although two buttons
    // remain, so it must not be read as the number of items left.
    EXPECT_EQ(Gui_Compact_Items(t, GUI_KIND_BUTTON), 1);
    EXPECT_EQ(Gui_Find_Item(t, GUI_KIND_BUTTON, 10, 3, false), 1);
    EXPECT_EQ(Gui_Find_Item_At(t, 11, 3, 0, false).slot, 1);
    // A slot number equal to the table size or below zero is refused rather than wrapped or
    // clamped.
    EXPECT_FALSE(Gui_Store(t, GUI_SLOTS, Button(1, 1, 1, 1, "x")));
    EXPECT_FALSE(Gui_Store(t, -1, Button(1, 1, 1, 1, "x")));
    EXPECT_EQ(Gui_Find_Item(t, GUI_KIND_STATUS_BAR, 1, 1, true), GUI_NONE);
}

TEST_F(GuiTablesTest, AFullTableHasNoFreeSlot) {
    // Label i sits at column i + 1, so column 100 is found in slot 99 even when a free slot would
    // do. Column 200 has to match no label, which holds only while there are fewer than 200 slots.
    for (int i = 0; i < GUI_SLOTS; ++i)
        ASSERT_TRUE(Gui_Store(t, i, Label(i + 1, 1, "")));
    EXPECT_EQ(Gui_Find_Item(t, GUI_KIND_LABEL, 200, 1, true), GUI_NONE);
    EXPECT_EQ(Gui_Find_Item(t, GUI_KIND_LABEL, 100, 1, true), 99);
}

// An item covers its start cell up to, but not including, start plus size: the button at column 20
// with width 6 is hit at column 25 and missed at 26.
TEST_F(GuiTablesTest, HitTestOrderAndCellSpans) {
    Gui_Store(t, 0, Field(1, 2, 10, 1, 0));
    Gui_Store(t, 0, Label(1, 2, ""));  // over the field
    Gui_Store(t, 0, Button(20, 5, 6, 2, "[pf1]"));
    Gui_Store(t, 0, Tile(30, 8, 50, "[tile]"));
    Gui_Store(t, 1, Tile(40, 8, 51, "[hidden]"));
    Gui_Store(t, 1, Field(50, 10, 8, 3, 4));
    Gui_Store(t, 2, Field(50, 14, 8, 2, 0));
    struct Case {
        const char* name;
        int column, row, type;
        bool tiles_live;
        int kind, slot, column_out;
    };
    // At column 3, row 2 a label lies over a field: type 1 finds the label, type 3 passes it by
    // and finds the field. Tiles are found only when the caller says they are live.
    const Case cases[] = {
        {"label before field", 3, 2, 1, false, GUI_KIND_LABEL, 0, 1},
        {"field with type 3", 3, 2, 3, false, GUI_KIND_FIELD, 0, 1},
        {"type 0 skips fields", 60, 20, 0, false, GUI_NONE, GUI_NONE, 0},
        {"button last column", 25, 6, 0, false, GUI_KIND_BUTTON, 0, 20},
        {"button right edge", 26, 6, 0, false, GUI_NONE, GUI_NONE, 0},
        {"button below", 21, 7, 0, false, GUI_NONE, GUI_NONE, 0},
        {"tile when live", 31, 9, 0, true, GUI_KIND_TILE, 0, 30},
        {"tile when not live", 31, 9, 0, false, GUI_NONE, GUI_NONE, 0},
        {"tile of 51 never hit", 41, 9, 0, true, GUI_NONE, GUI_NONE, 0},
        {"type 2 one-row field: 0", 5, 2, 2, false, GUI_KIND_FIELD, 0, 0},
        {"type 2 tall field: its state", 52, 11, 2, false, GUI_KIND_FIELD, 1, 4},
        {"type 2 tall field state 0: 1", 52, 15, 2, false, GUI_KIND_FIELD, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const GuiHit hit = Gui_Find_Item_At(t, c.column, c.row, c.type, c.tiles_live);
        EXPECT_EQ(hit.kind, c.kind);
        EXPECT_EQ(hit.slot, c.slot);
        // The column of a hit has two meanings. It is normally the item's start column, but for a
        // field found with type 2 it is 0 for a one-row field, and for a taller one its state,
        // with state 0 given as 1.
        EXPECT_EQ(hit.column, c.column_out);
    }
}

TEST_F(GuiTablesTest, ClearByPlaceByKindAndAll) {
    Gui_Store(t, 0, Button(1, 1, 2, 1, "a"));
    Gui_Store(t, 1, Button(5, 1, 2, 1, "b"));
    Gui_Store(t, 2, Button(1, 1, 2, 1, "c"));
    // Two buttons share this place, in slots 0 and 2, and both go. That leaves the button in slot
    // 1 behind an empty slot 0, out of reach until the table is compacted.
    EXPECT_EQ(Gui_Clear_Items(t, GUI_KIND_BUTTON, 1, 1), 2);
    EXPECT_EQ(Gui_Find_Item_At(t, 5, 1, 0, false).kind, GUI_NONE) << "slot 0 ends the search";
    EXPECT_EQ(Gui_Compact_Items(t, GUI_KIND_BUTTON), 1);
    EXPECT_EQ(Gui_Find_Item_At(t, 5, 1, 0, false).slot, 0);

    Gui_Store(t, 0, Tile(1, 1, 0, "t"));
    EXPECT_TRUE(t.tiles_present);
    Gui_Store(t, 0, Label(1, 3, ""));
    GuiBackground bg;
    bg.type = GUI_BACKGROUND_COLOR;
    Gui_Store_Background(t, bg);
    // With true, the tiles and the background outlive the clearing of the other kinds; with false
    // they go too.
    Gui_Clear_All(t, true);
    EXPECT_FALSE(Gui_Slot_In_Use(t, GUI_KIND_BUTTON, 0));
    EXPECT_FALSE(Gui_Slot_In_Use(t, GUI_KIND_LABEL, 0));
    EXPECT_TRUE(t.tiles_present) << "kept";
    EXPECT_TRUE(Gui_Background_In_Use(t)) << "kept";
    Gui_Clear_All(t, false);
    EXPECT_FALSE(t.tiles_present);
    EXPECT_FALSE(Gui_Background_In_Use(t));
    // Place 0, 0 stands for the whole kind, and the result counts slots, not items: the labels
    // were already cleared, yet the full table size comes back.
    EXPECT_EQ(Gui_Clear_Items(t, GUI_KIND_LABEL, 0, 0), GUI_SLOTS);
    EXPECT_EQ(Gui_Clear_Items(t, GUI_KIND_BACKGROUND, 0, 0), GUI_BACKGROUND_SLOTS);
    EXPECT_EQ(Gui_Clear_Items(t, GUI_KIND_STATUS_BAR, 0, 0), 1);
}

TEST_F(GuiTablesTest, BackgroundsTakeSlotZeroThenOneAndClearBackToZero) {
    GuiBackground first;
    first.type = GUI_BACKGROUND_COLOR;
    first.color = 0x123456;
    GuiBackground second;
    second.type = GUI_BACKGROUND_PICTURE;
    std::strcpy(second.source, "imagecache/a.png");
    Gui_Store_Background(t, first);
    EXPECT_EQ(Gui_Current_Background(t).color, 0x123456u);
    Gui_Store_Background(t, second);
    EXPECT_EQ(Gui_Current_Background(t).type, GUI_BACKGROUND_PICTURE);
    // Clearing removes the newest background only, so the first one is current again and the table
    // still counts as in use.
    Gui_Clear_Background(t);
    EXPECT_EQ(Gui_Current_Background(t).color, 0x123456u);
    EXPECT_TRUE(Gui_Background_In_Use(t));
}

TEST_F(GuiTablesTest, FieldUpdateTakesOnlyStateAndText) {
    Gui_Store(t, 0, Field(3, 4, 12, 1, 0));
    // The update carries width and height 0. Copying the whole item would shrink the stored field
    // to nothing, so the stored 12 by 1 has to survive while state and text change.
    GuiField update = Field(3, 4, 0, 0, 5);
    std::strcpy(update.text, "typed");
    ASSERT_TRUE(Gui_Update_Field(t, 0, update));
    EXPECT_EQ(t.fields[0].width, 12);
    EXPECT_EQ(t.fields[0].height, 1);
    EXPECT_EQ(t.fields[0].state, 5);
    EXPECT_STREQ(t.fields[0].text, "typed");
}

TEST_F(GuiTablesTest, RemovalListTakesRowThenColumnAndCompacts) {
    Gui_Store(t, 0, Button(10, 3, 2, 1, "a"));
    Gui_Store(t, 1, Button(20, 3, 2, 1, "b"));
    Gui_Store(t, 0, Label(10, 3, ""));
    Gui_Store(t, 0, Tile(10, 3, 0, "t"));  // tiles are not on the list's kinds
    // Each entry has five characters, three for the row and two for the column, so 00310 is row 3,
    // column 10. The zero entry removes nothing here, unlike place 0, 0 when clearing a kind; the
    // entry with a letter and the short last one are passed over as well.
    const std::string list =
        "00310"
        "00000"
        "0x310"
        "0031";
    // The two removed are the button and the label at column 10, row 3. The table is compacted in
    // the same call, so the other button is now in slot 0.
    EXPECT_EQ(Gui_Remove_Listed(t, list.data(), list.size()), 2);
    EXPECT_EQ(Gui_Find_Item(t, GUI_KIND_BUTTON, 20, 3, false), 0) << "compacted";
    EXPECT_FALSE(Gui_Slot_In_Use(t, GUI_KIND_LABEL, 0));
    EXPECT_TRUE(Gui_Slot_In_Use(t, GUI_KIND_TILE, 0));
    EXPECT_EQ(Gui_Remove_Listed(t, nullptr, 5), 0);
}

TEST(GuiStatusTexts, ProgressLinkAndStatusBar) {
    // Carries the last shown step from call to call, so an unchanged step gives an empty text and
    // needs no redraw. The order of the calls below therefore matters.
    int last = 0;
    // Both kinds of slash end the path part of the name. Nothing received yet already shows one
    // star, which is why 5 of 100 is still the same step.
    EXPECT_EQ(Gui_Download_Progress_Text("a\\b/pic.png", 100, 0, &last),
              "Receiving pic.png [*         ]");
    EXPECT_EQ(Gui_Download_Progress_Text("pic.png", 100, 5, &last), "") << "the same tenth";
    EXPECT_EQ(Gui_Download_Progress_Text("pic.png", 100, 55, &last),
              "Receiving pic.png [*****     ]");
    // Receiving more than the total stops at ten stars. A total of 0 gives the name without a bar,
    // so there is no division by it.
    EXPECT_EQ(Gui_Download_Progress_Text("pic.png", 100, 500, &last),
              "Receiving pic.png [**********]");
    EXPECT_EQ(Gui_Download_Progress_Text("x/pic.png", 0, 0, &last), "Receiving pic.png");
    EXPECT_EQ(Gui_Link_Status_Text('!'), "Out-of-Range...");
    EXPECT_EQ(Gui_Link_Status_Text('*'), "Linking...");
    EXPECT_EQ(Gui_Link_Status_Text('x'), "");

    GuiStatusBar bar;
    bar.indicators[0] = 1;
    bar.indicators[3] = 1;
    bar.field_type = '#';
    bar.numbers[0] = 3;
    bar.numbers[1] = 12;
    bar.numbers[2] = 4;
    bar.numbers[3] = 80;
    // The second argument picks the parts: 1 the indicators, 2 indicators and numbers, 3 the
    // numbers alone without the type letter, 0 nothing. An indicator that is off keeps its width
    // as blanks, so the others do not shift.
    EXPECT_EQ(Gui_Status_Bar_Text(bar, 1), "[INH][   ][   ][INS]");
    EXPECT_EQ(Gui_Status_Bar_Text(bar, 2), "[INH][   ][   ][INS][N 03/012 04/080]");
    EXPECT_EQ(Gui_Status_Bar_Text(bar, 3), "[03/012 04/080]");
    EXPECT_EQ(Gui_Status_Bar_Text(bar, 0), "");
    EXPECT_EQ(Gui_Color(8), 0x808080u);
    EXPECT_EQ(Gui_Color(9), 0u);
}

TEST(GuiTileState, TheViewFollowsTheShownFlag) {
    // This state is shared by the whole process, not held in the tables, so it is cleared before
    // the checks and again at the end for the tests that follow.
    Gui_State_Clear();
    EXPECT_FALSE(Gui_Tiles_Available());
    EXPECT_TRUE(Gui_Tiles_Shown());
    Gui_Tile_View_Off();
    EXPECT_FALSE(Gui_Tiles_Shown());
    EXPECT_FALSE(Gui_Tile_View_Active());
    Gui_State_Clear();
}

// ---- Actions and the click decision ----

TEST(GuiActions, BracketedMnemonicsAreCarriedOutAndOtherTextsNamed) {
    struct Case {
        const char* text;
        GuiAction::Kind kind;
        int code;
    };
    // Only a known name with both brackets becomes a mnemonic. An unknown name, a missing bracket
    // or plain text goes to the host as it stands.
    const Case cases[] = {
        {"", GuiAction::None, 0},
        {"[pf1]", GuiAction::Mnemonic, MNEMONIC_PF1},
        {"[tile_toggle]", GuiAction::Mnemonic, MNEMONIC_TILE_TOGGLE},
        {"[key=123456]", GuiAction::Mnemonic, MNEMONIC_KEY},
        {"[save]", GuiAction::Host_Record, 0},
        {"pf1", GuiAction::Host_Record, 0},
        {"[pf1", GuiAction::Host_Record, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const GuiAction a = Gui_Action_Decide(c.text);
        EXPECT_EQ(a.kind, c.kind);
        EXPECT_EQ(a.code, c.code);
        // The text is kept whole, brackets included, so the number in the key entry is still there
        // for whoever carries out the code.
        EXPECT_EQ(a.text, c.kind == GuiAction::None ? "" : c.text);
    }
    EXPECT_EQ(Gui_Action_Decide(nullptr).kind, GuiAction::None);
}

TEST(GuiActions, MouseActionsGiveTheCharactersAtTheirCellsPlaces) {
    struct Case {
        const char* action;
        const char* row;  // nullptr: no cell
        const char* column;
    };
    // The characters are taken by position: after the seven of the prefix come two for the column,
    // a comma, and two for the row. The closing bracket is not needed, but the prefix must be in
    // lower case and each cell character must be acceptable.
    const Case cases[] = {
        {"[mouse 05,12]", "12", "05"},
        {"[mouse 0A,1f]", "1f", "0A"},  // as they stand, whatever the digits
        {"[mouse 05,12", "12", "05"},
        {"[mouse 05,1", nullptr, nullptr},  // too short for the row
        {"[mouse 05,~2]", nullptr, nullptr},
        {"[mouse 0\t,12]", nullptr, nullptr},
        {"[MOUSE 05,12]", nullptr, nullptr},
        {"", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        // Two characters and the terminator. The filler makes a parse that reports success without
        // writing fail the comparison.
        char row[3] = "xx";
        char column[3] = "xx";
        ASSERT_EQ(Gui_Parse_Mouse_Action(c.action, row, column), c.row != nullptr);
        if (c.row == nullptr) continue;
        EXPECT_STREQ(row, c.row);
        EXPECT_STREQ(column, c.column);
    }
    char row[3];
    char column[3];
    EXPECT_FALSE(Gui_Parse_Mouse_Action(nullptr, row, column));
}

// Adds a laid-out screen to the tables: four buttons in row 5 that differ only in their action,
// and tiles that overlap the label and the field to show which is asked first.
class GuiMouseTest : public GuiTablesTest {
  protected:
    void SetUp() override {
        Gui_Store(t, 0, Button(10, 5, 6, 1, "[save]"));
        Gui_Store(t, 1, Button(20, 5, 6, 1, "[mouse 05,12]"));
        Gui_Store(t, 2, Button(30, 5, 6, 1, "[mouse 5,1"));
        Gui_Store(t, 3, Button(40, 5, 6, 1, ""));
        Gui_Store(t, 0, Field(1, 10, 20, 1, 0));
        Gui_Store(t, 0, Label(1, 12, "[pf3]"));
        Gui_Store(t, 0, Tile(60, 10, 0, "[pick]"));
        Gui_Store(t, 1, Tile(1, 12, 0, "[drop]"));   // over the label
        Gui_Store(t, 2, Tile(15, 10, 0, "[load]"));  // over the field
    }
    GuiMouseDecision Click(uint32_t message, int column, int row, bool tiles_live = false,
                           bool tiles_enabled = false) {
        return Gui_Mouse_Decide(t, &press_, message, column, row, tiles_live, tiles_enabled);
    }
    // The item held down between two messages, with column -1 when none is. Gui_Mouse_Decide both
    // reads and changes it, so an up message depends on the down before it.
    GuiPress press_;
};

TEST_F(GuiMouseTest, AButtonDrawsPressedOnDownAndFiresOnUpEvenOffIt) {
    GuiMouseDecision d = Click(Down, 12, 5);
    EXPECT_EQ(d.answer, GUI_HIT_TAKEN);
    EXPECT_EQ(d.draw_kind, GUI_KIND_BUTTON);
    EXPECT_EQ(d.draw_look, GUI_LOOK_PRESSED);
    EXPECT_EQ(d.action.kind, GuiAction::None) << "nothing goes out on down";
    EXPECT_EQ(press_.column, 12);

    // The release acts on the button remembered from the down message, not on what lies under the
    // pointer, so it is drawn normal again and its action goes out.
    d = Click(Up, 70, 20);  // released off the button
    EXPECT_EQ(d.answer, GUI_HIT_TAKEN);
    EXPECT_EQ(d.draw_kind, GUI_KIND_BUTTON);
    EXPECT_EQ(d.draw_slot, 0);
    EXPECT_EQ(d.draw_look, GUI_LOOK_NORMAL);
    EXPECT_TRUE(d.beep);
    EXPECT_EQ(d.action.kind, GuiAction::Host_Record);
    EXPECT_EQ(d.action.text, "[save]");
    EXPECT_EQ(press_.column, -1) << "the press is forgotten";

    // The same release with no press remembered is an ordinary click to send on. A down message on
    // an empty place is taken silently, so one click is reported once.
    d = Click(Up, 70, 20);  // nothing held, nothing under it
    EXPECT_EQ(d.answer, GUI_HIT_SEND_CLICK);
    EXPECT_EQ(Click(Down, 70, 20).answer, GUI_HIT_TAKEN);
}

TEST_F(GuiMouseTest, MouseActionsSendTheirCellsOthersAreIgnored) {
    Click(Down, 21, 5);
    GuiMouseDecision d = Click(Up, 21, 5);
    EXPECT_EQ(d.answer, GUI_HIT_SEND_MOUSE);
    EXPECT_STREQ(d.row_field, "12");
    EXPECT_STREQ(d.column_field, "05");

    // This action begins like a mouse action but is too short to parse. It is flagged as bad and
    // dropped, not passed to the host as text like other unknown actions.
    Click(Down, 31, 5);
    d = Click(Up, 31, 5);
    EXPECT_EQ(d.answer, GUI_HIT_TAKEN);
    EXPECT_TRUE(d.bad_mouse_action);
    EXPECT_EQ(d.action.kind, GuiAction::None);

    Click(Down, 41, 5);
    d = Click(Up, 41, 5);
    EXPECT_EQ(d.answer, GUI_HIT_TAKEN) << "an empty action";
    EXPECT_FALSE(d.beep);
}

TEST_F(GuiMouseTest, FieldsLabelsTilesAndOtherButtons) {
    struct Case {
        const char* name;
        uint32_t message;
        int column, row;
        bool tiles_live, tiles_enabled;
        GuiHitAnswer answer;
        bool tile_toggle, touch_keyboard;
        GuiAction::Kind action;
    };
    const Case cases[] = {
        {"field down", Down, 3, 10, false, false, GUI_HIT_TAKEN, false, false, GuiAction::None},
        {"field up", Up, 3, 10, false, false, GUI_HIT_SEND_CLICK, false, true, GuiAction::None},
        {"field up, tiles on", Up, 3, 10, false, true, GUI_HIT_SEND_CLICK, true, false,
         GuiAction::None},
        {"label down", Down, 2, 12, false, false, GUI_HIT_TAKEN, false, false, GuiAction::None},
        {"label up", Up, 2, 12, false, false, GUI_HIT_TAKEN, false, false, GuiAction::Mnemonic},
        {"tile up, live", Up, 61, 11, true, false, GUI_HIT_TAKEN, false, false,
         GuiAction::Host_Record},
        {"tile up, not live", Up, 61, 11, false, false, GUI_HIT_SEND_CLICK, false, false,
         GuiAction::None},
        // Tiles come first, over labels and fields alike.
        {"tile over a label", Up, 2, 12, true, false, GUI_HIT_TAKEN, false, false,
         GuiAction::Host_Record},
        {"tile over a field", Up, 16, 10, true, false, GUI_HIT_TAKEN, false, false,
         GuiAction::Host_Record},
        {"double click", 0x203, 12, 5, false, false, GUI_HIT_TAKEN, false, false, GuiAction::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with nothing held, so an up message here is judged by what is under the
        // pointer. Labels and live tiles act on it even without a down message before it.
        press_ = GuiPress{};
        const GuiMouseDecision d = Click(c.message, c.column, c.row, c.tiles_live, c.tiles_enabled);
        EXPECT_EQ(d.answer, c.answer);
        EXPECT_EQ(d.tile_toggle, c.tile_toggle);
        EXPECT_EQ(d.touch_keyboard, c.touch_keyboard);
        EXPECT_EQ(d.action.kind, c.action);
    }
    // A live tile is pressed like a button.
    press_ = GuiPress{};
    const GuiMouseDecision d = Click(Down, 61, 11, true);
    EXPECT_EQ(d.draw_kind, GUI_KIND_TILE);
    EXPECT_EQ(d.draw_look, GUI_LOOK_PRESSED);
}

}  // namespace
