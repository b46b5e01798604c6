// The frame's speech messages and timers, through the speech client. A text handed
// over with a message is the message's: it is freed with it whether or not it was used.
#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <cstdint>

#include "base_mfc/main_frame.h"
#include "base_mfc/main_frame_internal.h"
#include "basecode/config_load.h"
#include "basecode/connections.h"
#include "basecode/engine_state.h"
#include "basecode/logger.h"
#include "basecode/screen_state.h"
#include "basecode/session_identity.h"
#include "display/cdisplay.h"
#include "display/screen_output.h"
#include "engine/service_device.h"
#include "platform/qt/frame_timers.h"
#include "platform/utf.h"
#include "platform/window_port.h"
#include "qvspeech/speech_client.h"

namespace {

using main_frame_internal::Payload_Text;

// On_Voice_Open compares the speech client's answer with this before it opens the engine, and the
// close stores the same value in speech_state_.
constexpr int Speech_Closed = 1;
constexpr int Speech_Not_Opened = -1;
// Travels as wParam of UWM_VOICE_CLOSE. It must not be 0, because the close speaks a prompt only
// for a nonzero event.
constexpr WPARAM Voice_Event_Disabled = 21;
// The screen find reports a fixed 80 by 25, whatever size Pspace_Get_Size gives to the
// screen-complete message.
constexpr int Find_Screen_Columns = 80;
constexpr int Find_Screen_Rows = 25;

// lParam of the screen messages: length (or flag) in bits 16-23, column 8-15, row 0-7.
int High_Byte(LPARAM lparam) {
    // The mask keeps the value in 0-255. With lParam 0x000A0503 the length is 10, the column 5 and
    // the row 3.
    return static_cast<int>((lparam >> 16) & 0xFF);
}
int Column_Of(LPARAM lparam) {
    return static_cast<int>((lparam >> 8) & 0xFF);
}
int Row_Of(LPARAM lparam) {
    return static_cast<int>(lparam & 0xFF);
}

// The grammar's name without a trailing ".XML" or ".VBIN" (any case).
std::string Grammar_Shown(std::string name) {
    // The suffixes must stay in lower case, since only the name's characters are lowered for the
    // comparison. At most one is removed: "MENU.XML" gives "MENU", and "a.vbin.xml" gives
    // "a.vbin".
    for (const std::string suffix : {".xml", ".vbin"}) {
        // Without this check the unsigned subtraction below would wrap for a short name and substr
        // would throw.
        if (name.size() < suffix.size()) continue;
        const std::string tail = name.substr(name.size() - suffix.size());
        if (std::equal(tail.begin(), tail.end(), suffix.begin(), [](char a, char b) {
                // tolower is undefined for negative values, which a plain char above 0x7F can be.
                return std::tolower(static_cast<unsigned char>(a)) == b;
            })) {
            name.resize(name.size() - suffix.size());
            break;
        }
    }
    return name;
}

uint32_t Find_Screen_Delay() {
    // A negative setting counts as 0. The callers that send text start no timer at 0, while the
    // screen-buffer path starts its timer with whatever comes back.
    return static_cast<uint32_t>(
        std::max(0, static_cast<int>(Config_Working()->voice_findscreen_delay)));
}

// The agent's active grammar, "" for none.
std::string Active_Grammar() {
    // Zero-filled, so the result is "" when the call writes nothing.
    char text[260] = {};
    QVVV_API_Get_Active_Grammar(text, sizeof(text));
    return text;
}

int Length_Of(const std::string& text) {
    return static_cast<int>(text.size());
}

}  // namespace

namespace {

// Key-up: previous state and transition bits; extended keys carry bit 24.
constexpr LPARAM Key_Up_Bits = static_cast<LPARAM>(0xC0000000u);
constexpr LPARAM Extended_Key_Bit = 0x01000000;
constexpr LPARAM Repeat_Once = 1;

// Turns the speech client's key requests into key messages on the frame's queue. It only borrows
// the frame, which in turn owns this object through speech_keys_.
class FrameSpeechKeys final : public SpeechKeys {
  public:
    explicit FrameSpeechKeys(CMainFrame* frame) : frame_(frame) {}
    // Any thread: the frame's key queue takes posts from every thread.
    void Key(uint32_t vkey, bool up, bool extended) override {
        // A plain key-down gives 1; the release of an extended key gives 0x01000001 with the two
        // key-up bits added, 0xC1000001.
        LPARAM lparam = Repeat_Once | (extended ? Extended_Key_Bit : 0);
        if (up) lparam |= Key_Up_Bits;
        frame_->Post_Key_Message(KeyMessage{up ? WM_KEYUP : WM_KEYDOWN, vkey, lparam});
    }

