// The demo application of `qvsim --demo`: a small warehouse terminal of our own. A sign-on
// screen takes a user name, a menu offers receiving, picking and sign-off (and, with a print
// job, printing it), and the two forms take an item and a quantity. Keys ("AC" records) and
// scans ("AL" pieces, then an "AD" record) are echoed into the current field; on the menu a
// scan is shown with its symbology. Everything it shows goes out as service requests: 12
// clears the screen, 14 and 28 write text, 17 places the cursor, 15 beeps at a refused key.
// The device-exit mnemonic ("[device-exit]", the client's Quit Session) ends the session: the
// demo tells the client to disconnect (service 25, command 7), as a server does. With the
// voice flag it also gives its screen size (service 37), which turns on the client's screen
// notices for speech; it answers speech's find-screen ("AK") with its screen, a view record
// (service 60) per row, and takes speech's field texts ("AI") and navigations ("AJ").
//
// Screens are at most 20 columns wide and 11 rows high, so they fit a hand-held terminal.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "application.h"

namespace qvsim {

// Virtual-key codes of the keys the demo acts on (as the client's key records carry them).
constexpr int Demo_Key_Backspace = 0x08;
constexpr int Demo_Key_Tab = 0x09;
constexpr int Demo_Key_Enter = 0x0D;
constexpr int Demo_Key_Escape = 0x1B;
constexpr int Demo_Key_F3 = 0x72;

// Beep kind of a refused key.
constexpr int Demo_Refused_Beep = 3;
// Key length the clock service's seed is expanded to.
constexpr int Demo_Key_Length = 16;

// A print job for the client's printer: the open (service 38) with the port's settings, the
// data in pieces (39) and the close (40). The client answers the close with its status record.
struct DemoPrintJob {
    std::string port = "COM1";  // the printer's port name, up to 6 characters (a TCP printer
                                // takes its address from the client's settings instead)
    int baud = 9600;
    int data_bits = 8;
    char parity = 'N';  // E, M, N, O or S
    int stop_bits = 1;
    char flow = 'N';          // N none, H hardware (CTS), X XON/XOFF
    int timeout_seconds = 5;  // how long the client awaits the printer's status answers
    bool notice = true;       // the client shows its printing notice
    std::string data;         // what is printed, as it is
};
// Largest print job the demo sends.
constexpr size_t Demo_Print_Max_Bytes = 65536;
// Data bytes one print-data request carries at most.
constexpr size_t Demo_Print_Piece_Bytes = 512;

struct DemoOptions {
    // The cipher the demo switches the session to before its first screen: 0 none, 1 field
    // scramble, 2 Blowfish. In modes 1 and 2 it sends the session options (20) and the clock
    // (18), whose time of day seeds the key.
    int cipher_mode = 0;
    // The date and time the clock service sends; the local time when empty.
    std::function<std::tm()> now;
    // The session options (20) go out before the first screen with the voice flag set, so the
    // client's speech finds the host's screens.
    bool voice = false;
    // The menu offers "4 Print label", which sends this job.
    std::optional<DemoPrintJob> print;
};

enum class DemoScreen { Sign_On, Menu, Receiving, Picking };

class DemoApp final : public Application {
  public:
    explicit DemoApp(DemoOptions options = {});

    void Session_Started(SessionPort& port) override;
    void Record(std::string_view plain, SessionPort& port) override;

    // Where the session is, and what it has taken (for tests and the log).
    DemoScreen Screen() const { return screen_; }
    const std::string& User() const { return user_; }

  private:
    struct Field {
        std::string label;  // from column 0; the field follows it
        int row;
        int width;
        bool digits_only;
        std::string text;
        int Column() const { return static_cast<int>(label.size()); }
    };

    // The screen's services, each also kept in shown_.
    void Clear(SessionPort& port);
    void Write(int row, int column, const std::string& text, SessionPort& port);
    // One character from a place, the cursor behind it on that row.
    void Echo(int row, int column, char c, int cursor_column, SessionPort& port);
    void Move_Cursor(int row, int column, SessionPort& port);
    void Keep(int row, int column, std::string_view text);

    // The screen as the client last had it, drawn again from a clear screen: the title bar,
    // every other row as shown, and the cursor where it stood.
    void Redraw(SessionPort& port);
    // Clears the screen and writes the title bar and the heading.
    void Begin_Screen(DemoScreen screen, const char* heading, SessionPort& port);
    void Show_Sign_On(SessionPort& port);
    void Show_Menu(SessionPort& port);
    void Show_Form(DemoScreen form, SessionPort& port);
    void Draw_Field(const Field& field, SessionPort& port);
    // The two message rows, then the cursor back where it waits.
    void Message(const std::string& first, const std::string& second, SessionPort& port);
    // The cursor to the end of the current field's text, or to the menu's prompt.
    void Place_Cursor(SessionPort& port);

    void Key(int vkey, int character, int flags, SessionPort& port);
    void Menu_Key(int character, int flags, SessionPort& port);
    void Scan(const std::string& data, int symbology, SessionPort& port);
    // Puts the text in the current field in place of what it held (its printable characters,
    // as many as fit); false, with a beep, when there is no field or the field refuses it.
    bool Fill(const std::string& data, SessionPort& port);
    void Print(SessionPort& port);
    void Type(char c, SessionPort& port);
    void Erase(SessionPort& port);
    // Enter in a field: on to the next one, or the screen's action after the last.
    void Enter(SessionPort& port);
    void Refuse(SessionPort& port);

    DemoOptions options_;
    DemoScreen screen_ = DemoScreen::Sign_On;
    std::string user_;
    std::vector<Field> fields_;       // of the screen shown; empty on the menu
    size_t current_ = 0;              // index into fields_
    std::string scan_pieces_;         // "AL" pieces of a scan whose "AD" record is still to come
    std::vector<std::string> shown_;  // the screen's rows as the client shows them
    int cursor_row_ = 0;              // where the client's cursor stands
    int cursor_column_ = 0;
};

}  // namespace qvsim
