// The GUI element services through the parser and the dispatcher, against a recording view:
// the records each request hands over, their limits and colours, the clear flag, the cipher's
// scramble, and the handlers of the GUI text, source, image and view-record services.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "basecode/colors.h"
#include "basecode/config_load.h"
#include "basecode/crc32.h"
#include "basecode/logger.h"
#include "basecode/neighbours.h"
#include "basecode/screen_state.h"
#include "display/image_cache.h"
#include "display/screen_pages.h"
#include "encryption/session_cipher.h"
#include "network/service_dispatch.h"
#include "network/service_gui_decoders.h"
#include "network/service_gui_handlers.h"
#include "network/service_gui_records.h"
#include "network/service_parser.h"
#include "network/service_transfer_names.h"
#include "platform/file_layer.h"
#include "platform/ui_messages.h"
#include "standins/loopback_ftp.h"
#include "standins/loopback_http.h"
#include "support/recording_window_port.h"
#include "support/test_home.h"

using namespace std::string_literals;

namespace {

std::string Req(int service, const std::string& fields, int scramble = 0) {
    char head[16];
    std::snprintf(head, sizeof(head), "0A0%04d%02d~", scramble, service);
    return head + fields;
}

// The default colours the tests give the view, red first.
constexpr GuiColors Button_Defaults = {0x111111, 0x222222, 0x333333};
constexpr GuiColors Field_Defaults = {0x445566, 0x778899, 0xAABBCC};

using SentRecord =
    std::variant<std::monostate, GuiButton, GuiField, GuiLabel, GuiTile, GuiStatusBar,
                 GuiElementList, ServiceGuiSource, ServiceGuiImage, std::string>;
struct Sent {
    WindowTarget target;
    uint32_t msg;
    WPARAM wparam;
    SentRecord record;
};

template <typename T, typename... Rest>
SentRecord Copy_Of(WindowPayload* payload) {
    if (auto* p = dynamic_cast<PayloadOf<T>*>(payload)) return p->value;
    if constexpr (sizeof...(Rest) > 0) {
        return Copy_Of<Rest...>(payload);
    } else {
        return std::monostate{};
    }
}

class ServiceGuiTest : public QvTest {
  protected:
    void SetUp() override {
        Service_Reset_Handlers();
        Service_Gui_Reset();
        Service_Set_Image_Download(SERVICE_IMAGE_NONE);
        Service_Gui_Init();
        // The button and field colours of the settings.
        home_.Write_File("quorvant.ini",
                         "[defaults]\r\nbutton_background_color=0x111111\r\n"
                         "button_caption_color=0x222222\r\nbutton_border_color=0x333333\r\n"
                         "field_background_color=0x445566\r\nfield_text_color=0x778899\r\n"
                         "field_border_color=0xAABBCC\r\n");
        ASSERT_EQ(Config_Load_All(0), 0);
        port_.Set_Send_Handler(
            [this](WindowTarget target, uint32_t msg, WPARAM w, LPARAM, WindowPayload* p) {
                sent_.push_back(
                    {target, msg, w,
                     Copy_Of<GuiButton, GuiField, GuiLabel, GuiTile, GuiStatusBar, GuiElementList,
                             ServiceGuiSource, ServiceGuiImage, std::string>(p)});
                const auto answer = answers_.find(msg);
                return answer != answers_.end() ? answer->second : LRESULT{0};
            });
        Screen_Set_Gui_Active(false);
    }
    void TearDown() override {
        Crypt_Set_Mode(CRYPT_MODE_OFF);
        Service_Gui_Reset();
        Service_Reset_Handlers();
        Service_Set_Image_Download(SERVICE_IMAGE_NONE);
    }

    // Parses and dispatches one request; the dispatcher's status.
    int Handle(const std::string& request) {
        sent_.clear();
        text_ = request;
        text_.push_back('\0');
        ServiceEntry entry;
        int service = 0;
        EXPECT_EQ(
            Service_Parse_Request(text_.data(), static_cast<int>(request.size()), &service, &entry),
            0);
        return Service_Dispatch(service, entry, Service_Result());
    }

    // The records of one kind that reached the view.
    template <typename T>
    std::vector<T> Records() const {
        std::vector<T> out;
        for (const Sent& s : sent_)
            if (const T* r = std::get_if<T>(&s.record)) out.push_back(*r);
        return out;
    }
    std::vector<uint32_t> Messages() const {
        std::vector<uint32_t> out;
        for (const Sent& s : sent_)
            out.push_back(s.msg);
        return out;
    }