  private:
    CMainFrame* frame_;
};

}  // namespace

void CMainFrame::Install_Speech_Keys() {
    // The client receives a bare pointer and ownership stays with the frame, so the object has to
    // live as long as the client may send keys.
    speech_keys_ = std::make_unique<FrameSpeechKeys>(this);
    Speech_Set_Keys(speech_keys_.get());
}

bool CMainFrame::Speech_Open() const {
    return QVVV_API_Is_Speech_Closed() != Speech_Closed;
}

// The gate for work that needs a session as well as speech. The close message tests Speech_Open
// alone, so that speech can still be closed after the connection has gone.
bool CMainFrame::Speech_Live() const {
    return connected_ && Speech_Open();
}

LRESULT CMainFrame::On_Speech_Message(uint32_t msg, WPARAM wparam, LPARAM lparam,
                                      WindowPayload* payload) {
    switch (msg) {
        case UWM_VOICE_START: {
            // Stays 1 when no name came or the client is already available; otherwise the result
            // of the start replaces it.
            LRESULT result = 1;
            const auto* name = Payload_Text<std::string>(payload);
            if (name != nullptr && QVVV_API_Is_Available() == 0)
                result =
                    QVVV_API_Start(QCoreApplication::instance(), reinterpret_cast<uintptr_t>(this),
                                   name->c_str(), Length_Of(*name));
            return result;
        }
        case UWM_VOICE_SHUTDOWN:
            if (QVVV_API_Is_Available() != 0) QVVV_API_Shutdown();
            return 0;
        case UWM_VOICE_OPEN:
            On_Voice_Open(Payload_Text<std::string>(payload));
            return 0;
        case UWM_VOICE_CLOSE:
            if (!Speech_Open()) return 0;
            // The prompt has to come before the close, while speech is still open. Event 0, or no
            // connection, closes without a prompt.
            if (connected_ && wparam != 0) QVVV_API_Say_Event_Prompt(static_cast<int>(wparam));
            QVVV_API_Close_Speech();
            speech_state_ = Speech_Closed;
            Log_Info("vvoice: speech engine closed\n");
            return 0;
        case UWM_VOICE_EVENT_PROMPT:
            if (Speech_Live()) QVVV_API_Say_Event_Prompt(static_cast<int>(wparam));
            return 0;
        case UWM_VOICE_SAY_TEXT: {
            const auto* text = Payload_Text<std::string>(payload);
            if (Speech_Live() && text != nullptr) {
                // Here lParam is a plain length, not the packed form. Clamping keeps the client
                // inside the text: for five characters, 9 becomes 5 and -1 becomes 0.
                QVVV_API_Say_Text(text->c_str(),
                                  std::clamp(static_cast<int>(lparam), 0, Length_Of(*text)));
            } else {
                LOG_DEBUG_MASK(DEBUG_SPEECH,
                               "<<< WKZ_S48_TTS_FUNCTION: deallocated pointer @%08X\n",
                               static_cast<unsigned>(reinterpret_cast<uintptr_t>(text)));
            }
            return 0;
        }
        case UWM_VVOICE_GET_CURSOR:
            // The asker waits for the answer on its own thread, for a bounded time.
            if (auto* out = dynamic_cast<PayloadOf<std::shared_ptr<SpeechCursorRequest>>*>(payload);
                out != nullptr && out->value != nullptr) {
                // The zeros are the answer when speech is not live or there is no display, so the
                // asker gets a reply in those cases too.
                int column = 0;
                int row = 0;
                if (Speech_Live()) Speech_Cursor(&column, &row);
                // The row goes in the high byte and the column in the low one, the reverse of the
                // screen messages' lParam. Row 5, column 12 gives 0x050C.
                out->value->Answer(((static_cast<uint32_t>(row) << 8) & 0xFF00) |
                                   (static_cast<uint32_t>(column) & 0xFF));
            }
            return 0;
        case UWM_VOICE_SCREEN_UPDATE:
            On_Voice_Screen_Update(Payload_Text<std::u16string>(payload), lparam);
            return 0;
        case UWM_VOICE_SCREEN_TEXT:
            if (const auto* text = Payload_Text<std::u16string>(payload);
                Speech_Live() && text != nullptr && High_Byte(lparam) != 0) {
                // The length byte may exceed the text: 200 with 80 characters sends 80.
                const int length = std::min<int>(High_Byte(lparam), static_cast<int>(text->size()));
                LOG_DEBUG_MASK(
                    DEBUG_SPEECH, "mainap: screen update=[%s] len=%d - at x-col=%d, y-row=%d\n",
                    Utf16_To_Utf8(*text).c_str(), length, Column_Of(lparam), Row_Of(lparam));
                // Sent at once and without a find timer, unlike UWM_VOICE_SCREEN_UPDATE.
                QVVV_API_Screen_Update_Wide(text->c_str(), length, Column_Of(lparam),
                                            Row_Of(lparam), 0);
            }
            return 0;
        case UWM_VOICE_SCREEN_COMPLETE:
            On_Voice_Screen_Complete(Payload_Text<std::string>(payload), lparam);
            return 0;
        case UWM_VVOICE_FIND_FIELD:
            On_Voice_Find_Field();
            return 0;
        default:
            // 0x81BD and 0x81C1: no case.
            return 0;
    }
}

