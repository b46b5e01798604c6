// The view's key filter: sequences of key messages, the key records they queue and the key-ups
// they post back through the frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base_mfc/view_fixture.h"
#include "platform/ui_messages.h"

namespace {

constexpr LPARAM Repeat = 0x40000001;  // a repeated key-down: previous state set, count 1
// Bits 30 and 31 are set and the count is 1, as Windows sends with a real release: the key was
// down and is now going up.
constexpr LPARAM Up = static_cast<LPARAM>(0xC0000001u);

KeyMessage Down(uint32_t vkey, LPARAM lparam = 1) {
    return KeyMessage{WM_KEYDOWN, vkey, lparam};
}
KeyMessage Up_(uint32_t vkey) {
    return KeyMessage{WM_KEYUP, vkey, Up};
}
KeyMessage Char(char16_t c) {
    return KeyMessage{WM_CHAR, c, 1};
}

// A queued record in short: key code, character and the side flags that matter.
struct Sent {
    uint32_t vkey;
    uint32_t character;
    uint32_t message;
    friend bool operator==(const Sent&, const Sent&) = default;
};

void PrintTo(const Sent& s, std::ostream* os) {
    *os << "{vkey 0x" << std::hex << s.vkey << ", char 0x" << s.character << ", msg 0x" << s.message
        << "}";
}

class KeyFilterTest : public ViewTest {
  protected:
    // Feeds the messages, each key-up the view posts back going round the frame right
    // after the message that caused it.
    std::vector<int> Feed(const std::vector<KeyMessage>& messages) {
        // Holds the answers to the given messages only; those to key-ups posted back are dropped,
        // so the result has one entry for each message passed in.
        std::vector<int> results;
        for (const KeyMessage& m : messages) {
            results.push_back(view_->Filter_Key(m));
            while (!frame_.posted.empty()) {
                const KeyMessage back = frame_.posted.front();
                // Taken off the list before it is filtered, since handling it may post another
                // key-up, which the loop then picks up as well.
                frame_.posted.erase(frame_.posted.begin());
                posted_back_.push_back(back);
                view_->Filter_Key(back);
            }
        }
        return results;
    }
    // Reduces what Keys() hands over to the compared fields. The tests expect only the records
    // since the previous call, so call it once per check and keep the result.
    std::vector<Sent> Sent_Keys() {
        std::vector<Sent> out;
        for (const KeyRecord& k : Keys())
            out.push_back(Sent{k.vkey, k.character, k.message});
        return out;
    }

