#include "basecode/wkzwinapi.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "basecode/config_load.h"
#include "basecode/connections.h"
#include "basecode/engine_state.h"
#include "basecode/err_report.h"
#include "basecode/logger.h"
#include "basecode/neighbours.h"
#include "basecode/printer_link.h"
#include "basecode/scanner_link.h"
#include "basecode/session_identity.h"
#include "basecode/session_switch.h"
#include "basecode/unicode.h"
#include "basecode/wakeup_event.h"
#include "basecode/wkzlib.h"
#include "platform/device_hooks.h"
#include "platform/ui_messages.h"
#include "platform/window_port.h"

namespace {

constexpr uint8_t Char_Backspace = 8;
constexpr uint8_t Char_Unmapped = '?';  // a character without a host byte

// Versions from which the server understands the mnemonics queued here.
constexpr int Renegotiate_Min_Server_Version = 132;
constexpr int Reconnect_Min_Server_Version = 137;

// A renegotiation asked for while it could not be queued, sent once it can.
std::atomic<bool> g_renegotiate_owed{false};
// The session the input queued now is for; empty before the first. Client thread.
std::string g_input_session;

// With the first start character '0' every character is collected and a pause ends the
// sequence: the frame's time-out key then carries the code 1, which data never holds, and
// a burst of more than Zero_Mode_Scan_Min characters counts as a scan, a shorter one as typing.
constexpr uint8_t Zero_Mode_Start = '0';
constexpr uint8_t Zero_Mode_Close = 1;
constexpr int Zero_Mode_Scan_Min = 3;

// The keys of one sequence: its opener, WEDGE_TEXT_MAX characters and the identifier.
constexpr int Wedge_Keys_Max = WEDGE_TEXT_MAX + 2;

std::atomic<Mailbox*> g_key_mbx{nullptr};
std::atomic<Mailbox*> g_scan_mbx{nullptr};
std::atomic<Mailbox*> g_mouse_mbx{nullptr};
std::atomic<Mailbox*> g_mnemonic_mbx{nullptr};
std::atomic<Mailbox*> g_background_mbx{nullptr};

// The wedge collector. Driven by the window thread; the mutex keeps it whole when a key
// comes from another thread.
struct WedgeCollector {
    bool pending = false;    // a sequence is open
    bool zero_mode = false;  // opened while the first start character was '0'
    bool timed_out = false;  // the frame's time-out mark
    uint8_t close_char = 0;  // the character that ends the pending sequence
    int state = 0;           // 0, 1, 2: opened by the first, second or third start character
    int received = 0;        // characters of the sequence, the opener included
    ScanRecord scan{};       // scan.length bytes of scan.data used, at most WEDGE_TEXT_MAX
    // The keys of the sequence in arrival order (keys[0] opened it; at most Wedge_Keys_Max
    // kept), so a sequence that timed out reaches the host as the keys that were typed.
    std::array<KeyRecord, Wedge_Keys_Max> keys{};
    int key_count = 0;
};

std::mutex g_wedge_mutex;
WedgeCollector g_wedge;  // under g_wedge_mutex

// What the collector decided; acted on outside its lock.
struct WedgeOutcome {
    bool taken = false;           // the key ended here (unless keys are to be passed on)
    bool send_scan = false;       // scan holds a finished scan
    ScanRecord scan{};            // valid with send_scan
    std::vector<KeyRecord> keys;  // a timed-out sequence's keys, to pass on in order
};

struct StartChars {
    uint8_t first = 0;
    uint8_t second = 0;
    uint8_t third = 0;
};

uint8_t First_Byte(const std::string& text) {
    return text.empty() ? 0 : static_cast<uint8_t>(text[0]);
}

// The first comes from wedge_delimiter, the second and third from the RFID and magnetic-stripe
// delimiters while those readers work as a wedge.
StartChars Start_Chars(const WorkingConfig& cfg) {
    StartChars s;
    s.first = First_Byte(cfg.wedge_delimiter);
    if (cfg.rfid_as_wedge != 0) s.second = First_Byte(cfg.rfid_delimiter);
    if (cfg.msr_as_wedge != 0) s.third = First_Byte(cfg.msr_delimiter);
    return s;
}

uint8_t Host_Byte(uint32_t character) {
    const char16_t host = Uni_Wide_To_Host(static_cast<char16_t>(character & 0xFFFF));
    return host <= 0xFF ? static_cast<uint8_t>(host) : Char_Unmapped;
}

// A key setting of 0 names no key.
bool Is_Key(KeyCode code, int32_t setting) {
    return setting != 0 && code == static_cast<KeyCode>(setting);
}

void Remember_Key(WedgeCollector& w, const KeyRecord& record) {
    if (w.key_count < Wedge_Keys_Max) w.keys[static_cast<size_t>(w.key_count++)] = record;
}

void Open_Sequence(WedgeCollector& w, const KeyRecord& record, uint8_t c, const StartChars& s,
                   const WorkingConfig& cfg) {
    w.pending = true;
    w.timed_out = false;
    w.zero_mode = s.first == Zero_Mode_Start;
    w.state = c == s.first ? 0 : c == s.second ? 1 : c == s.third ? 2 : 0;
    w.received = 1;
    w.scan = ScanRecord{};
    w.key_count = 0;
    Remember_Key(w, record);
    w.close_char = c;
    if (w.zero_mode) {
        // The opener is the scan's first character.
        w.close_char = Zero_Mode_Close;
        w.scan.data[0] = static_cast<char>(c);
        w.scan.length = 1;
    }
    Shell_Services().Set_Timer(TIMER_WEDGE_TIMEOUT, static_cast<uint32_t>(cfg.wedge_timeout));
}

void Close_Sequence(WedgeCollector& w, WedgeOutcome& out) {
    Shell_Services().Kill_Timer(TIMER_WEDGE_TIMEOUT);
    w.pending = false;
    if (w.timed_out) {
        // Typed, not scanned: the keys go on as typed.
        w.timed_out = false;
        out.keys.assign(w.keys.begin(), w.keys.begin() + w.key_count);
        return;
    }
    w.scan.data[w.scan.length] = '\0';
    if (w.state == 1) w.scan.symbology = SCAN_CODE_WEDGE_SECOND;
    if (w.state == 2) w.scan.symbology = SCAN_CODE_WEDGE_THIRD;
    out.taken = true;
    out.send_scan = true;
    out.scan = w.scan;
}

void Collect_Char(WedgeCollector& w, const KeyRecord& record, uint8_t c, const WorkingConfig& cfg) {
    Shell_Services().Kill_Timer(TIMER_WEDGE_TIMEOUT);
    ++w.received;
    Remember_Key(w, record);
    if (cfg.barcode_id != 0 && w.received == 2 && w.state == 0) {
        // The symbology identifier.
        w.scan.symbology =
            c == SCAN_CODE_WEDGE_CHAR ? SCAN_CODE_WEDGE_CHAR : Scanner_Link().Wedge_Key(c);
    } else if (c != 0 && !(c == SCAN_CODE_WEDGE_CHAR && w.scan.symbology == SCAN_CODE_WEDGE_CHAR) &&
               w.scan.length < static_cast<uint32_t>(WEDGE_TEXT_MAX)) {
        w.scan.data[w.scan.length++] = static_cast<char>(c);
    }
    Shell_Services().Set_Timer(TIMER_WEDGE_TIMEOUT, static_cast<uint32_t>(cfg.wedge_timeout));
}

// Offers a key to the wedge collector (the wedge is active).
WedgeOutcome Wedge_Offer(const KeyRecord& record, uint8_t c, const WorkingConfig& cfg) {
    WedgeOutcome out;
    const StartChars s = Start_Chars(cfg);
    std::lock_guard<std::mutex> lock(g_wedge_mutex);
    WedgeCollector& w = g_wedge;
    const bool zero = s.first == Zero_Mode_Start;
    if (!w.pending) {
        const bool start = c != 0 && (c == s.first || c == s.second || c == s.third);
        // A 0 character is never data, so it opens nothing.
        if (c == 0 || !(start || zero)) return out;
        if (zero && c == Char_Backspace) return out;
        Open_Sequence(w, record, c, s, cfg);
        out.taken = true;
        return out;
    }
    if (c == w.close_char) {
        Close_Sequence(w, out);
        return out;
    }
    Collect_Char(w, record, c, cfg);
    out.taken = true;
    return out;
}

// Scan text shown in a log line: the first bytes, anything unprintable as '.'.
constexpr size_t Scan_Log_Chars = 40;

// A refused record is dropped, so its line names what was lost.
void Log_Dropped(const KeyRecord& k) {
    Lib_Log_Error("key lost: code=%06X vk=%02X char=%04X\n", Win_Pack_Key_Code(k), k.vkey,
                  k.character & 0xFFFF);
}
void Log_Dropped(const ScanRecord& s) {
    const size_t length = std::min<size_t>(s.length, SCAN_DATA_MAX);
    char text[Scan_Log_Chars + 1] = {};
    for (size_t i = 0; i < length && i < Scan_Log_Chars; ++i) {
        const auto c = static_cast<unsigned char>(s.data[i]);
        text[i] = c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '.';
    }
    Lib_Log_Error("scan lost: code=%u len=%u d=|%s|\n", s.symbology, s.length, text);
}
void Log_Dropped(const MouseRecord& m) {
    Lib_Log_Error("click lost: msg=%03X col=%d row=%d\n", m.message, m.column, m.row);
}
void Log_Dropped(const MnemonicRecord& m) {
    Lib_Log_Error("mnemonic lost: code=%d\n", m.code);
}
void Log_Dropped(const BackgroundRecord& b) {
    Lib_Log_Error("background lost: type=%u\n", b.type);
}

// Queues the record whole and wakes its task; a refusal is logged with the record.
template <typename T>
int Queue(std::atomic<Mailbox*>& mbx, const T& record, uint32_t event,
          MbxSender sender = MbxSender::User, uint64_t order = 0) {
    const int rc =
        Mbx_Send_Msg(mbx.load(), &record, static_cast<int>(sizeof(record)), 0, sender, order);
    if (rc != 0) {
        ERR_REPORT(rc, "send message\n");
        Log_Dropped(record);
        return rc;
    }
    Event_Signal(event);
    return 0;
}

// The end of the key filter: control characters without a key, the printer's cancel key and the
// exit key, then the key mailbox.
int Deliver_Key(const KeyRecord& record, KeyCode code, int client_state, const WorkingConfig& cfg) {
    if (record.vkey == 0 && (record.character & 0xFFFF) < 32 &&
        client_state != CLIENT_HOLD_KEY_TEST) {
        return 0;
    }
    if (Client_Is_Connected() != 0) {
        if (Printer_Link().Is_Open() && Is_Key(code, cfg.terminate_key)) {
            Printer_Link().Cancel_Job();
            return 0;
        }
        if (Is_Key(code, cfg.exit_key)) {
            Post_To_Frame(UWM_EXIT_REQUEST);
            return 0;
        }
    }
    return Queue(g_key_mbx, record, EVENT_ID_KEY);
}

bool Session_Switch_By_Key_Enabled(const WorkingConfig& cfg) {
    return cfg.session_indicator != 0 || Connections_In_Use() > 0;
}

bool Printer_Record_Kind(const MnemonicRecord& record) {
    return record.code == MNEMONIC_REPRINT ||
           (record.code == MNEMONIC_UNKNOWN && record.argument == Mnemonic_Printer_Status);
}

// While a print job runs only the printer's own records pass. 0 (*queued tells whether the
// record went in) or a mailbox error.
int Send_Mnemonic(const MnemonicRecord& record, bool* queued, MbxSender sender,
                  uint64_t order = 0) {
    *queued = false;
    if (!Printer_Record_Kind(record) && Printer_Link().Job_Active()) return 0;
    const int rc = Queue(g_mnemonic_mbx, record, EVENT_ID_MNEMONIC, sender, order);
    *queued = rc == 0;
    return rc;
}

// 1 when the mnemonic was queued.
int Queue_Mnemonic(int32_t code) {
    MnemonicRecord m{};
    m.code = code;
    bool queued = false;
    Send_Mnemonic(m, &queued, MbxSender::User);
    return queued ? 1 : 0;
}

}  // namespace