// Opens speech only when the client answers that it is closed; the other answers are just logged.
// With voice switched off in the configuration nothing happens, and speech_state_ keeps its value.
void CMainFrame::On_Voice_Open(const std::string* grammar) {
    const auto cfg = Config_Working();
    if (cfg->voice_enabled == 0) return;
    const int answer = QVVV_API_Is_Speech_Closed();
    if (answer == Speech_Closed) {
        const std::string name = grammar != nullptr ? *grammar : std::string();
        // An empty name goes over as a null pointer with length 0, and the log then asks the
        // client which grammar is active.
        const int result =
            QVVV_API_Open_Speech(name.empty() ? nullptr : name.c_str(), Length_Of(name),
                                 static_cast<int>(cfg->max_connections));
        if (result != 0) {
            LOG_ERROR("vvoice: open speech failure=0x%08X\n", static_cast<unsigned>(result));
        } else {
            Log_Info("vvoice: speech engine opened\n");
            // A name that came with the message is logged as it stands; only the client's own
            // answer loses its suffix.
            const std::string shown =
                !name.empty() ? name : Grammar_Shown(Active_Grammar().substr(0, 259));
            Log_Info("vvoice: active grammar=[%s]\n", shown.c_str());
        }
    } else if (answer == Speech_Not_Opened) {
        // Picks the likelier reason for the log: with a connection in use or a grammar configured
        // the engine is at fault, otherwise the grammar is missing.
        if (Connections_In_Use() > 0 || !cfg->vangard_grammar_xml.empty()) {
            LOG_ERROR("vvoice: speech engine not opened\n");
        } else {
            LOG_ERROR("vvoice: no voice grammar defined!\n");
        }
    } else {
        Log_Info("vvoice: speech engine already opened\n");
    }
    speech_state_ = answer;
}

// Works in one of two ways. In screen-buffer mode the text is ignored and only a timer starts;
// otherwise the text goes to the client and a timer starts the find later.
void CMainFrame::On_Voice_Screen_Update(const std::u16string* text, LPARAM lparam) {
    if (!Speech_Live()) return;
    const uint32_t delay = Find_Screen_Delay();
    if (Screen_Buffer_Update()) {
        LOG_DEBUG_MASK(DEBUG_SPEECH, "mainap: SCREEN_UPDATE - voice_findscreen_delay[start]=%d\n",
                       static_cast<int>(delay));
        timers_->Set_Timer(TIMER_SPEECH_SCREEN_BUFFER, delay);
        return;
    }
    if (text == nullptr || High_Byte(lparam) == 0) return;
    // A busy slot or a zero delay drops the text as well as the timer, whereas
    // On_Voice_Screen_Complete still sends its text.
    if (Shared_Timer_Slot_Busy() || delay == 0) return;
    LOG_DEBUG_MASK(DEBUG_SPEECH, "mainap: SCREEN_UPDATE - voice_findscreen_delay[start]=%d\n",
                   static_cast<int>(delay));
    const int length = std::min<int>(High_Byte(lparam), static_cast<int>(text->size()));
    QVVV_API_Screen_Update_Wide(text->c_str(), length, Column_Of(lparam), Row_Of(lparam), 0);
    timers_->Set_Timer(TIMER_SPEECH_SCREEN_UPDATE, delay);
}