    // A file of the image cache, which lies under the test's home.
    static std::string Cache_File(const std::string& name) {
        char dir[1024];
        EXPECT_GT(image_cache_dir(dir, sizeof(dir)), 0);
        return std::string(dir) + "/" + name;
    }
    static void Write_Cache(const std::string& name, const std::string& content) {
        std::ofstream(Cache_File(name), std::ios::binary) << content;
    }

    RecordingWindowPort port_;
    std::vector<Sent> sent_;
    std::map<uint32_t, LRESULT> answers_;
    std::string text_;
};

// ---- Buttons ----

constexpr const char* Button_Place = "0010201001";  // column 1, row 2, width 10, height 1

struct ButtonCase {
    std::string token;  // after the place
    bool sent;
    char alignment;
    GuiColors colors;  // red first
    std::string label;
    std::string action;
};

TEST_F(ServiceGuiTest, ButtonTokensGiveTheirColoursAlignmentLabelAndAction) {
    const GuiColors d = Button_Defaults;
    const ButtonCase cases[] = {
        // First colour, an empty second slot, a third colour and "L" before the "]".
        {"[rgb FF0000,,0000FFL]Save~[save]",
         true,
         'L',
         {0xFF0000, d[1], 0x0000FF},
         "Save",
         "[save]"},
        {"[rgb 00FF00]OK~ok", true, 'C', {0x00FF00, d[1], d[2]}, "OK", "ok"},
        {"[rgb ,ABCDEF]Go~r", true, 'C', {d[0], 0xABCDEF, d[2]}, "Go", "r"},
        {"[rgb ,ABCDEF]R~r", false},  // "R" aligns: the label is empty
        {"FExit~x", true, 'F', d, "Exit", "x"},
        {"A[hex 7E]B[hex 7C]C~act", true, 'C', d, "A~B|C", "act"},
        {std::string(199, 'b') + "~a", true, 'C', d, std::string(199, 'b'), "a"},
        {"go~" + std::string(31, 'a'), true, 'C', d, "go", std::string(31, 'a')},
        // Nothing goes to the view:
        {"~act", false},                        // an empty label
        {std::string(200, 'b') + "~a", false},  // a label of 200 bytes
        {"go~" + std::string(32, 'a'), false},  // an action of 32 bytes
        {"go~", false},                         // no action
        {"Label only", false},                  // no '~'
        {"[rgb 123456]L", false},               // nothing after the group
    };
    for (const ButtonCase& c : cases) {
        SCOPED_TRACE(c.token);
        EXPECT_EQ(Handle(Req(51, "0~"s + Button_Place + c.token + "~")), SERVICE_ERR_NO_HANDLER);
        const auto buttons = Records<GuiButton>();
        ASSERT_EQ(buttons.size(), c.sent ? 1u : 0u);
        if (!c.sent) continue;
        const GuiButton& b = buttons[0];
        EXPECT_EQ(sent_[0].msg, UWM_GUI_NEW_BUTTON);
        EXPECT_EQ(b.place.column, 1);
        EXPECT_EQ(b.place.row, 2);
        EXPECT_EQ(b.place.width, 10);
        EXPECT_EQ(b.place.height, 1);
        EXPECT_EQ(b.alignment, c.alignment);
        for (int i = 0; i < GUI_COLOR_SLOTS; ++i)
            EXPECT_EQ(b.colors[i], Color_Swap_RB(c.colors[static_cast<size_t>(i)])) << i;
        EXPECT_EQ(b.label, c.label);
        EXPECT_EQ(b.action, c.action);
    }
}

TEST_F(ServiceGuiTest, TheClearFlagClearsTheKindBeforeAnyTokenAndEmptyTokensAreSkipped) {
    // A clear flag and no tokens only clears the buttons.
    EXPECT_EQ(Handle(Req(51, "1~~")), SERVICE_ERR_NO_HANDLER);
    ASSERT_EQ(sent_.size(), 1u);
    EXPECT_EQ(sent_[0].msg, UWM_GUI_ENABLE);
    EXPECT_EQ(sent_[0].wparam, 2u);
    EXPECT_EQ(sent_[0].target, WindowTarget::View);
    Handle(Req(51, "1"));  // cut before any body
    EXPECT_EQ(Messages(), std::vector<uint32_t>{UWM_GUI_ENABLE});

    Handle(Req(51, "1~||"s + Button_Place + "A~a||" + Button_Place + "B~b~"));
    EXPECT_EQ(Messages(),
              (std::vector<uint32_t>{UWM_GUI_ENABLE, UWM_GUI_NEW_BUTTON, UWM_GUI_NEW_BUTTON}));
    // Each kind clears its own elements.
    for (const auto& [service, kind] : {std::pair{52, 3}, {59, 1}, {61, 7}}) {
        Handle(Req(service, "1~~"));
        ASSERT_EQ(sent_.size(), 1u) << service;
        EXPECT_EQ(sent_[0].wparam, static_cast<WPARAM>(kind)) << service;
    }
    Handle(Req(51, "0~~"));
    EXPECT_TRUE(sent_.empty());
}

TEST_F(ServiceGuiTest, ScrambledTokensAreReadInCipherModeOne) {
    Crypt_Set_Mode(CRYPT_MODE_SCRAMBLE);
    ASSERT_EQ(Crypt_Set_Key(1234, 8), 0);
    const int scramble = 77;
    std::string request = Req(51, "0~"s + Button_Place + "Save~[save]~", scramble);
    // The body between the clear flag and the closing byte travels scrambled.
    Crypt_Xor_Decode(request.data() + 12, request.size() - 13, scramble);
    Handle(request);
    const auto buttons = Records<GuiButton>();
    ASSERT_EQ(buttons.size(), 1u);
    EXPECT_STREQ(buttons[0].label, "Save");
    EXPECT_STREQ(buttons[0].action, "[save]");
}

// ---- Fields ----

TEST_F(ServiceGuiTest, FieldTokensExpandTheirBlankRunsWithinTheirRoom) {
    const std::string run = "\xFE\xFF";                           // 255 blanks
    const std::string fits = run + run + run + run + "abc";       // 1023 bytes once expanded
    const std::string too_long = run + run + run + run + "abcd";  // 1024
    Handle(Req(52,
               "0~00304020005A\xFE\x05Z|0050631200"
               "7Name|00304020005" +
                   too_long + "|00304020005" + fits +
                   "|0010101000"
                   "1Next~"));
    const auto fields = Records<GuiField>();
    ASSERT_EQ(fields.size(), 4u) << "the over-long field alone is refused";
    EXPECT_EQ(fields[0].column, 3);
    EXPECT_EQ(fields[0].row, 4);
    EXPECT_EQ(fields[0].height, 1);
    EXPECT_EQ(fields[0].width, 20);
    EXPECT_EQ(fields[0].state, 5);
    EXPECT_STREQ(fields[0].text, "A     Z");
    for (int i = 0; i < GUI_COLOR_SLOTS; ++i)
        EXPECT_EQ(fields[0].colors[i], Color_Swap_RB(Field_Defaults[static_cast<size_t>(i)]));
    // A kind digit above 1 is the height, with a two-digit width after it.
    EXPECT_EQ(fields[1].column, 5);
    EXPECT_EQ(fields[1].height, 3);
    EXPECT_EQ(fields[1].width, 12);
    EXPECT_EQ(fields[1].state, 7);
    EXPECT_STREQ(fields[1].text, "Name");
    // It fits, but is longer than a field's text: the field comes without it.
    EXPECT_STREQ(fields[2].text, "");
    EXPECT_STREQ(fields[3].text, "Next") << "the next field is read whole";
    EXPECT_EQ(fields[3].width, 10);

    // A text of 199 bytes is kept, 200 are not.
    Handle(Req(52, "0~00304020005" + std::string(199, 't') + "|00304020005" +
                       std::string(200, 't') + "~"));
    const auto limits = Records<GuiField>();
    ASSERT_EQ(limits.size(), 2u);
    EXPECT_EQ(std::string(limits[0].text), std::string(199, 't'));
    EXPECT_STREQ(limits[1].text, "");
}

TEST_F(ServiceGuiTest, AFieldUpdateCarriesTheStateAndTextOfTheFieldAtItsPlace) {
    Handle(Req(53, "00304012Hello\xFE\x02!~"));
    ASSERT_EQ(Messages(), std::vector<uint32_t>{UWM_GUI_UPDATE_FIELD});
    GuiField f = Records<GuiField>()[0];
    EXPECT_EQ(f.column, 3);
    EXPECT_EQ(f.row, 4);
    EXPECT_EQ(f.state, 12);
    EXPECT_STREQ(f.text, "Hello  !");
    Handle(Req(53, "00304000" + std::string(200, 'u') + "~"));
    EXPECT_EQ(std::string(Records<GuiField>()[0].text), std::string(200, 'u'));
    Handle(Req(53, "00304000" + std::string(201, 'u') + "~"));
    EXPECT_STREQ(Records<GuiField>()[0].text, "");
    const std::string run = "\xFE\xFF";
    Handle(Req(53, "00304000" + run + run + run + run + run + "~"));  // runs past the room
    EXPECT_TRUE(sent_.empty());
}

// ---- Labels and tiles ----

TEST_F(ServiceGuiTest, LabelsRememberTheirGroupAndBlankAnEmptyLabel) {
    const std::string group29(29, 'g');
    Handle(Req(59,
               "0~0010200501"
               "2013first~One~act|"  // group "first", left
               "0020200501"
               "4000~Two~|"  // no group: "first" again, right
               "0030200501"
               "1000" +
                   group29 +
                   "~Three~|"  // 29 bytes: kept
                   "0040200501"
                   "1000" +
                   group29 +
                   "g~Four~|"  // 30 bytes: the last one
                   "0050200501"
                   "3000grp~[rgb 0000FF]~act~"));  // own colour, empty label
    const auto labels = Records<GuiLabel>();
    ASSERT_EQ(labels.size(), 5u);
    EXPECT_STREQ(labels[0].group, "first");
    EXPECT_EQ(labels[0].alignment, 'L');
    EXPECT_EQ(labels[0].flags[0], 0);
    EXPECT_EQ(labels[0].flags[1], 1);
    EXPECT_EQ(labels[0].flags[2], 3);
    EXPECT_STREQ(labels[0].label, "One");
    EXPECT_STREQ(labels[0].action, "act");
    EXPECT_EQ(labels[0].place.width, 5);
    EXPECT_STREQ(labels[1].group, "first");
    EXPECT_EQ(labels[1].alignment, 'R');
    EXPECT_STREQ(labels[1].action, "");
    EXPECT_EQ(labels[2].group, group29);
    EXPECT_EQ(labels[2].alignment, 'C');
    EXPECT_EQ(labels[3].group, group29);
    EXPECT_STREQ(labels[3].label, "Four");
    // An empty label is as many blanks as the width, aligned left; the colour is its own.
    EXPECT_STREQ(labels[4].group, "grp");
    EXPECT_STREQ(labels[4].label, "     ");
    EXPECT_EQ(labels[4].alignment, 'L');
    EXPECT_EQ(labels[4].own_color, 1);
    EXPECT_EQ(labels[4].color, Color_Swap_RB(0x0000FF));
    EXPECT_STREQ(labels[4].action, "act");
    EXPECT_EQ(labels[0].own_color, 0);

    // A label of 200 bytes is not kept: blanks take its place.
    Handle(Req(59,
               "0~0010200301"
               "1000g~" +
                   std::string(200, 'l') + "~a~"));
    EXPECT_STREQ(Records<GuiLabel>()[0].label, "   ");
}

TEST_F(ServiceGuiTest, TilesTakeTheirThreeColoursAndTexts) {
    Handle(Req(59,
               "0~0010200501"
               "1000remembered~x~|"));
    Handle(Req(61,
               "0~0020300402"
               "R123--"
               "FF0000"
               "00FF00"
               "0000FF"
               "~Tile text~[tile]~"));
    const auto tiles = Records<GuiTile>();
    ASSERT_EQ(tiles.size(), 1u);
    EXPECT_EQ(sent_[0].msg, UWM_GUI_NEW_TILE);
    const GuiTile& t = tiles[0];
    EXPECT_EQ(t.place.column, 2);
    EXPECT_EQ(t.place.row, 3);
    EXPECT_EQ(t.place.width, 4);
    EXPECT_EQ(t.place.height, 2);
    EXPECT_EQ(t.alignment, 'R');
    EXPECT_EQ(t.flags[0], 1);
    EXPECT_EQ(t.flags[2], 3);
    EXPECT_EQ(t.colors[0], 0x0000FFu);
    EXPECT_EQ(t.colors[1], 0x00FF00u);
    EXPECT_EQ(t.colors[2], 0xFF0000u);
    EXPECT_STREQ(t.group, "remembered");
    EXPECT_STREQ(t.text, "Tile text");
    EXPECT_STREQ(t.action, "[tile]");
    Handle(Req(61,
               "0~0020300402"
               "X000--"
               "000000000000000000~~~"));
    EXPECT_EQ(Records<GuiTile>()[0].alignment, 'L') << "an empty text is aligned left";
}

// ---- Layout, status bar and list ----

TEST_F(ServiceGuiTest, TheLayoutModeNeedsTheFrameLayoutFlagsAndGatesTheStatusBar) {
    // The flag and the two colours are the host screen's colours, red and blue swapped.
    Handle(Req(50, "0~2~FF0000~00FF80~"));
    EXPECT_FALSE(Screen_Server_Colours().enabled);
    Handle(Req(50, "1~2~FF0000~00FF80~"));
    const ServerScreenColors colours = Screen_Server_Colours();
    EXPECT_TRUE(colours.enabled);
    EXPECT_EQ(colours.foreground, 0x0000FFu);
    EXPECT_EQ(colours.background, 0x80FF00u);
    EXPECT_EQ(Service_Gui_Layout_Mode(), 0) << "the frame's layout flags are off";
    EXPECT_TRUE(sent_.empty());
    // The status bar waits for a layout mode.
    Handle(Req(54, "1011#05123071234~"));
    EXPECT_TRUE(sent_.empty());

    // Both of them: the frame created, and its view laid out.
    Frame_Layout_Flags.frame_created = true;
    Handle(Req(50, "1~3~000000~000000~"));
    EXPECT_EQ(Service_Gui_Layout_Mode(), 0);
    Frame_Layout_Flags.view_laid_out = true;
    Handle(Req(50, "1~3~000000~000000~"));
    EXPECT_EQ(Service_Gui_Layout_Mode(), 3);
    ASSERT_EQ(sent_.size(), 1u);
    EXPECT_EQ(sent_[0].msg, UWM_VIEW_LAYOUT_0);
    EXPECT_EQ(sent_[0].target, WindowTarget::MainFrame);
    Handle(Req(54, "1011#05123071234~"));
    const auto bars = Records<GuiStatusBar>();
    ASSERT_EQ(bars.size(), 1u);
    EXPECT_EQ(sent_[0].msg, UWM_GUI_SET_ELEMENT_6);
    EXPECT_EQ(bars[0].indicators[0], 1);
    EXPECT_EQ(bars[0].indicators[1], 0);
    EXPECT_EQ(bars[0].indicators[3], 1);
    EXPECT_EQ(bars[0].field_type, '#');
    EXPECT_EQ(bars[0].numbers[0], 5);
    EXPECT_EQ(bars[0].numbers[1], 123);
    EXPECT_EQ(bars[0].numbers[2], 7);
    EXPECT_EQ(bars[0].numbers[3], 123);

    Handle(Req(50, "1~4~000000~000000~"));
    EXPECT_EQ(Service_Gui_Layout_Mode(), 0) << "no mode 4";
    EXPECT_TRUE(sent_.empty());
    Frame_Layout_Flags.frame_created = false;
    Frame_Layout_Flags.view_laid_out = false;
}

TEST_F(ServiceGuiTest, TheElementListGoesWholeWithItsLength) {
    Handle(Req(55, "0010500205~"));
    const auto lists = Records<GuiElementList>();
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(sent_[0].wparam, 10u);
    EXPECT_EQ(std::string(lists[0].list, 10), "0010500205");
}

// ---- GUI text record ----

TEST_F(ServiceGuiTest, TheGuiTextRecordKeepsEachOfItsSixPiecesUnderItsLimit) {
    const std::string request =
        Req(56, std::string(63, '1') + "|" + std::string(200, '2') + "|" + std::string(64, '3') +
                    "|Yes[hex 7C]|" + std::string(64, '5') + "|" + std::string(31, '6') + "|7~");
    EXPECT_EQ(Handle(request), 0);
    std::vector<RecordedMessage> posted = port_.Take();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].msg, UWM_GUI_TEXT_RECORD);
    EXPECT_EQ(posted[0].target, WindowTarget::View);
    EXPECT_FALSE(posted[0].sent);
    auto* text = dynamic_cast<PayloadOf<ServiceGuiText>*>(posted[0].payload.get());
    ASSERT_NE(text, nullptr) << "the view gets its own copy";
    EXPECT_EQ(std::string(text->value.piece_1), std::string(63, '1'));
    EXPECT_EQ(std::string(text->value.piece_2), std::string(200, '2'));
    EXPECT_STREQ(text->value.piece_3, "") << "64 bytes: too long";
    EXPECT_STREQ(text->value.piece_4, "Yes|");
    EXPECT_STREQ(text->value.piece_5, "");
    EXPECT_EQ(std::string(text->value.piece_6), std::string(31, '6'));

    Crypt_Set_Mode(CRYPT_MODE_SCRAMBLE);
    ASSERT_EQ(Crypt_Set_Key(99, 5), 0);
    std::string scrambled = Req(56, "Title|Body~", 21);
    Crypt_Xor_Decode(scrambled.data() + 10, scrambled.size() - 11, 21);
    Handle(scrambled);
    posted = port_.Take();
    ASSERT_EQ(posted.size(), 1u);
    text = dynamic_cast<PayloadOf<ServiceGuiText>*>(posted[0].payload.get());
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text->value.piece_1, "Title");
    EXPECT_STREQ(text->value.piece_2, "Body");
}