void Win_Set_Input_Mailboxes(const InputMailboxes& boxes) {
    g_input_session.clear();  // new mailboxes hold nothing for any session
    g_key_mbx.store(boxes.key);
    g_scan_mbx.store(boxes.scanner);
    g_mouse_mbx.store(boxes.mouse);
    g_mnemonic_mbx.store(boxes.mnemonic);
    g_background_mbx.store(boxes.background);
}

InputMailboxes Win_Get_Input_Mailboxes() {
    InputMailboxes boxes;
    boxes.key = g_key_mbx.load();
    boxes.scanner = g_scan_mbx.load();
    boxes.mouse = g_mouse_mbx.load();
    boxes.mnemonic = g_mnemonic_mbx.load();
    boxes.background = g_background_mbx.load();
    return boxes;
}

void Win_Flush_Keys() {
    if (Mailbox* key = g_key_mbx.load()) Mbx_Flush_User_Msgs(key);
}

void Win_Drop_All_Keys() {
    if (Mailbox* key = g_key_mbx.load()) Mbx_Flush_Mail_Box(key);
}

KeyCode Win_Pack_Key_Code(const KeyRecord& record) {
    const bool alt = (record.alt_left | record.alt_right | record.alt) != 0;
    const bool control = (record.control_left | record.control_right | record.control) != 0;
    const bool shift = (record.shift_left | record.shift_right | record.shift) != 0;
    uint8_t flags = 0;
    if (shift) flags = (record.shift_left & 0x18) != 0 ? 0x19 : 0x01;
    if (control) flags |= 0x02;
    if (alt) flags |= 0x04;
    return Make_Key_Code(flags, Host_Byte(record.character),
                         static_cast<uint8_t>(record.vkey & 0xFF));
}

