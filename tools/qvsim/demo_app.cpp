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
constexpr int Service_Device_Command = 25;
constexpr int Service_Text_At = 28;
constexpr int Service_Presentation_Space = 37;
constexpr int Service_Printer_Open = 38;
constexpr int Service_Printer_Data = 39;
constexpr int Service_Printer_Close = 40;
constexpr int Service_View_Record = 60;

// The device command that makes the client disconnect.
constexpr int Device_Command_Disconnect = 7;
// The client's record of its device-exit mnemonic.
constexpr std::string_view Device_Exit_Record = "AH~13~[device-exit]~";
// Speech's question for the whole screen, which a view record per row answers.
constexpr std::string_view Find_Screen_Record = "AK~";

// The cursor flag of 17 and 28 that shows the caret.
constexpr int Cursor_Shown = 1;

// Every row of the demo fits this many columns, and every screen this many rows.
constexpr int Screen_Columns = 20;
constexpr int Screen_Rows = 11;
// Two rows for messages, below everything else.
constexpr int Message_Row = 9;
// The menu's prompt, where the cursor waits for a choice.
constexpr int Menu_Choice_Row = 8;
constexpr int Menu_Print_Row = 7;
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
// "AL~" length "~" data "~ ~" (whose symbology is -1). False when the record is neither.
bool Scan_Data(std::string_view r, bool* last, int* symbology, std::string* data) {
    size_t at = 0;
    *symbology = -1;
    if (r.substr(0, 3) == "AD~") {
        if (r.size() < 12 || Hex_Byte(r, 3) < 0 || r[5] != '~' || !Is_Digit(r[6]) || r[7] != '~')
            return false;
        *symbology = Hex_Byte(r, 3);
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

// Speech's field text, "AI~" length "~" text "~ ~": the text. False for any other record.
bool Field_Text(std::string_view r, std::string* text) {
    if (r.substr(0, 3) != "AI~") return false;
    size_t at = 3;
    size_t n = 0;
    if (!Decimal_Field(r, &at, &n) || at + n + 3 != r.size() || r.substr(at + n) != "~ ~")
        return false;
    text->assign(r.substr(at, n));
    return true;
}

// Speech's navigate, "AJ~" column "~" row "~ ~" in hexadecimal from 1: the 0-based row.
bool Navigate_Row(std::string_view r, int* row) {
    if (r.size() != 11 || r.substr(0, 3) != "AJ~" || r[5] != '~' || r.substr(8) != "~ ~")
        return false;
    const int column = Hex_Byte(r, 3);
    const int one_based = Hex_Byte(r, 6);
    if (column < 1 || one_based < 1) return false;
    *row = one_based - 1;
    return true;
}

// The client's status record of a print job: "AB~" transaction "~40~" state "~"; the state
// ("00" printed) in *state. False for any other record.
bool Print_Status_Of(std::string_view r, std::string_view* state) {
    if (r.size() != 13 || r.substr(0, 3) != "AB~" || r.substr(6, 4) != "~40~" || r[12] != '~')
        return false;
    *state = r.substr(10, 2);
    return true;
}

// The open of a print job (38): port name in six bytes, rate, data bits, parity, stop bits,
// flow, the status answers' time-out and the notice flag.
ServiceRequest Print_Open(const DemoPrintJob& job) {
    char fields[64];
    std::snprintf(fields, sizeof(fields), "%-6.6s~%06d~%d~%c~%d~%c~%03d~%d~", job.port.c_str(),
                  job.baud, job.data_bits, job.parity, job.stop_bits, job.flow, job.timeout_seconds,
                  job.notice ? 1 : 0);
    return Request(Service_Printer_Open, fields);
}

// One piece of print data (39): its length in four digits and the bytes, scrambled in mode 1.
ServiceRequest Print_Data(std::string_view piece) {
    ServiceRequest r;
    r.number = Service_Printer_Data;
    char head[16];
    std::snprintf(head, sizeof(head), "%04zu~", piece.size());
    r.fields = head;
    const size_t begin = r.fields.size();
    r.fields.append(piece);
    r.scrambled.emplace_back(begin, r.fields.size());
    r.fields += '~';
    return r;
}

// The text as the screen shows it: the escape sequences of the screen data ("\x1b[7m") left out.
std::string Visible(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
            const size_t end = text.find('m', i);
            if (end == std::string_view::npos) break;
            i = end;
            continue;
        }
        out += text[i];
    }
    return out;
}

