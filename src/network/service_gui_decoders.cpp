#include "network/service_gui_decoders.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string_view>

#include "basecode/colors.h"
#include "basecode/config_load.h"
#include "basecode/logger.h"
#include "basecode/neighbours.h"
#include "basecode/screen_state.h"
#include "display/display_msg.h"
#include "encryption/session_cipher.h"
#include "network/host_record.h"
#include "network/service_dispatch.h"
#include "network/service_field_reader.h"
#include "network/service_gui_elements.h"
#include "network/service_gui_handlers.h"
#include "network/service_gui_records.h"
#include "platform/window_port.h"

namespace {

// Token services: the clear flag, then "|"-separated tokens up to the request's last byte.
constexpr size_t Clear_Flag_Offset = 10;
constexpr size_t Tokens_Offset = 12;
// The bytes of a token request that are not its body: the head, the clear flag and the
// closing byte.
constexpr size_t Token_Request_Frame = 13;
constexpr char Token_Separator = '|';

// A text piece longer than this is not taken at all.
constexpr size_t Piece_Max = 445;
// Room for a field's text once its runs of blanks are expanded.
constexpr size_t Expanded_Bytes = 1024;
constexpr unsigned char Run_Length_Byte = 0xFE;

constexpr size_t Color_Digits = 6;
constexpr size_t Rgb_Group_Bytes = 12;  // "[rgb " + six digits + "]"
constexpr const char* Rgb_Prefix = "[rgb ";
constexpr size_t Rgb_Prefix_Bytes = 5;

// Label alignment digits.
constexpr int Label_Align_Left = 2;
constexpr int Label_Align_Right = 4;

// GUI text record (56): six pieces, each kept under its slot's size.
constexpr int Gui_Text_Pieces = 6;

// The element kinds a clear flag clears.
constexpr int Clear_Kind_Label = 1;
constexpr int Clear_Kind_Button = 2;
constexpr int Clear_Kind_Field = 3;
constexpr int Clear_Kind_Tile = 7;

// The values the layout request sets; the mouse task reads the mode.
std::atomic<int> g_layout_mode{0};
// The last group text a label or tile kept; used when one has none. Client thread only.
char g_group[GUI_GROUP_BYTES] = {};

// One token of a request, without its separator.
struct Token {
    const char* data;
    size_t length;