void CMainFrame::On_Voice_Screen_Complete(const std::string* text, LPARAM lparam) {
    if (!Speech_Live() || text == nullptr || text->empty()) return;
    int columns = 0;
    int rows = 0;
    Pspace_Get_Size(&columns, &rows);
    // Packs the flag in bits 16-23, columns in 8-15 and rows in 0-7. Flag 1 with 80 columns and 24
    // rows gives 0x015018. The 0xFFFF mask keeps a column count above 255 from running into the
    // flag.
    const int value = (((columns << 8) | (rows & 0xFF)) & 0xFFFF) | (High_Byte(lparam) << 16);
    const uint32_t delay = Find_Screen_Delay();
    const bool start_timer = !Shared_Timer_Slot_Busy() && delay != 0;
    if (start_timer)
        LOG_DEBUG_MASK(DEBUG_SPEECH, "mainap: SCREEN-COMPLETE - voice_findscreen_delay[start]=%d\n",
                       static_cast<int>(delay));
    // The whole text is sent, because the high byte of lParam is a flag here and not a length.
    QVVV_API_Screen_Update(text->c_str(), Length_Of(*text), Column_Of(lparam), Row_Of(lparam),
                           value);
    if (start_timer) timers_->Set_Timer(TIMER_SPEECH_SCREEN_UPDATE, delay);
}

void CMainFrame::On_Voice_Find_Field() {
    if (!Speech_Live()) return;
    int column = 0;
    int row = 0;
    // Read now and captured by value, so the find uses the cursor position from when the message
    // arrived, even if the cursor moves during the delay.
    Speech_Cursor(&column, &row);
    LOG_DEBUG_MASK(DEBUG_SPEECH, "main: UWM_VVOICE_FIND_FIELD (%dx%d)\n", column, row);
    // The field delay passes on a timer: the window thread never sleeps for it.
    const int delay = std::max(0, static_cast<int>(Config_Working()->voice_findfield_delay));
    // With the frame as context, Qt drops the call once the frame is destroyed; shut_down_ covers
    // the time between shutdown and destruction.
    QTimer::singleShot(delay, this, [this, column, row] {
        if (!shut_down_) QVVV_API_Find_Field(column, row);
    });
}

// Leaves both outputs untouched when there is no view or display, so callers must set them first.
void CMainFrame::Speech_Cursor(int* column, int* row) const {
    CDisplay* display = view_ != nullptr ? view_->Display() : nullptr;
    if (display == nullptr) return;
    display->Get_Cursor(column, row, Screen_Buffer_Update());
}

void CMainFrame::Speech_Screen_Update_Timer() {
    // Killed ahead of the checks, so that the early returns leave no timer running either.
    timers_->Kill_Timer(TIMER_SPEECH_SCREEN_UPDATE);
    if (!Speech_Live()) return;
    if (Service_Server_Voice() == 0) {
        // The close speaks the event and stops speech, which also stops further finds.
        LOG_ERROR("vvoice: voice disabled by the server\n");
        Post_To_Frame(UWM_VOICE_CLOSE, Voice_Event_Disabled);
        return;
    }
    LOG_DEBUG_MASK(DEBUG_SPEECH, "mainap: SCREEN_UPDATE - voice_findscreen_delay[stop]=%d\n",
                   static_cast<int>(Find_Screen_Delay()));
    const int connections = Connections_In_Use();
    QvvvScreenIdentity identity;
    identity.server_version = Connect_Get_Server_Version();
    identity.connection_count = connections;
    // Connection numbers start at 1, and 1 also stands in when no connection is in use.
    identity.connection_index = connections > 0 ? Connections_Get_Index() : 1;
    identity.columns = Find_Screen_Columns;
    identity.rows = Find_Screen_Rows;
    QVVV_API_Screen_Find(&identity);
}

// The second half of the screen-buffer path: the update sent no text, so the client is asked here
// to find the screen without being handed any text or identity.
void CMainFrame::Speech_Screen_Buffer_Timer() {
    timers_->Kill_Timer(TIMER_SPEECH_SCREEN_BUFFER);
    if (!Speech_Live()) return;
    LOG_DEBUG_MASK(DEBUG_SPEECH, "mainap: SCREEN_BUFFER - voice_findscreen_delay[stop]=%d\n",
                   static_cast<int>(Find_Screen_Delay()));
    QVVV_API_Send_Find_Screen();
}