// ---- Element source and image ----

std::string Slurp_File(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

uint32_t Crc_Of(const std::string& content) {
    return Crc32_Update(0, content.data(), content.size());
}

std::string Source_Request(uint32_t crc, const std::string& name) {
    char fields[64];
    std::snprintf(fields, sizeof(fields), "1~002~3~%08X~", crc);
    return Req(57, fields + name + "~");
}

TEST_F(ServiceGuiTest, ACachedSourceWithTheRightCrcShowsAtOnceAndAsksNoTransfer) {
    Write_Cache("logo.png", "picture");
    EXPECT_EQ(Handle(Source_Request(Crc_Of("picture"), "imagecache/logo.png")), 1);
    EXPECT_EQ(Service_Get_Image_Download(), SERVICE_IMAGE_NONE);
    EXPECT_EQ(Messages(), (std::vector<uint32_t>{UWM_GUI_SHOW_ELEMENT, UWM_GUI_PAINT_BACKGROUND}));
    EXPECT_EQ(Records<ServiceGuiSource>()[0].cache_path, Cache_File("logo.png"));
    EXPECT_EQ(std::get<std::string>(sent_[1].record), Cache_File("logo.png"));
    EXPECT_TRUE(Screen_Gui_Active());
    EXPECT_TRUE(Platform_File_Exists(Cache_File("logo.png")));

    // Another sum: the stale file goes and the server is asked for the picture.
    EXPECT_EQ(Handle(Source_Request(Crc_Of("new picture"), "imagecache/logo.png")), 0);
    EXPECT_EQ(Service_Get_Image_Download(), SERVICE_IMAGE_SOURCE);
    EXPECT_TRUE(sent_.empty());
    EXPECT_FALSE(Platform_File_Exists(Cache_File("logo.png")));
    EXPECT_EQ(Handle(Source_Request(0, "imagecache/logo.png")), 0) << "missing: asked for";
}

TEST_F(ServiceGuiTest, EachKindOfSourceIsTreatedByItsKind) {
    Service_Set_Image_Download(SERVICE_IMAGE_PICTURE);
    EXPECT_EQ(Handle(Source_Request(0, "plain.png")), -1);
    EXPECT_TRUE(sent_.empty());
    EXPECT_EQ(Service_Get_Image_Download(), SERVICE_IMAGE_NONE);

    EXPECT_EQ(Handle(Source_Request(0, "[UPDATE_BACKGROUND]")), -1);
    EXPECT_EQ(Messages(), std::vector<uint32_t>{UWM_GUI_RESET});

    EXPECT_EQ(Handle(Source_Request(0, "[rgb 102030]")), -1);
    EXPECT_EQ(Messages(), (std::vector<uint32_t>{UWM_GUI_SHOW_ELEMENT, UWM_GUI_PAINT_BACKGROUND}));
    EXPECT_EQ(Records<ServiceGuiSource>()[0].color, 0x302010u);

    // A network source shows once its picture has been fetched into the cache.
    std::vector<std::string> fetched;
    int fetch_result = 0;
    // The fetch takes the one reading of the source its cache file is named from: the
    // credentials go to the request, never into the file's name.
    Service_Gui_Set_Image_Fetch([&](const ImageSource& source, const char* path) {
        const UrlParts& url = source.url;
        fetched.push_back(std::to_string(source.kind) + " " + url.scheme + " " + url.user + ":" +
                          url.password + " " + url.host + url.path + " " + path);
        return fetch_result;
    });
    EXPECT_EQ(Handle(Source_Request(0, "http://host/pic.png")), -1);
    EXPECT_TRUE(sent_.empty());
    fetch_result = 1;
    EXPECT_EQ(Handle(Source_Request(0, "FTP://qv%40user:p%3Aw@host/pic.png")), -1);
    EXPECT_EQ(Messages(), (std::vector<uint32_t>{UWM_GUI_SHOW_ELEMENT, UWM_GUI_PAINT_BACKGROUND}));
    EXPECT_EQ(Records<ServiceGuiSource>()[0].cache_path, Cache_File("FTPhostpic.png"));
    EXPECT_EQ(fetched, (std::vector<std::string>{
                           "3 http : host/pic.png " + Cache_File("httphostpic.png"),
                           "5 ftp qv@user:p:w host/pic.png " + Cache_File("FTPhostpic.png")}));
    // A source the URL API refuses (a password holding '#') is never fetched.
    EXPECT_EQ(Handle(Source_Request(0, "http://u:p#w@host/pic.png")), -1);
    EXPECT_TRUE(sent_.empty());
    EXPECT_EQ(fetched.size(), 2u);
    Service_Gui_Set_Image_Fetch(nullptr);

    // Names that would leave the cache folder are refused.
    for (const char* name : {"imagecache/..", "imagecache\\.", "imagecache", "imagecache:"}) {
        EXPECT_EQ(Handle(Source_Request(0, name)), -1) << name;
        EXPECT_TRUE(sent_.empty()) << name;
        EXPECT_EQ(Service_Get_Image_Download(), SERVICE_IMAGE_NONE) << name;
    }
}

std::string Image_Request(int column, int row, uint32_t crc, const std::string& name) {
    char fields[64];
    std::snprintf(fields, sizeof(fields), "%03d~%02d~003~04~5~%08X~", column, row, crc);
    return Req(58, fields + "[act]~"s + name + "~");
}

TEST_F(ServiceGuiTest, AnImageWithAPlaceBecomesAnItemAndOneWithoutOneShowsOnItsOwn) {
    Write_Cache("pic.bmp", "bits");
    EXPECT_EQ(Handle(Image_Request(2, 3, Crc_Of("bits"), "imagecache\\pic.bmp")), 1);
    EXPECT_EQ(Messages(), std::vector<uint32_t>{UWM_GUI_NEW_IMAGE});
    const ServiceGuiImage image = Records<ServiceGuiImage>()[0];
    EXPECT_EQ(std::string(image.cache_path), Cache_File("pic.bmp"));
    EXPECT_STREQ(image.first_text, "[act]");
    EXPECT_TRUE(port_.Take().size() == 1u);

    EXPECT_EQ(Handle(Image_Request(0, 0, Crc_Of("bits"), "imagecache\\pic.bmp")), 1);
    EXPECT_TRUE(sent_.empty());
    std::vector<RecordedMessage> posted = port_.Take();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].msg, UWM_GUI_IMAGE_FILE);
    auto* owned = dynamic_cast<PayloadOf<ServiceGuiImage>*>(posted[0].payload.get());
    ASSERT_NE(owned, nullptr);
    EXPECT_EQ(std::string(owned->value.cache_path), Cache_File("pic.bmp"));

    // Not cached yet: the server sends it.
    EXPECT_EQ(Handle(Image_Request(2, 3, 1, "imagecache\\other.bmp")), 0);
    EXPECT_EQ(Service_Get_Image_Download(), SERVICE_IMAGE_PICTURE);
    EXPECT_TRUE(sent_.empty());

    // Colours and plain files are no images.
    EXPECT_EQ(Handle(Image_Request(2, 3, 0, "[rgb 000000]")), -1);
    EXPECT_EQ(Handle(Image_Request(2, 3, 0, "pic.bmp")), -1);
    EXPECT_TRUE(sent_.empty());
    EXPECT_EQ(Service_Get_Image_Download(), SERVICE_IMAGE_NONE);
}