    int Digits(size_t offset, size_t digits) const {
        int value = 0;
        Record_Decimal_At(data, length, offset, digits, &value);
        return value;
    }
    int Byte(size_t offset) const {
        return offset < length ? static_cast<unsigned char>(data[offset]) : 0;
    }
    bool Starts_With(size_t offset, const char* prefix, size_t n) const {
        return offset <= length && length - offset >= n &&
               std::memcmp(data + offset, prefix, n) == 0;
    }
    // Six hexadecimal digits, red first; false when they are not all there.
    bool Color(size_t offset, uint32_t* value) const {
        return Record_Hex_At(data, length, offset, Color_Digits, value) == 0;
    }
    // From offset up to the next '~' (or the token's end); *next goes past that '~'.
    std::string_view Until_Tilde(size_t offset, size_t* next) const {
        if (offset >= length) {
            *next = length;
            return {};
        }
        const void* tilde = std::memchr(data + offset, '~', length - offset);
        const size_t end =
            tilde != nullptr ? static_cast<size_t>(static_cast<const char*>(tilde) - data) : length;
        *next = tilde != nullptr ? end + 1 : length;
        return {data + offset, end - offset};
    }
};

GuiPlace Place_Of(const Token& t) {
    GuiPlace p;
    p.column = t.Digits(0, 3);
    p.row = t.Digits(3, 2);
    p.width = t.Digits(5, 3);
    p.height = t.Digits(8, 2);
    return p;
}

// A piece of 1 to Piece_Max bytes, unescaped into out when it is then shorter than out
// (and not empty). True when kept.
bool Take_Text(std::string_view piece, char* out, size_t capacity) {
    if (piece.empty() || piece.size() > Piece_Max) return false;
    char work[Piece_Max + 1];
    std::memcpy(work, piece.data(), piece.size());
    work[piece.size()] = 0;
    const int n = Service_Unescape_Text(work);
    if (n <= 0 || static_cast<size_t>(n) >= capacity) return false;
    std::memcpy(out, work, static_cast<size_t>(n) + 1);
    return true;
}

// Expands each run (0xFE and a count byte) into that many blanks. False, and nothing
// written, when the result would not fit out with its zero: such a text is refused whole
// rather than cut.
bool Expand_Runs(std::string_view in, char* out, size_t capacity) {
    size_t n = 0;
    for (size_t i = 0; i < in.size(); ++i) {
        size_t add = 1;
        if (static_cast<unsigned char>(in[i]) == Run_Length_Byte) {
            if (i + 1 >= in.size()) break;  // a run without its count ends the text
            add = static_cast<unsigned char>(in[++i]);
        }
        if (add > capacity - 1 - n) return false;
        n += add;
    }
    n = 0;
    for (size_t i = 0; i < in.size(); ++i) {
        if (static_cast<unsigned char>(in[i]) == Run_Length_Byte) {
            if (i + 1 >= in.size()) break;
            const size_t count = static_cast<unsigned char>(in[++i]);
            std::memset(out + n, ' ', count);
            n += count;
        } else {
            out[n++] = in[i];
        }
    }
    out[n] = 0;
    return true;
}

// A field's text: 1 to Piece_Max bytes, expanded and unescaped, kept when it is then 1 to
// capacity - 1 bytes. False when the expansion does not fit (the field is refused).
bool Take_Field_Text(std::string_view piece, char* out, size_t capacity) {
    if (piece.empty() || piece.size() > Piece_Max) return true;
    char expanded[Expanded_Bytes];
    if (!Expand_Runs(piece, expanded, sizeof(expanded))) {
        LOG_ERROR("gui: field text too long once expanded, len=%zu\n", piece.size());
        return false;
    }
    const int n = Service_Unescape_Text(expanded);
    if (n > 0 && static_cast<size_t>(n) < capacity)
        std::memcpy(out, expanded, static_cast<size_t>(n) + 1);
    return true;
}

constexpr int Gui_Kind_Button = 2;
constexpr int Gui_Kind_Field = 3;

// The button's or the field's colour settings; any other kind has none (all 0).
GuiColors Gui_Default_Colors_Of_Settings(int kind) {
    const auto config = Config_Working();
    const auto color = [](auto value) { return static_cast<uint32_t>(value) & 0xFFFFFF; };
    if (kind == Gui_Kind_Button)
        return {color(config->button_background_color), color(config->button_caption_color),
                color(config->button_border_color)};
    if (kind == Gui_Kind_Field)
        return {color(config->field_background_color), color(config->field_text_color),
                color(config->field_border_color)};
    return {};
}

void Set_Colors(uint32_t (&colors)[GUI_COLOR_SLOTS], const GuiColors& from) {
    for (int i = 0; i < GUI_COLOR_SLOTS; ++i)
        colors[i] = from[static_cast<size_t>(i)];
}

void Swap_Colors(uint32_t (&colors)[GUI_COLOR_SLOTS]) {
    for (uint32_t& c : colors)
        c = Color_Swap_RB(c);
}

// ---- Buttons ----

// After the place, an optional "[rgb c1,c2,c3]" group (a bare ',' keeps a slot's default, a
// ']' after a colour ends it), an optional alignment letter, the label up to the first '~'
// and the action after it.
bool Decode_Button(const Token& t, GuiButton* b) {
    *b = GuiButton{};
    b->place = Place_Of(t);
    Set_Colors(b->colors, Gui_Default_Colors_Of_Settings(Gui_Kind_Button));
    size_t p = 10;
    bool group_open = false;
    if (t.Starts_With(p, Rgb_Prefix, Rgb_Prefix_Bytes)) {
        p += Rgb_Prefix_Bytes;
        group_open = true;
        for (int slot = 0; slot < GUI_COLOR_SLOTS && group_open; ++slot) {
            if (t.Byte(p) == ',') {
                ++p;
                continue;
            }
            uint32_t color = 0;
            if (!t.Color(p, &color)) break;
            b->colors[slot] = color;
            p += Color_Digits;
            if (t.Byte(p) == ',') {
                ++p;
            } else {
                if (t.Byte(p) == ']') {
                    ++p;
                    group_open = false;
                }
                break;
            }
        }
    }
    const int letter = t.Byte(p);
    if (letter == 'L' || letter == 'R' || letter == 'F') {
        b->alignment = static_cast<char>(letter);
        ++p;
    }
    if (group_open && t.Byte(p) == ']') ++p;
    // Without a '~' there is no action, and no button.
    if (p >= t.length) return false;
    const void* tilde = std::memchr(t.data + p, '~', t.length - p);
    if (tilde == nullptr) return false;
    const size_t at = static_cast<size_t>(static_cast<const char*>(tilde) - t.data);
    const std::string_view label(t.data + p, at - p);
    const size_t after = at + 1;
    if (!Take_Text(label, b->label, sizeof(b->label))) return false;
    const std::string_view action(t.data + after, t.length - after);
    if (!Take_Text(action, b->action, sizeof(b->action))) return false;
    Swap_Colors(b->colors);
    return true;
}

// ---- Fields ----

bool Decode_Field(const Token& t, GuiField* f) {
    *f = GuiField{};
    f->column = t.Digits(0, 3);
    f->row = t.Digits(3, 2);
    const int kind = t.Digits(5, 1);
    if (kind <= 1) {
        f->height = 1;
        f->width = t.Digits(5, 3);
    } else {
        f->height = kind;
        f->width = t.Digits(6, 2);
    }
    f->state = t.Digits(8, 3);
    Set_Colors(f->colors, Gui_Default_Colors_Of_Settings(Gui_Kind_Field));
    Swap_Colors(f->colors);
    constexpr size_t text_offset = 11;
    const std::string_view text =
        text_offset < t.length ? std::string_view(t.data + text_offset, t.length - text_offset)
                               : std::string_view();
    // A new field keeps up to 199 bytes of text.
    return Take_Field_Text(text, f->text, sizeof(f->text) - 1);
}

// ---- Labels and tiles ----

// From offset: the group text up to the next '~' (kept and remembered when it is shorter than
// the group array, else the remembered one is used), then for labels an optional "[rgb RRGGBB]"
// colour, then the label up to the next '~' and the action after it. An empty label becomes
// as many blanks as the width and is aligned left.
struct LabelParts {
    char* group;
    char* label;
    char* action;
    char* alignment;
    int32_t* own_color;  // null for tiles, which have no colour here
    uint32_t* color;
};

void Decode_Label_Texts(const Token& t, size_t p, int32_t width, const LabelParts& out) {
    size_t next = 0;
    const std::string_view group = t.Until_Tilde(p, &next);
    if (Take_Text(group, out.group, GUI_GROUP_BYTES)) {
        std::memcpy(g_group, out.group, GUI_GROUP_BYTES);
    } else {
        std::memcpy(out.group, g_group, GUI_GROUP_BYTES);
    }
    p = next;
    uint32_t color = 0;
    if (out.own_color != nullptr && t.Starts_With(p, Rgb_Prefix, Rgb_Prefix_Bytes) &&
        t.Color(p + Rgb_Prefix_Bytes, &color) && t.Byte(p + Rgb_Group_Bytes - 1) == ']') {
        *out.own_color = 1;
        *out.color = Color_Swap_RB(color);
        p += Rgb_Group_Bytes;
    }
    const std::string_view label = t.Until_Tilde(p, &next);
    if (!Take_Text(label, out.label, GUI_LABEL_BYTES)) {
        out.label[0] = 0;
        if (width > 0 && static_cast<size_t>(width) < GUI_LABEL_BYTES) {
            std::memset(out.label, ' ', static_cast<size_t>(width));
            out.label[width] = 0;
        }
        *out.alignment = 'L';
    }
    Take_Text(std::string_view(t.data + next, t.length - next), out.action, GUI_ACTION_BYTES);
}

bool Decode_Label(const Token& t, GuiLabel* l) {
    *l = GuiLabel{};
    l->place = Place_Of(t);
    const int align = t.Digits(10, 1);
    l->alignment = align == Label_Align_Left ? 'L' : align == Label_Align_Right ? 'R' : 'C';
    for (int i = 0; i < 3; ++i)
        l->flags[i] = t.Digits(11 + static_cast<size_t>(i), 1);
    Decode_Label_Texts(t, 14, l->place.width,
                       {l->group, l->label, l->action, &l->alignment, &l->own_color, &l->color});
    return true;
}

bool Decode_Tile(const Token& t, GuiTile* tile) {
    *tile = GuiTile{};
    tile->place = Place_Of(t);
    const int letter = t.Byte(10);
    tile->alignment =
        letter == 'L' || letter == 'R' || letter == 'F' ? static_cast<char>(letter) : 'C';
    for (int i = 0; i < 3; ++i)
        tile->flags[i] = t.Digits(11 + static_cast<size_t>(i), 1);
    for (int i = 0; i < GUI_COLOR_SLOTS; ++i) {
        uint32_t color = 0;
        t.Color(16 + Color_Digits * static_cast<size_t>(i), &color);
        tile->colors[i] = Color_Swap_RB(color);
    }
    Decode_Label_Texts(t, 34, tile->place.width,
                       {tile->group, tile->text, tile->action, &tile->alignment, nullptr, nullptr});
    return true;
}

// Decodes one token into its record and hands it to the view.
template <typename Record>
void Send_Token(const Token& t, uint32_t msg, bool (*decode)(const Token&, Record*)) {
    PayloadOf<Record> payload{Record{}};
    if (decode(t, &payload.value)) Send_To_View(msg, 0, 0, &payload);
}

// ---- GUI text record ----

// The piece of the text record numbered i (0..5) and its size.
std::pair<char*, size_t> Gui_Text_Slot(ServiceGuiText& f, int i) {
    switch (i) {
        case 0:
            return {f.piece_1, sizeof(f.piece_1)};
        case 1:
            return {f.piece_2, sizeof(f.piece_2)};
        case 2:
            return {f.piece_3, sizeof(f.piece_3)};
        case 3:
            return {f.piece_4, sizeof(f.piece_4)};
        case 4:
            return {f.piece_5, sizeof(f.piece_5)};
        default:
            return {f.piece_6, sizeof(f.piece_6)};
    }
}

}  // namespace