// One row of the screen as a view record (60): row, column 0, length, the cursor, whether it
// is the last, and the text, scrambled in mode 1.
ServiceRequest View_Row(int row, std::string_view text, int cursor_row, int cursor_column,
                        bool last) {
    ServiceRequest r;
    r.number = Service_View_Record;
    char head[48];
    std::snprintf(head, sizeof(head), "%03d~000~%04zu~%03d~%03d~%d~", row, text.size(),
                  cursor_column, cursor_row, last ? 1 : 0);
    r.fields = head;
    const size_t begin = r.fields.size();
    r.fields.append(text);
    r.scrambled.emplace_back(begin, r.fields.size());
    r.fields += '~';
    return r;
}

// What the menu shows of a scan: its symbology and length, then its text.
std::string Scan_Heading(int symbology, size_t length) {
    char text[32];
    std::snprintf(text, sizeof(text), "Scan %02X: %zu bytes", static_cast<unsigned>(symbology),
                  length);
    return text;
}

}  // namespace

DemoApp::DemoApp(DemoOptions options) : options_(std::move(options)) {
    if (!options_.now) options_.now = Local_Now;
}

void DemoApp::Session_Started(SessionPort& port) {
    user_.clear();
    scan_pieces_.clear();
    const bool ciphered = options_.cipher_mode == 1 || options_.cipher_mode == 2;
    if (ciphered || options_.voice) {
        // Keyboard and backlight time-outs, cipher, session indicator, GUI mode, then the
        // voice flag when it is set.
        std::string fields =
            "0000~000~" + std::to_string(ciphered ? options_.cipher_mode : 0) + "~0~0~";
        if (options_.voice) fields += "1~";
        port.Send(Request(Service_Session_Options, fields));
    }
    // The screen's size switches on the client's screen notices, which its speech reads.
    if (options_.voice) {
        char size[16];
        std::snprintf(size, sizeof(size), "%03d~%03d~", Screen_Columns, Screen_Rows);
        port.Send(Request(Service_Presentation_Space, size));
    }
    if (ciphered) {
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
    if (plain == Find_Screen_Record) {
        for (int row = 0; row < Screen_Rows; ++row)
            port.Send(View_Row(row, shown_[static_cast<size_t>(row)], cursor_row_, cursor_column_,
                               row + 1 == Screen_Rows));
        return;
    }
    // The two host keys that ask for the screen again have it drawn again, as it stands.
    if (const std::string_view name = Host_Key_Name(plain);
        name == "[redisplay]" || name == "[renegotiate]") {
        Redraw(port);
        return;
    }
    if (plain == Device_Exit_Record) {
        port.Send(Request(Service_Device_Command, std::to_string(Device_Command_Disconnect) + "~"));
        return;
    }
    if (std::string_view state; Print_Status_Of(plain, &state)) {
        Message(state == "00" ? "Printed" : "Print failed", "", port);
        return;
    }
    if (std::string text; Field_Text(plain, &text)) {
        Fill(text, port);
        return;
    }
    if (int row = 0; Navigate_Row(plain, &row)) {
        for (size_t i = 0; i < fields_.size(); ++i)
            if (fields_[i].row == row) current_ = i;
        if (!fields_.empty()) Place_Cursor(port);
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
    int symbology = -1;
    std::string data;
    if (!Scan_Data(plain, &last, &symbology, &data)) return;  // replies need no answer
    if (scan_pieces_.size() + data.size() <= Scan_Max_Bytes) scan_pieces_ += data;
    if (!last) return;
    std::string scan;
    scan.swap(scan_pieces_);
    Scan(scan, symbology, port);
}

// ---- Screens ----

void DemoApp::Begin_Screen(DemoScreen screen, const char* heading, SessionPort& port) {
    screen_ = screen;
    fields_.clear();
    current_ = 0;
    Clear(port);
    Write(0, 0, Reverse_On + Padded(Title) + Reverse_Off, port);
    Write(1, 0, heading, port);
}

// ---- What the screen shows, kept for speech's find-screen ----

void DemoApp::Clear(SessionPort& port) {
    port.Send(Request(Service_Clear_Screen, ""));
    shown_.assign(Screen_Rows, std::string(Screen_Columns, ' '));
}

void DemoApp::Keep(int row, int column, std::string_view text) {
    if (row < 0 || row >= Screen_Rows || column < 0) return;
    std::string& line = shown_[static_cast<size_t>(row)];
    for (size_t i = 0; i < text.size() && column + i < line.size(); ++i)
        line[static_cast<size_t>(column) + i] = text[i];
}

void DemoApp::Write(int row, int column, const std::string& text, SessionPort& port) {
    port.Send(Text(row, column, text));
    Keep(row, column, Visible(text));
}

void DemoApp::Echo(int row, int column, char c, int cursor_column, SessionPort& port) {
    port.Send(Text_At(row, column, std::string(1, c), row, cursor_column));
    Keep(row, column, std::string_view(&c, 1));
    cursor_row_ = row;
    cursor_column_ = cursor_column;
}

void DemoApp::Move_Cursor(int row, int column, SessionPort& port) {
    port.Send(Cursor(row, column));
    cursor_row_ = row;
    cursor_column_ = column;
}

void DemoApp::Redraw(SessionPort& port) {
    const std::vector<std::string> rows = shown_;
    const int row = cursor_row_;
    const int column = cursor_column_;
    Clear(port);
    Write(0, 0, Reverse_On + Padded(Title) + Reverse_Off, port);
    for (int r = 1; r < Screen_Rows && static_cast<size_t>(r) < rows.size(); ++r) {
        std::string text = rows[static_cast<size_t>(r)];
        text.erase(text.find_last_not_of(' ') + 1);
        if (!text.empty()) Write(r, 0, text, port);
    }
    Move_Cursor(row, column, port);
}

void DemoApp::Show_Sign_On(SessionPort& port) {
    Begin_Screen(DemoScreen::Sign_On, "Sign on", port);
    user_.clear();
    fields_.push_back(Field{"User: ", 3, 10, false, ""});
    Write(5, 0, "Type your name,", port);
    Write(6, 0, "then Enter", port);
    Draw_Field(fields_[0], port);
    Place_Cursor(port);
}

void DemoApp::Show_Menu(SessionPort& port) {
    Begin_Screen(DemoScreen::Menu, "Main menu", port);
    Write(2, 0, "User: " + user_, port);
    Write(4, 0, "1 Receiving", port);
    Write(5, 0, "2 Picking", port);
    Write(6, 0, "3 Sign off", port);
    if (options_.print) Write(Menu_Print_Row, 0, "4 Print label", port);
    Write(Menu_Choice_Row, 0, Menu_Choice_Label + std::string(1, Empty_Cell), port);
    Place_Cursor(port);
}

void DemoApp::Show_Form(DemoScreen form, SessionPort& port) {
    Begin_Screen(form, form == DemoScreen::Receiving ? "Receiving" : "Picking", port);
    fields_.push_back(Field{"Item: ", 3, 10, false, ""});
    fields_.push_back(Field{"Qty:  ", 4, 3, true, ""});
    Write(6, 0, "Enter/Tab: next", port);
    Write(7, 0, "F3/Esc: back", port);
    for (const Field& f : fields_)
        Draw_Field(f, port);
    Place_Cursor(port);
}

void DemoApp::Draw_Field(const Field& f, SessionPort& port) {
    std::string line = f.label + f.text;
    line.append(static_cast<size_t>(f.width) - f.text.size(), Empty_Cell);
    Write(f.row, 0, line, port);
}

void DemoApp::Message(const std::string& first, const std::string& second, SessionPort& port) {
    Write(Message_Row, 0, Padded(first), port);
    Write(Message_Row + 1, 0, Padded(second), port);
    Place_Cursor(port);
}

void DemoApp::Place_Cursor(SessionPort& port) {
    if (fields_.empty()) {
        Move_Cursor(Menu_Choice_Row, Menu_Choice_Column, port);
        return;
    }
    const Field& f = fields_[current_];
    Move_Cursor(f.row, f.Column() + static_cast<int>(f.text.size()), port);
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
        // A key that comes without its character (speech presses keys so) chooses by its key.
        const bool digit_key = vkey >= '0' && vkey <= '9';
        Menu_Key(character == 0 && digit_key ? vkey : character, flags, port);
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
        case '4':
            if (options_.print) {
                Print(port);
                return;
            }
            [[fallthrough]];
        default:
            if (!Printable(character)) return;
            Refuse(port);
            Message(options_.print ? "Choose 1 to 4" : "Choose 1, 2 or 3", "", port);
    }
}

void DemoApp::Print(SessionPort& port) {
    const DemoPrintJob& job = *options_.print;
    port.Send(Print_Open(job));
    const std::string_view data = job.data;
    for (size_t at = 0; at < data.size(); at += Demo_Print_Piece_Bytes)
        port.Send(Print_Data(data.substr(at, Demo_Print_Piece_Bytes)));
    port.Send(Request(Service_Printer_Close, ""));
    Message("Printing...",
            (std::to_string(data.size()) + " bytes to " + job.port).substr(0, Screen_Columns),
            port);
}

void DemoApp::Type(char c, SessionPort& port) {
    Field& f = fields_[current_];
    if (f.text.size() >= static_cast<size_t>(f.width) || (f.digits_only && !Is_Digit(c))) {
        Refuse(port);
        return;
    }
    const int at = f.Column() + static_cast<int>(f.text.size());
    f.text += c;
    Echo(f.row, at, c, at + 1, port);
}

void DemoApp::Erase(SessionPort& port) {
    Field& f = fields_[current_];
    if (f.text.empty()) {
        Refuse(port);
        return;
    }
    f.text.pop_back();
    const int at = f.Column() + static_cast<int>(f.text.size());
    Echo(f.row, at, Empty_Cell, at, port);
}

void DemoApp::Scan(const std::string& data, int symbology, SessionPort& port) {
    if (fields_.empty()) {
        // The menu has no field to fill: it shows what came.
        std::string text;
        for (char c : data)
            text += Printable(static_cast<unsigned char>(c)) ? c : '.';
        Message(Scan_Heading(symbology, data.size()), text.substr(0, Screen_Columns), port);
        return;
    }
    // A scan ends its field as Enter does.
    if (Fill(data, port)) Enter(port);
}

bool DemoApp::Fill(const std::string& data, SessionPort& port) {
    if (fields_.empty()) {
        Refuse(port);
        return false;
    }
    Field& f = fields_[current_];
    std::string text;
    for (char c : data) {
        if (!Printable(static_cast<unsigned char>(c))) continue;
        if (f.digits_only && !Is_Digit(c)) {
            Refuse(port);
            return false;
        }
        if (text.size() < static_cast<size_t>(f.width)) text += c;
    }
    f.text = text;
    Draw_Field(f, port);
    Place_Cursor(port);
    return true;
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
