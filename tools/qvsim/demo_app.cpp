#include "demo_app.h"

#include <cstdio>
#include <utility>

namespace qvsim {

namespace {

// Services the demo sends.
constexpr int Service_Clear_Screen = 12;
constexpr int Service_Text = 14;
constexpr int Service_Beep = 15;
constexpr int Service_Cursor = 17;
constexpr int Service_Clock = 18;
constexpr int Service_Session_Options = 20;
constexpr int Service_Text_At = 28;

// The cursor flag of 17 and 28 that shows the caret.
constexpr int Cursor_Shown = 1;

// Every row of the demo fits this many columns.
constexpr int Screen_Columns = 20;
// Two rows for messages, below everything else.
constexpr int Message_Row = 9;
// The menu's prompt, where the cursor waits for a choice.
constexpr int Menu_Choice_Row = 8;
constexpr char Menu_Choice_Label[] = "Choice: ";
constexpr int Menu_Choice_Column = sizeof(Menu_Choice_Label) - 1;

// Key flags that make a key a shortcut rather than a character: Control, Alt.
constexpr int Shortcut_Flags = 0x06;

// Longest scan the demo collects from its pieces; what comes beyond is dropped.
constexpr size_t Scan_Max_Bytes = 4096;

// Reverse video for the title bar, as host screen data.
constexpr char Reverse_On[] = "\x1b[7m";
constexpr char Reverse_Off[] = "\x1b[0m";
constexpr char Title[] = " QV Demo Warehouse";
constexpr char Empty_Cell = '_';

std::string Padded(std::string text) {
    if (text.size() < static_cast<size_t>(Screen_Columns)) text.resize(Screen_Columns, ' ');
    return text;
}

std::string Two_Digits(int value) {
    char text[16];
    std::snprintf(text, sizeof(text), "%02d", value);
    return text;
}

// The screen-data services' fields: position, length and data, whose length counts a closing
// byte that the client does not draw; in mode 1 the data travels scrambled. `tail` follows.
ServiceRequest Data_Request(int number, int row, int column, std::string_view text,
                            std::string_view tail) {
    ServiceRequest r;
    r.number = number;
    char head[32];
    std::snprintf(head, sizeof(head), "%s~%s~%04zu~", Two_Digits(row).c_str(),
                  Two_Digits(column).c_str(), text.size() + 1);
    r.fields = head;
    const size_t begin = r.fields.size();
    r.fields.append(text);
    r.scrambled.emplace_back(begin, r.fields.size());
    r.fields += '~';
    r.fields.append(tail);
    return r;
}

// 14: text from a position; the client leaves the cursor behind it.
ServiceRequest Text(int row, int column, std::string_view text) {
    return Data_Request(Service_Text, row, column, text, "");
}

// 28: text from a position, then the cursor to another, shown. Its second position follows
// the data's closing byte and one more "~".
ServiceRequest Text_At(int row, int column, std::string_view text, int cursor_row,
                       int cursor_column) {
    std::string tail = "~";
    tail += Two_Digits(cursor_row);
    tail += '~';
    tail += Two_Digits(cursor_column);
    tail += '~';
    tail += std::to_string(Cursor_Shown);
    tail += '~';
    return Data_Request(Service_Text_At, row, column, text, tail);
}

ServiceRequest Request(int number, std::string fields) {
    ServiceRequest r;
    r.number = number;
    r.fields = std::move(fields);
    return r;
}

// 17: the cursor to a position, shown.
ServiceRequest Cursor(int row, int column) {
    return Request(Service_Cursor, Two_Digits(row) + "~" + Two_Digits(column) + "~" +
                                       std::to_string(Cursor_Shown) + "~");
}

std::tm Local_Now() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

bool Printable(int c) {
    return c >= 0x20 && c <= 0x7E;
}

bool Is_Digit(char c) {
    return c >= '0' && c <= '9';
}

int Hex_Digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Two hexadecimal digits at text[at]; -1 when they are not.
int Hex_Byte(std::string_view text, size_t at) {
    const int high = Hex_Digit(text[at]);
    const int low = Hex_Digit(text[at + 1]);
    return high < 0 || low < 0 ? -1 : high * 16 + low;
}

// The decimal digits of text from `at` up to the next "~"; false when there are none or
// anything else.
bool Decimal_Field(std::string_view text, size_t* at, size_t* value) {
    size_t n = 0;
    size_t i = *at;
    for (; i < text.size() && Is_Digit(text[i]); ++i)
        n = n * 10 + static_cast<size_t>(text[i] - '0');
    if (i == *at || i - *at > 4 || i >= text.size() || text[i] != '~') return false;
    *value = n;
    *at = i + 1;
    return true;
}

// The data of a scan record: "AD~" symbology "~" type "~" length "~" data "~ ~", or a piece
// "AL~" length "~" data "~ ~". False when the record is neither.
bool Scan_Data(std::string_view r, bool* last, std::string* data) {
    size_t at = 0;
    if (r.substr(0, 3) == "AD~") {
        if (r.size() < 12 || Hex_Byte(r, 3) < 0 || r[5] != '~' || !Is_Digit(r[6]) || r[7] != '~')
            return false;
        at = 8;
        *last = true;
    } else if (r.substr(0, 3) == "AL~") {
        at = 3;
        *last = false;
    } else {
        return false;
    }
    size_t n = 0;
    if (!Decimal_Field(r, &at, &n) || at + n + 3 != r.size() || r.substr(at + n) != "~ ~")
        return false;
    data->assign(r.substr(at, n));
    return true;
}

// The name of a host key record "AH~" length "~" name "~"; empty when the record is none.
std::string_view Host_Key_Name(std::string_view r) {
    if (r.size() < 7 || r.substr(0, 3) != "AH~" || r.back() != '~') return {};
    size_t at = 3;
    size_t n = 0;
    if (!Decimal_Field(r, &at, &n) || at + n + 1 != r.size()) return {};
    return r.substr(at, n);
}

}  // namespace

DemoApp::DemoApp(DemoOptions options) : options_(std::move(options)) {
    if (!options_.now) options_.now = Local_Now;
}

void DemoApp::Session_Started(SessionPort& port) {
    user_.clear();
    scan_pieces_.clear();
    if (options_.cipher_mode == 1 || options_.cipher_mode == 2) {
        port.Send(Request(Service_Session_Options,
                          "0000~000~" + std::to_string(options_.cipher_mode) + "~0~0~"));
        const std::tm t = options_.now();
        char clock[64];
        std::snprintf(clock, sizeof(clock), "%04d~%02d~%02d~%02d~%02d~%02d~", t.tm_year + 1900,
                      t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
        port.Send(Request(Service_Clock, clock));
        port.Set_Cipher(options_.cipher_mode, t.tm_hour * 3600 + t.tm_min * 60 + t.tm_sec,
                        Demo_Key_Length);
    }
    Show_Sign_On(port);
}

void DemoApp::Record(std::string_view plain, SessionPort& port) {
    // A host key by name: the two that ask for the screen again draw it again, as it stands.
    if (const std::string_view name = Host_Key_Name(plain);
        name == "[redisplay]" || name == "[renegotiate]") {
        Draw_Screen(port);
        return;
    }
    // A key: "AC~" virtual key, character and flags as hexadecimal pairs, "~ ~".
    if (plain.size() == 12 && plain.substr(0, 3) == "AC~" && plain.substr(9) == "~ ~") {
        const int vkey = Hex_Byte(plain, 3);
        const int character = Hex_Byte(plain, 5);
        const int flags = Hex_Byte(plain, 7);
        if (vkey >= 0 && character >= 0 && flags >= 0) Key(vkey, character, flags, port);
        return;
    }
    bool last = false;
    std::string data;
    if (!Scan_Data(plain, &last, &data)) return;  // replies and notices need no answer
    if (scan_pieces_.size() + data.size() <= Scan_Max_Bytes) scan_pieces_ += data;
    if (!last) return;
    std::string scan;
    scan.swap(scan_pieces_);
    Scan(scan, port);
}

// ---- Screens ----

void DemoApp::Begin_Screen(DemoScreen screen, std::vector<Field> fields, SessionPort& port) {
    screen_ = screen;
    fields_ = std::move(fields);
    current_ = 0;
    messages_[0].clear();
    messages_[1].clear();
    Draw_Screen(port);
}

void DemoApp::Draw_Screen(SessionPort& port) {
    static constexpr const char* Headings[] = {"Sign on", "Main menu", "Receiving", "Picking"};
    port.Send(Request(Service_Clear_Screen, ""));
    port.Send(Text(0, 0, Reverse_On + Padded(Title) + Reverse_Off));
    port.Send(Text(1, 0, Headings[static_cast<int>(screen_)]));
    switch (screen_) {
        case DemoScreen::Sign_On:
            port.Send(Text(5, 0, "Type your name,"));
            port.Send(Text(6, 0, "then Enter"));
            break;
        case DemoScreen::Menu:
            port.Send(Text(2, 0, "User: " + user_));
            port.Send(Text(4, 0, "1 Receiving"));
            port.Send(Text(5, 0, "2 Picking"));
            port.Send(Text(6, 0, "3 Sign off"));
            port.Send(Text(Menu_Choice_Row, 0, Menu_Choice_Label + std::string(1, Empty_Cell)));
            break;
        case DemoScreen::Receiving:
        case DemoScreen::Picking:
            port.Send(Text(6, 0, "Enter/Tab: next"));
            port.Send(Text(7, 0, "F3/Esc: back"));
            break;
    }
    for (const Field& f : fields_)
        Draw_Field(f, port);
    if (!messages_[0].empty() || !messages_[1].empty()) {
        port.Send(Text(Message_Row, 0, Padded(messages_[0])));
        port.Send(Text(Message_Row + 1, 0, Padded(messages_[1])));
    }
    Place_Cursor(port);
}

void DemoApp::Show_Sign_On(SessionPort& port) {
    user_.clear();
    Begin_Screen(DemoScreen::Sign_On, {Field{"User: ", 3, 10, false, ""}}, port);
}

void DemoApp::Show_Menu(SessionPort& port) {
    Begin_Screen(DemoScreen::Menu, {}, port);
}

void DemoApp::Show_Form(DemoScreen form, SessionPort& port) {
    Begin_Screen(form, {Field{"Item: ", 3, 10, false, ""}, Field{"Qty:  ", 4, 3, true, ""}}, port);
}

void DemoApp::Draw_Field(const Field& f, SessionPort& port) {
    std::string line = f.label + f.text;
    line.append(static_cast<size_t>(f.width) - f.text.size(), Empty_Cell);
    port.Send(Text(f.row, 0, line));
}

void DemoApp::Message(const std::string& first, const std::string& second, SessionPort& port) {
    messages_[0] = first;
    messages_[1] = second;
    port.Send(Text(Message_Row, 0, Padded(first)));
    port.Send(Text(Message_Row + 1, 0, Padded(second)));
    Place_Cursor(port);
}

void DemoApp::Place_Cursor(SessionPort& port) {
    if (fields_.empty()) {
        port.Send(Cursor(Menu_Choice_Row, Menu_Choice_Column));
        return;
    }
    const Field& f = fields_[current_];
    port.Send(Cursor(f.row, f.Column() + static_cast<int>(f.text.size())));
}

// ---- Keys and scans ----

void DemoApp::Key(int vkey, int character, int flags, SessionPort& port) {
    const bool back = vkey == Demo_Key_Escape || vkey == Demo_Key_F3;
    if (back) {
        if (screen_ == DemoScreen::Menu) Show_Sign_On(port);
        if (screen_ == DemoScreen::Receiving || screen_ == DemoScreen::Picking) Show_Menu(port);
        return;
    }
    if (screen_ == DemoScreen::Menu) {
        Menu_Key(character, flags, port);
        return;
    }
    switch (vkey) {
        case Demo_Key_Enter:
            Enter(port);
            return;
        case Demo_Key_Tab:
            current_ = (current_ + 1) % fields_.size();
            Place_Cursor(port);
            return;
        case Demo_Key_Backspace:
            Erase(port);
            return;
        default:
            if (Printable(character) && (flags & Shortcut_Flags) == 0)
                Type(static_cast<char>(character), port);
    }
}

void DemoApp::Menu_Key(int character, int flags, SessionPort& port) {
    if ((flags & Shortcut_Flags) != 0) return;
    switch (character) {
        case '1':
            Show_Form(DemoScreen::Receiving, port);
            return;
        case '2':
            Show_Form(DemoScreen::Picking, port);
            return;
        case '3':
            Show_Sign_On(port);
            return;
        default:
            if (!Printable(character)) return;
            Refuse(port);
            Message("Choose 1, 2 or 3", "", port);
    }
}

void DemoApp::Type(char c, SessionPort& port) {
    Field& f = fields_[current_];
    if (f.text.size() >= static_cast<size_t>(f.width) || (f.digits_only && !Is_Digit(c))) {
        Refuse(port);
        return;
    }
    const int at = f.Column() + static_cast<int>(f.text.size());
    f.text += c;
    port.Send(Text_At(f.row, at, std::string(1, c), f.row, at + 1));
}

void DemoApp::Erase(SessionPort& port) {
    Field& f = fields_[current_];
    if (f.text.empty()) {
        Refuse(port);
        return;
    }
    f.text.pop_back();
    const int at = f.Column() + static_cast<int>(f.text.size());
    port.Send(Text_At(f.row, at, std::string(1, Empty_Cell), f.row, at));
}

void DemoApp::Scan(const std::string& data, SessionPort& port) {
    if (fields_.empty()) {
        Refuse(port);
        return;
    }
    Field& f = fields_[current_];
    std::string text;
    for (char c : data) {
        if (!Printable(static_cast<unsigned char>(c))) continue;
        if (f.digits_only && !Is_Digit(c)) {
            Refuse(port);
            return;
        }
        if (text.size() < static_cast<size_t>(f.width)) text += c;
    }
    f.text = text;
    Draw_Field(f, port);
    // A scan ends its field as Enter does.
    Enter(port);
}

void DemoApp::Enter(SessionPort& port) {
    if (screen_ == DemoScreen::Sign_On) {
        if (fields_[0].text.empty()) {
            Refuse(port);
            Message("User required", "", port);
            return;
        }
        user_ = fields_[0].text;
        Show_Menu(port);
        return;
    }
    if (current_ + 1 < fields_.size()) {
        ++current_;
        Place_Cursor(port);
        return;
    }
    Field& item = fields_[0];
    Field& qty = fields_[1];
    if (item.text.empty() || qty.text.empty()) {
        if (item.text.empty()) current_ = 0;
        Refuse(port);
        Message(item.text.empty() ? "Item required" : "Qty required", "", port);
        return;
    }
    const std::string done = screen_ == DemoScreen::Receiving ? "Received:" : "Picked:";
    const std::string what = qty.text + " x " + item.text;
    item.text.clear();
    qty.text.clear();
    current_ = 0;
    Draw_Field(item, port);
    Draw_Field(qty, port);
    Message(done, what, port);
}

void DemoApp::Refuse(SessionPort& port) {
    port.Send(Request(Service_Beep, std::to_string(Demo_Refused_Beep) + "~"));
}

}  // namespace qvsim