void Service_Gui_Init() {
    Service_Register_Decoder(HOST_SERVICE_GUI_LAYOUT, Service_Decode_Gui_Layout);
    Service_Register_Decoder(HOST_SERVICE_GUI_BUTTONS, Service_Decode_Gui_Tokens);
    Service_Register_Decoder(HOST_SERVICE_GUI_FIELDS, Service_Decode_Gui_Tokens);
    Service_Register_Decoder(HOST_SERVICE_GUI_FIELD_UPDATE, Service_Decode_Gui_Field_Update);
    Service_Register_Decoder(HOST_SERVICE_GUI_STATUS_BAR, Service_Decode_Gui_Status_Bar);
    Service_Register_Decoder(HOST_SERVICE_GUI_LIST, Service_Decode_Gui_List);
    Service_Register_Decoder(HOST_SERVICE_GUI_TEXT, Service_Decode_Gui_Text);
    Service_Register_Decoder(HOST_SERVICE_GUI_LABELS, Service_Decode_Gui_Tokens);
    Service_Register_Decoder(HOST_SERVICE_GUI_TILES, Service_Decode_Gui_Tokens);
    Service_Gui_Handlers_Init();
}

int Service_Decode_Gui_Layout(int, char* request, int length, ServiceEntry& entry) {
    ServiceGuiLayout* f = std::get_if<ServiceGuiLayout>(&entry.fields);
    if (f == nullptr) f = &entry.fields.emplace<ServiceGuiLayout>();
    const ServiceFieldReader r{request, static_cast<size_t>(std::max(length, 0))};
    f->gui_flag = r.Number(10);
    f->layout_mode = r.Number(12);
    uint32_t color = 0;
    Record_Hex_At(r.data, r.length, 14, Color_Digits, &color);
    f->first_color = static_cast<int32_t>(color);
    Record_Hex_At(r.data, r.length, 21, Color_Digits, &color);
    f->second_color = static_cast<int32_t>(color);

    // The host screen's writes queued before the request keep the colours they were sent under.
    Win_Flush_Display_Msgs();
    Screen_Set_Server_Colours(
        ServerScreenColors{f->gui_flag != 0, Color_Swap_RB(static_cast<uint32_t>(f->first_color)),
                           Color_Swap_RB(static_cast<uint32_t>(f->second_color))});
    g_layout_mode = 0;
    if (f->layout_mode >= 1 && f->layout_mode <= 3 && Frame_Layout_Flags.Both_On()) {
        g_layout_mode = f->layout_mode;
        Send_To_Frame(UWM_VIEW_LAYOUT_0);
    }
    return 0;
}