// With the program log open: a refused source's line keeps its address but never its user
// name or password.
class ServiceGuiLoggedTest : public ServiceGuiTest {
  protected:
    void SetUp() override {
        ServiceGuiTest::SetUp();
        Logger_Init();
        Log_Open(false, nullptr);
    }
    void TearDown() override {
        Log_Close();
        Logger_Term();
        ServiceGuiTest::TearDown();
    }
    std::string Log() const {
        Log_Flush();
        return home_.Read_File("quorvant.log");
    }
};

TEST_F(ServiceGuiLoggedTest, RefusedSourcesAreLoggedWithoutTheirCredentials) {
    struct Case {
        std::string source;
        std::string logged;  // the source as its line shows it
    };
    const Case cases[] = {
        {"ftps://user:Pw-s3cret@h/a.png", "ftps://h/a.png"},
        {"http:/user:Pw-s3cret@h/a.png", "http:/h/a.png"},
        {"sftp://user:Pw@s3cret/x@h/a.png", "sftp://h/a.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(Handle(Source_Request(0, c.source)), -1);
        EXPECT_EQ(Handle(Image_Request(2, 3, 0, c.source)), -1);
        EXPECT_TRUE(sent_.empty());
    }
    const std::string log = Log();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_NE(log.find("Invalid Protocol Type = 0 " + c.logged), std::string::npos);
        EXPECT_NE(log.find("Invalid Protocol Type= 0 " + c.logged), std::string::npos);
    }
    EXPECT_EQ(log.find("s3cret"), std::string::npos);
}