int Win_Send_Key(const KeyRecord& record, MbxSender sender) {
    // The program's own key is meant for the host as it stands: the user's hot keys, the wedge
    // and the printer's cancel key are not its to trip.
    if (sender == MbxSender::Program) return Queue(g_key_mbx, record, EVENT_ID_KEY, sender);
    const std::shared_ptr<const WorkingConfig> snapshot = Config_Working();
    const WorkingConfig& cfg = *snapshot;
    const int state = Client_Get_State();
    const bool key_test = state == CLIENT_HOLD_KEY_TEST;
    const uint32_t character = record.character & 0xFFFF;

    // The platform may claim a key for the device itself.
    if (Platform_Filter_Key(Win_Pack_Key_Code(record)) != 0) return 0;
    if (record.vkey == 0 && character <= 32 && !cfg.wedge_active && !key_test) return 0;
    if ((record.vkey == VK_SHIFT && cfg.shift_sticky_mode != 0) ||
        (record.vkey == VK_CONTROL && cfg.ctrl_sticky_mode != 0) ||
        (record.vkey == VK_MENU && cfg.alt_sticky_mode != 0) || record.vkey == VK_CAPITAL) {
        return 0;
    }

    const KeyCode code = Win_Pack_Key_Code(record);
    if (!key_test && Session_Switch_By_Key_Enabled(cfg) && Is_Key(code, cfg.session_key)) {
        if (Client_Is_Connected() != 0 && Session_Switch().Allowed()) {
            if (!Session_Switch_Pending.exchange(true)) {
                Session_Switch().Switch(1);  // the other session
            } else {
                Shell_Services().Warning_Beep();
            }
        }
        return 0;
    }

    if (cfg.wedge_active) {
        WedgeOutcome out = Wedge_Offer(record, Host_Byte(character), cfg);
        if (out.send_scan) return Win_Send_Scan(out.scan);
        if (out.taken) return 0;
        if (!out.keys.empty()) {
            int first_error = 0;
            for (const KeyRecord& k : out.keys) {
                const int rc = Deliver_Key(k, Win_Pack_Key_Code(k), state, cfg);
                if (first_error == 0) first_error = rc;
            }
            return first_error;
        }
    }
    return Deliver_Key(record, code, state, cfg);
}