int Service_Decode_Gui_Tokens(int service, char* request, int length, ServiceEntry&) {
    if (request == nullptr || length < 0) return SERVICE_ERR_MALFORMED;
    ServiceFieldReader r{request, static_cast<size_t>(length)};
    int kind = Clear_Kind_Button;
    uint32_t msg = UWM_GUI_NEW_BUTTON;
    if (service == HOST_SERVICE_GUI_FIELDS) {
        kind = Clear_Kind_Field;
        msg = UWM_GUI_NEW_FIELD;
    } else if (service == HOST_SERVICE_GUI_LABELS) {
        kind = Clear_Kind_Label;
        msg = UWM_GUI_NEW_LABEL;
    } else if (service == HOST_SERVICE_GUI_TILES) {
        kind = Clear_Kind_Tile;
        msg = UWM_GUI_NEW_TILE;
    }
    if (r.Number(Clear_Flag_Offset, 1) != 0)
        Send_To_View(UWM_GUI_ENABLE, static_cast<WPARAM>(kind));
    if (r.length < Token_Request_Frame) return 0;
    // The closing byte ends the last token as the separators end the others.
    request[r.length - 1] = Token_Separator;
    Crypt_Xor_Decode(request + Tokens_Offset, r.length - Token_Request_Frame, r.Scramble());

    size_t start = Tokens_Offset;
    while (start < r.length) {
        const void* bar = std::memchr(request + start, Token_Separator, r.length - start);
        const size_t end = static_cast<size_t>(static_cast<const char*>(bar) - request);
        const Token t{request + start, end - start};
        start = end + 1;
        if (t.length == 0) continue;
        switch (service) {
            case HOST_SERVICE_GUI_FIELDS:
                Send_Token<GuiField>(t, msg, Decode_Field);
                break;
            case HOST_SERVICE_GUI_LABELS:
                Send_Token<GuiLabel>(t, msg, Decode_Label);
                break;
            case HOST_SERVICE_GUI_TILES:
                Send_Token<GuiTile>(t, msg, Decode_Tile);
                break;
            default:
                Send_Token<GuiButton>(t, msg, Decode_Button);
                break;
        }
    }
    return 0;
}