// Network sources are fetched from our loopback servers by the handlers themselves; the view
// hears of the progress and gets the element once the picture is in the cache.
TEST_F(ServiceGuiTest, NetworkSourcesAreFetchedIntoTheCacheBeforeTheyShow) {
    char dir[1024];
    ASSERT_GT(image_cache_dir(dir, sizeof(dir)), 0);
    const std::string png = std::string("\x89PNG\r\n\x1A\n", 8) + "picture";
    LoopbackHttpServer http;
    http.Serve("/a.png", {200, png});
    EXPECT_EQ(Handle(Image_Request(2, 3, 0, http.Url("/a.png"))), -1);
    const std::string http_file =
        std::string(dir) + "/http127.0.0.1" + std::to_string(http.Port()) + "a.png";
    EXPECT_EQ(Slurp_File(http_file), png);
    ASSERT_EQ(Messages(), (std::vector<uint32_t>{UWM_GUI_SET_VALUE, UWM_GUI_NEW_IMAGE}));
    EXPECT_EQ(sent_[0].wparam, png.size());
    EXPECT_EQ(std::get<std::string>(sent_[0].record), http_file);
    EXPECT_EQ(std::string(Records<ServiceGuiImage>()[0].cache_path), http_file);
    // Nothing to fetch: nothing shows, and the server is not answered.
    EXPECT_EQ(Handle(Image_Request(2, 3, 0, http.Url("/none.png"))), -1);
    EXPECT_TRUE(sent_.empty());

    // The user name and password reach the server only.
    LoopbackFtpServer ftp("picuser", "Pw-s3cret");
    ftp.Put("/b.gif", "GIF89a-picture");
    EXPECT_EQ(Handle(Source_Request(0, "ftp://picuser:Pw-s3cret@" + ftp.Host() + "/b.gif")), -1);
    const std::string ftp_file =
        std::string(dir) + "/ftp127.0.0.1" + std::to_string(ftp.Port()) + "b.gif";
    EXPECT_EQ(Slurp_File(ftp_file), "GIF89a-picture");
    EXPECT_EQ(Messages(), (std::vector<uint32_t>{UWM_GUI_SET_VALUE, UWM_GUI_SHOW_ELEMENT,
                                                 UWM_GUI_PAINT_BACKGROUND}));
    EXPECT_EQ(sent_[0].wparam, 0u);
    EXPECT_EQ(Records<ServiceGuiSource>()[0].cache_path, ftp_file);
    EXPECT_EQ(Records<ServiceGuiSource>()[0].text,
              "ftp://picuser:Pw-s3cret@" + ftp.Host() + "/b.gif");
}