    std::vector<KeyMessage> posted_back_;
};

TEST_F(KeyFilterTest, SequencesQueueTheirRecordsAndPostKeyUpsForHeldKeys) {
    struct Case {
        const char* what;
        std::vector<KeyMessage> messages;
        std::vector<Sent> sent;
        std::vector<KeyMessage> posted;
    };
    // VK_F1 + 4 is F5 and VK_F1 + 1 is F2. The held arrow gets four key-downs, which give two
    // records and two posted key-ups; the closing release adds none. Posted key-ups carry 1 as
    // their last field, unlike the Up value of a real release, and the comparison relies on that.
    const Case cases[] = {
        {"a typed character goes with its key",
         {Down('A'), Char(u'a'), Up_('A')},
         {{'A', 'a', WM_CHAR}},
         {}},
        {"a key without a character goes at its key-up",
         {Down(VK_F1 + 4), Up_(VK_F1 + 4)},
         {{VK_F1 + 4, 0, WM_KEYUP}},
         {}},
        {"a held arrow reaches the host once per repeat pair",
         {Down(VK_DOWN), Down(VK_DOWN, Repeat), Down(VK_DOWN, Repeat), Down(VK_DOWN, Repeat),
          Up_(VK_DOWN)},
         {{VK_DOWN, 0, WM_KEYUP}, {VK_DOWN, 0, WM_KEYUP}},
         {{WM_KEYUP, VK_DOWN, 1}, {WM_KEYUP, VK_DOWN, 1}}},
        {"a held function key ends itself and drops the repeat",
         {Down(VK_F1 + 1), Down(VK_F1 + 1, Repeat), Up_(VK_F1 + 1)},
         {{VK_F1 + 1, 0, WM_KEYUP}},
         {{WM_KEYUP, VK_F1 + 1, 1}}},
        {"F24 is never a key", {Down(VK_F24), Up_(VK_F24)}, {}, {}},
        {"a pending 255 is never sent", {Down(255), Char(u'x'), Up_(255)}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        posted_back_.clear();
        Feed(c.messages);
        EXPECT_EQ(Sent_Keys(), c.sent);
        EXPECT_EQ(posted_back_, c.posted);
        EXPECT_EQ(view_->Pending_Key().vkey, 0u) << "nothing left pending";
    }
}

// With the default setting a key-down answers 0, while the character and the key-up answer 1;
// repeats and F24 going down answer 0 too. With client_trap_key=0 all three answer 0.
TEST_F(KeyFilterTest, KeyDownsAnswerTheHookAndTheRestTheTrapSetting) {
    EXPECT_EQ(Feed({Down('B'), Char(u'b'), Up_('B')}), (std::vector<int>{0, 1, 1}));
    EXPECT_EQ(Feed({Down(VK_LEFT), Down(VK_LEFT, Repeat), Down(VK_F24)}),
              (std::vector<int>{0, 0, 0}));
    Load("client_trap_key=0\r\n");
    EXPECT_EQ(Feed({Down('B'), Char(u'b'), Up_('B')}), (std::vector<int>{0, 0, 0}));
}

TEST_F(KeyFilterTest, StickyModifiersKeepTheKeyCode) {
    struct Case {
        HeldModifiers held;
        KeyMessage down;
        // Pointers to members let one loop check a different pair of flags for each modifier.
        uint8_t KeyRecord::*flag;
        uint8_t KeyRecord::*side;
    };
    HeldModifiers shift;
    shift.shift_left = true;
    HeldModifiers control;
    control.control_right = true;
    HeldModifiers alt;
    alt.alt_left = true;
    const Case cases[] = {
        {shift, Down('A'), &KeyRecord::shift, &KeyRecord::shift_left},
        {control, Down('C'), &KeyRecord::control, &KeyRecord::control_right},
        {alt, KeyMessage{WM_SYSKEYDOWN, 'X', 1}, &KeyRecord::alt, &KeyRecord::alt_left},
    };
    for (const Case& c : cases) {
        frame_.held = c.held;
        view_->Filter_Key(c.down);
        const KeyRecord& pending = view_->Pending_Key();
        EXPECT_EQ(pending.vkey, c.down.wparam) << "the defaults never put a modifier's code in";
        EXPECT_EQ(pending.*(c.flag), 1);
        // While the key is pending only the general flag is set; the flag for the left or right
        // side stays 0 although that side is held.
        EXPECT_EQ(pending.*(c.side), 0);
        // The key-up message is one above its key-down: 0x100 becomes 0x101 for WM_KEYDOWN and
        // 0x104 becomes 0x105 for WM_SYSKEYDOWN, so one expression serves both kinds.
        Feed({KeyMessage{c.down.message + 1, c.down.wparam, Up}});
        const std::vector<KeyRecord> keys = Keys();
        ASSERT_EQ(keys.size(), 1u);
        EXPECT_EQ(keys[0].vkey, c.down.wparam);
    }
}

TEST_F(KeyFilterTest, WithoutStickyModesAModifierStandsForItsSideUntilTheKeyEnds) {
    Load("shift_sticky_mode=0\r\nctrl_sticky_mode=0\r\n");
    frame_.held.shift_right = true;
    view_->Filter_Key(Down('A'));
    // The modifier's code takes the place of the key while it is pending, and vkey_raw keeps the
    // 'A' that is put back later.
    EXPECT_EQ(view_->Pending_Key().vkey, uint32_t{VK_RSHIFT});
    EXPECT_EQ(view_->Pending_Key().vkey_raw, uint32_t{'A'});
    Feed({Char(u'A'), Up_('A')});
    std::vector<KeyRecord> keys = Keys();
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].vkey, uint32_t{'A'}) << "the character brings the key back";
    EXPECT_EQ(keys[0].shift_right, 1);

    // Clears the shift first, so that the second half tests control alone. F1 has no character,
    // which leaves the key-up to bring the code back.
    frame_.held = HeldModifiers{};
    frame_.held.control_left = true;
    view_->Filter_Key(Down(VK_F1));
    EXPECT_EQ(view_->Pending_Key().vkey, uint32_t{VK_LCONTROL});
    Feed({Up_(VK_F1)});
    keys = Keys();
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].vkey, uint32_t{VK_F1}) << "so does the key-up";
    EXPECT_EQ(keys[0].control_left, 1);
}

TEST_F(KeyFilterTest, ABoundKeyGoesToTheFrameInstead) {
    KeyRecord probe{};
    probe.vkey = VK_F1 + 7;
    // The probe has no modifier set, so the binding is for plain F8. The Q typed after it shows
    // that the filter goes on queueing other keys.
    frame_.bound_key = Win_Pack_Key_Code(probe);
    Feed({Down(VK_F1 + 7), Up_(VK_F1 + 7), Down('Q'), Char(u'q'), Up_('Q')});
    const std::vector<Sent> sent = Sent_Keys();
    EXPECT_EQ(sent, (std::vector<Sent>{{'Q', 'q', WM_CHAR}}));
}

// A typed key the key mailbox has no room for is lost: the log names it and the user hears it.
TEST_F(KeyFilterTest, ARefusedKeyIsLoggedAndBeeps) {
    // Fills the box with one-byte messages until a send is refused, so the key typed next finds no
    // room whatever the box's capacity is.
    while (Mbx_Send_Msg(boxes_.key, "k", 1, 0) == 0) {
    }
    Feed({Down('Q'), Char(u'q'), Up_('Q')});
    // The beep request reaches the frame as a posted message, so it can be counted only after the
    // posts are delivered.
    Deliver_Posts();
    EXPECT_EQ(std::count(frame_messages_.begin(), frame_messages_.end(), UWM_BEEP), 1);
    EXPECT_TRUE(Logged("key lost: code=517100 vk=51 char=0071"));
}

}  // namespace