int Service_Decode_Gui_Field_Update(int, char* request, int length, ServiceEntry&) {
    if (request == nullptr || length < 0) return SERVICE_ERR_MALFORMED;
    size_t n = static_cast<size_t>(length);
    if (n > REQUEST_FIELDS_OFFSET && request[n - 1] == '~') --n;  // the closing '~'
    const Token t{request + std::min(n, REQUEST_FIELDS_OFFSET),
                  n - std::min(n, REQUEST_FIELDS_OFFSET)};
    PayloadOf<GuiField> payload{GuiField{}};
    GuiField& f = payload.value;
    f.column = t.Digits(0, 3);
    f.row = t.Digits(3, 2);
    f.state = t.Digits(5, 3);
    constexpr size_t text_offset = 8;
    const std::string_view text =
        text_offset < t.length ? std::string_view(t.data + text_offset, t.length - text_offset)
                               : std::string_view();
    if (Take_Field_Text(text, f.text, sizeof(f.text)))
        Send_To_View(UWM_GUI_UPDATE_FIELD, 0, 0, &payload);
    return 0;
}

int Service_Decode_Gui_Status_Bar(int, char* request, int length, ServiceEntry&) {
    if (request == nullptr || length < 0) return SERVICE_ERR_MALFORMED;
    if (g_layout_mode == 0) return 0;
    const Token t{request, static_cast<size_t>(length)};
    PayloadOf<GuiStatusBar> payload{GuiStatusBar{}};
    GuiStatusBar& s = payload.value;
    for (int i = 0; i < 4; ++i)
        s.indicators[i] = t.Digits(10 + static_cast<size_t>(i), 1);
    s.field_type = t.Byte(14);
    s.numbers[0] = t.Digits(15, 2);
    s.numbers[1] = t.Digits(17, 3);
    s.numbers[2] = t.Digits(20, 2);
    s.numbers[3] = t.Digits(22, 3);
    Send_To_View(UWM_GUI_SET_ELEMENT_6, 0, 0, &payload);
    return 0;
}