// ---- View record ----

TEST_F(ServiceGuiTest, AViewRecordGoesToTheFrameAsItsOwnPresentationSpacePiece) {
    Crypt_Set_Mode(CRYPT_MODE_SCRAMBLE);
    ASSERT_EQ(Crypt_Set_Key(5, 4), 0);
    std::string request = Req(60, "002~007~0005~010~003~1~Hello extra~", 42);
    Crypt_Xor_Decode(request.data() + 33, 5, 42);
    EXPECT_EQ(Handle(request), 0);
    std::vector<RecordedMessage> posted = port_.Take();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].msg, UWM_VIEW_F352);
    EXPECT_EQ(posted[0].target, WindowTarget::MainFrame);
    auto* piece = dynamic_cast<PayloadOf<PspacePiece>*>(posted[0].payload.get());
    ASSERT_NE(piece, nullptr);
    EXPECT_EQ(piece->value.row, 2);
    EXPECT_EQ(piece->value.column, 7);
    EXPECT_EQ(piece->value.length, 5);
    EXPECT_EQ(std::string(piece->value.text), "Hello");
    EXPECT_EQ(piece->value.cursor_column, 10);
    EXPECT_EQ(piece->value.cursor_row, 3);
    EXPECT_EQ(piece->value.last, 1);

    EXPECT_EQ(Handle(Req(60, "002~007~0000~010~003~1~~")), 0);
    EXPECT_TRUE(port_.Take().empty()) << "nothing for a length of 0";
}

}  // namespace