int Win_Send_Scan(const ScanRecord& record, MbxSender sender) {
    const int state = Client_Get_State();
    if (state != CLIENT_SCRIPT && state != CLIENT_SESSION && state != CLIENT_HOLD_SCAN_TEST) {
        return 0;
    }
    const int rc = Queue(g_scan_mbx, record, EVENT_ID_SCAN, sender);
    if (rc != 0) return rc;
    if (state == CLIENT_HOLD_SCAN_TEST && Config_Working()->wedge_active) {
        auto payload = Make_Payload(record);
        Send_To_Frame(UWM_SCAN_TO_DIALOG, 0, 0, payload.get());
    }
    return 0;
}

int Win_Send_Mnemonic(const MnemonicRecord& record, MbxSender sender, bool* queued,
                      uint64_t order) {
    bool went_in = false;
    const int rc = Send_Mnemonic(record, &went_in, sender, order);
    if (queued != nullptr) *queued = went_in;
    return rc;
}

int Win_Send_Printer_Status() {
    MnemonicRecord m{};
    m.code = MNEMONIC_UNKNOWN;
    m.argument = Mnemonic_Printer_Status;
    bool queued = false;
    return Send_Mnemonic(m, &queued, MbxSender::Program);
}

int Win_Send_Redisplay() {
    Queue_Mnemonic(MNEMONIC_REDISPLAY);
    return 1;
}