int Service_Decode_Gui_List(int, char* request, int length, ServiceEntry&) {
    if (request == nullptr || length < 0) return SERVICE_ERR_MALFORMED;
    // The list runs from the fields to the closing byte.
    const int n = length - static_cast<int>(REQUEST_FIELDS_OFFSET) - 1;
    if (n < 0) return 0;
    PayloadOf<GuiElementList> payload{GuiElementList{}};
    GuiElementList& list = payload.value;
    list.length = std::min(n, static_cast<int>(GUI_LIST_BYTES));
    std::memcpy(list.list, request + REQUEST_FIELDS_OFFSET, static_cast<size_t>(list.length));
    Send_To_View(UWM_GUI_ELEMENT_LIST, static_cast<WPARAM>(list.length), 0, &payload);
    return 0;
}

int Service_Decode_Gui_Text(int, char* request, int length, ServiceEntry& entry) {
    if (request == nullptr || length < 0) return SERVICE_ERR_MALFORMED;
    ServiceGuiText& f = entry.fields.emplace<ServiceGuiText>();
    ServiceFieldReader r{request, static_cast<size_t>(length)};
    Service_Descramble_Fields(r);
    size_t end = r.length;
    if (end > REQUEST_FIELDS_OFFSET && request[end - 1] == '~') --end;
    size_t start = REQUEST_FIELDS_OFFSET;
    for (int i = 0; i < Gui_Text_Pieces && start < end; ++i) {
        const void* bar = std::memchr(request + start, Token_Separator, end - start);
        const size_t stop =
            bar != nullptr ? static_cast<size_t>(static_cast<const char*>(bar) - request) : end;
        const auto [out, capacity] = Gui_Text_Slot(f, i);
        Take_Text(std::string_view(request + start, stop - start), out, capacity);
        start = stop + 1;
    }
    return 0;
}

int Service_Gui_Layout_Mode() {
    return g_layout_mode;
}

void Service_Gui_Reset() {
    g_layout_mode = 0;
    Screen_Set_Server_Colours(ServerScreenColors{});
    std::memset(g_group, 0, sizeof(g_group));
}