int Win_Send_Renegotiate() {
    if (Connect_Get_Server_Version() < Renegotiate_Min_Server_Version) return 0;
    // Held back by a print job or refused by a full mailbox, it is owed: the session is not
    // refreshed for it, which would end the job.
    if (Queue_Mnemonic(MNEMONIC_RENEGOTIATE) != 0) return 1;
    g_renegotiate_owed = true;
    return 2;
}

bool Win_Send_Owed_Renegotiate() {
    // Tried only where the mailbox has room, so a stall does not log a refusal every pass; a
    // running print job holds it back as it holds back any mnemonic.
    if (!g_renegotiate_owed.load(std::memory_order_relaxed) || Mbx_Room(g_mnemonic_mbx.load()) == 0)
        return false;
    if (Queue_Mnemonic(MNEMONIC_RENEGOTIATE) == 0) return false;
    g_renegotiate_owed = false;
    return true;
}

void Win_Drop_Owed_Renegotiate() {
    g_renegotiate_owed = false;
}

void Win_Drop_Session_Input() {
    Win_Drop_Queued_Reprints();
    Win_Drop_Owed_Renegotiate();
    int dropped = 0;
    for (const std::atomic<Mailbox*>* box :
         {&g_key_mbx, &g_scan_mbx, &g_mouse_mbx, &g_mnemonic_mbx}) {
        Mailbox* mbx = box->load();
        dropped += Mbx_Get_Count(mbx);
        Mbx_Flush_Mail_Box(mbx);
    }
    if (dropped > 0) Log_Info("input dropped: %d records of the ended session\n", dropped);
}

void Win_Input_Session_Begins(uint32_t server_address, uint16_t port,
                              const std::string& session_id) {
    // Each host numbers its own sessions: the server is part of the session's name.
    const std::string session =
        std::to_string(server_address) + ":" + std::to_string(port) + "/" + session_id;
    if (!g_input_session.empty() && g_input_session != session) Win_Drop_Session_Input();
    g_input_session = session;
}

void Win_Drop_Queued_Reprints() {
    const auto reprint = [](const MbxMessage* message, void*) {
        MnemonicRecord m{};
        if (Mbx_Length(message) != static_cast<int>(sizeof(m))) return false;
        std::memcpy(&m, Mbx_Payload(message), sizeof(m));
        return m.code == MNEMONIC_REPRINT;
    };
    while (MbxMessage* taken = Mbx_Take_First_Match(g_mnemonic_mbx.load(), reprint, nullptr)) {
        Log_Info("reprint dropped: its session has ended\n");
        Mbx_Free_Msg(taken);
    }
}

int Win_Send_Reconnect() {
    if (Connect_Get_Server_Version() < Reconnect_Min_Server_Version) return 0;
    return Queue_Mnemonic(MNEMONIC_RECONNECT);
}

int Win_Send_Mouse(const MouseRecord& record) {
    if (Printer_Link().Error_Shown()) {
        Printer_Link().Check_Key(record.column, record.row);
        return 0;
    }
    return Queue(g_mouse_mbx, record, EVENT_ID_MOUSE);
}

int Win_Send_Background(const BackgroundRecord& record) {
    return Queue(g_background_mbx, record, EVENT_ID_BACKGROUND);
}

int Win_Beep_If_Refused(int rc) {
    if (rc == MBX_ERR_FULL || rc == MBX_ERR_NO_BUFFER) Post_To_Frame(UWM_BEEP, BEEP_DOUBLE);
    return rc;
}

void Wedge_Set_Time_Out_Mark() {
    std::lock_guard<std::mutex> lock(g_wedge_mutex);
    g_wedge.timed_out = true;
}

uint8_t Wedge_Get_Start_Char() {
    std::lock_guard<std::mutex> lock(g_wedge_mutex);
    if (!g_wedge.pending) return 0;
    if (g_wedge.zero_mode && g_wedge.scan.length > static_cast<uint32_t>(Zero_Mode_Scan_Min)) {
        g_wedge.timed_out = false;
    }
    return g_wedge.close_char;
}
