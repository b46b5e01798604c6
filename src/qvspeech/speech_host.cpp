#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "basecode/connections.h"
#include "basecode/logger.h"
#include "basecode/mnemonic_codes.h"
#include "basecode/wakeup_event.h"
#include "basecode/wkzwinapi.h"
#include "encryption/session_cipher.h"
#include "network/host_record.h"
#include "network/packet_transport.h"
#include "platform/window_port.h"
#include "qvspeech/speech_client.h"
#include "qvspeech/speech_client_state.h"

namespace {

// Pacing of the host after a navigate and a field text.
constexpr int Navigate_Pause_Ms = 20;
constexpr int Field_Pause_Ms = 10;
// The longest a vendor thread waits for the window thread to read the cursor.
constexpr int Cursor_Wait_Ms = 500;
constexpr int Key_Press_Gap_Ms = 1;
// The size of the text block the frame speaks from.
constexpr size_t Say_Block_Bytes = 1040;

constexpr uint32_t Vk_Shift = 0x10;
constexpr uint32_t Vk_Menu = 0x12;

std::atomic<SpeechKeys*> installed_keys{nullptr};

// Records for the host wait here for the client thread, which alone drives the transport and
// the scramble generator, and while the link stalls; the oldest go first. A full queue drops
// the newest: the recogniser's thread never waits for the link, and the records already queued
// reach the host whole and in order.
enum class SpeechRecordKind { Navigate, Field, Find_Screen };
struct SpeechRecord {
    SpeechRecordKind kind = SpeechRecordKind::Find_Screen;
    unsigned column = 0;
    unsigned row = 0;
    std::string text;
};
constexpr size_t Speech_Queue_Max = 32;
std::mutex g_queue_lock;
std::deque<SpeechRecord> g_queue;

void Queue_Record(SpeechRecord record) {
    {
        std::lock_guard hold(g_queue_lock);
        if (g_queue.size() >= Speech_Queue_Max) {
            LOG_ERROR("vvoice: host record dropped, queue full\n");
            return;
        }
        g_queue.push_back(std::move(record));
    }
    Event_Signal(EVENT_ID_SPEECH);
}

void Send_Record(const SpeechRecord& record) {
    HostRecord r;
    RecordScramble scramble;
    switch (record.kind) {
        case SpeechRecordKind::Navigate:
            if (Record_Format_Navigate(r.text, sizeof(r.text), &r.length, record.column,
                                       record.row) != 0)
                return;
            LOG_DEBUG_MASK(DEBUG_SPEECH, "vvoice: send_buf=|%s|\n", r.text);
            Net_Send_Msg(r.text, static_cast<int>(r.length));
            return;
        case SpeechRecordKind::Field:
            if (Record_Format_Field_Text(r.text, sizeof(r.text), &r.length, &scramble,
                                         record.text.data(), record.text.size()) != 0)
                return;
            // The generator draws in every mode; only the scrambling mode changes the text.
            Crypt_Scramble_Range(r.text, sizeof(r.text), static_cast<int>(scramble.count),
                                 static_cast<int>(scramble.start));
            Net_Send_Data(r.text, static_cast<int>(r.length));
            return;
        case SpeechRecordKind::Find_Screen:
            if (Record_Format_Speech_Notice(r.text, sizeof(r.text), &r.length) == 0)
                Net_Send_Data(r.text, static_cast<int>(r.length));
            return;
    }
}

size_t String_Length(const char* text) {
    return text != nullptr ? strnlen(text, QVVV_REQUEST_STRING_BYTES - 1) : 0;
}

int Decimal(const char* text) {
    if (text == nullptr) return 0;
    const std::string bounded(text, String_Length(text));
    return static_cast<int>(std::strtol(bounded.c_str(), nullptr, 10));
}

void Synthesise(uint32_t vkey, bool up) {
    if (SpeechKeys* keys = installed_keys.load()) keys->Key(vkey, up, true);
}

void Say_On_Frame(const std::string& text) {
    std::string block = text.substr(0, Say_Block_Bytes - 1);
    const LPARAM length = static_cast<LPARAM>(block.size());
    Post_To_Frame(UWM_VOICE_SAY_TEXT, 0, length, Make_Payload(std::move(block)));
}

void Pause_Ms(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void QVVV_Host_Set_Cursor(char** strings) {
    Post_To_Frame(UWM_VVOICE_FIND_FIELD, static_cast<unsigned char>(strings[1][0]),
                  static_cast<unsigned char>(strings[0][0]));
}

// Cursor questions waiting for the frame; a close wakes them so it never waits their bound.
std::mutex g_waiters_lock;
std::vector<std::weak_ptr<SpeechCursorRequest>> g_waiters;

// The frame's answer: the row in bits 8-15, the column in bits 0-7 (0 when it could not
// answer in time).
uint32_t Ask_Cursor() {
    auto request = std::make_shared<SpeechCursorRequest>();
    {
        std::lock_guard hold(g_waiters_lock);
        std::erase_if(g_waiters, [](const auto& waiter) { return waiter.expired(); });
        g_waiters.push_back(request);
    }
    if (Window_Port().On_Window_Thread()) {
        PayloadOf<std::shared_ptr<SpeechCursorRequest>> payload(request);
        Send_To_Frame(UWM_VVOICE_GET_CURSOR, 0, 0, &payload);
    } else {
        if (Speech_State().closing.load()) return 0;
        if (!Post_To_Frame(UWM_VVOICE_GET_CURSOR, 0, 0, Make_Payload(request))) return 0;
    }
    std::unique_lock lock(request->lock);
    request->answered.wait_for(lock, std::chrono::milliseconds(Cursor_Wait_Ms),
                               [&] { return request->done || Speech_State().closing.load(); });
    return request->word;
}

void QVVV_Host_Get_Cursor(char** strings) {
    const uint32_t word = Ask_Cursor();
    std::snprintf(strings[0], QVVV_REQUEST_STRING_BYTES, "%u", word & 0xFF);
    std::snprintf(strings[1], QVVV_REQUEST_STRING_BYTES, "%u", (word >> 8) & 0xFF);
}

void QVVV_Host_Navigate(char** strings) {
    SpeechRecord record;
    record.kind = SpeechRecordKind::Navigate;
    // Counted from 1, in a byte; unsigned, so the largest number wraps as the byte does.
    record.column = (static_cast<unsigned>(Decimal(strings[0])) + 1) & 0xFF;
    record.row = (static_cast<unsigned>(Decimal(strings[1])) + 1) & 0xFF;
    Queue_Record(std::move(record));
    Pause_Ms(Navigate_Pause_Ms);
}

void QVVV_Host_Send_Field(char** strings) {
    // Never more than the text holds, whatever length the agent gave.
    const int given = Decimal(strings[1]);
    const size_t count =
        std::min<size_t>(given > 0 ? static_cast<size_t>(given) : 0, String_Length(strings[0]));
    SpeechRecord record;
    record.kind = SpeechRecordKind::Field;
    record.text.assign(strings[0], count);
    Queue_Record(std::move(record));
    Pause_Ms(Field_Pause_Ms);
}

bool Is_Plain_Key(int key) {
    return (key >= 0x20 && key <= 0x87) || key == 8 || key == 9 || key == 13 || key == 27;
}

bool Is_Session_Key(int key) {
    return key == 0x1019 || (key >= 0x1020 && key <= 0x1029) || key == 0x1030;
}

int Plain_Key(int key) {
    LOG_DEBUG_MASK(DEBUG_SPEECH, "VVOICE_API_Press_Key() key=0x%08X\n", static_cast<unsigned>(key));
    const uint32_t vkey = static_cast<uint32_t>(key) & 0xFF;
    Synthesise(vkey, false);
    Pause_Ms(Key_Press_Gap_Ms);
    Synthesise(vkey, true);
    LOG_DEBUG_MASK(DEBUG_SPEECH, "VVOICE_API_Press_Key() key=[0x%02X]\n", vkey);
    return 1;
}

int Session_Switch(int key) {
    const int count = Connections_In_Use();
    int target = key ^ 0x1020;
    if (target == 0) target = count;
    if (target > count) target = 1;
    LOG_DEBUG_MASK(DEBUG_SPEECH, "VVOICE_API_Press_Key() Session Switch=%d\n", target + 1);
    char text[64];
    if (target == Connections_Get_Index()) {
        std::snprintf(text, sizeof(text), "You are already in connection %d", target);
        Say_On_Frame(text);
    } else {
        std::snprintf(text, sizeof(text), "Switching to connection %d", target);
        Say_On_Frame(text);
        Post_Command_To_Frame(ID_CONNECTION_BASE + static_cast<uint32_t>(target));
    }
    return 1;
}

}  // namespace

void SpeechCursorRequest::Answer(uint32_t value) {
    {
        std::lock_guard hold(lock);
        word = value;
        done = true;
    }
    answered.notify_all();
}

void Speech_Wake_Cursor_Waiters() {
    std::vector<std::shared_ptr<SpeechCursorRequest>> waiting;
    {
        std::lock_guard hold(g_waiters_lock);
        for (const auto& waiter : g_waiters)
            if (auto request = waiter.lock()) waiting.push_back(std::move(request));
        g_waiters.clear();
    }
    for (const auto& request : waiting) {
        // Under its lock, so a waiter between its test and its sleep cannot miss it.
        { std::lock_guard hold(request->lock); }
        request->answered.notify_all();
    }
}

void Speech_Set_Keys(SpeechKeys* keys) {
    installed_keys.store(keys);
}

int VVOICE_API_Press_Key(int key) {
    if (Is_Plain_Key(key)) return Plain_Key(key);
    if (Is_Session_Key(key)) return Connections_In_Use() > 0 ? Session_Switch(key) : Plain_Key(key);
    if (key >= 0x2000 && key <= 0x2068) {
        const int code = key & 0xFF;
        LOG_DEBUG_MASK(DEBUG_SPEECH, "VVOICE_API_Press_Key() MNEMONIC code=%d\n", code + 1);
        // The mnemonic runs on the engine's thread, as a GUI item's action does.
        const char* name = Mnemonic_Name(code);
        MnemonicRecord record{MNEMONIC_UNKNOWN, Mnemonic_Run_Action, {}};
        if (name != nullptr) std::snprintf(record.name, sizeof(record.name), "%s", name);
        if (name != nullptr && name[0] != 0) Win_Send_Mnemonic(record);
        return 1;
    }
    const uint32_t low = static_cast<uint32_t>(key) & 0xFF;
    if ((key & 0xC000) != 0 && low >= Vk_Shift && low <= Vk_Menu) {
        const bool down = ((key >> 8) & 0xFF) == 0x80;
        Synthesise(low, !down);
        LOG_DEBUG_MASK(DEBUG_SPEECH, "VVOICE_API_Press_Key() modifier=[0x%02X], key state=%s\n",
                       low, (key & 0x8000) != 0 ? "DOWN" : "UP");
        return 1;
    }
    LOG_DEBUG_MASK(DEBUG_SPEECH, "**** VVOICE_API_Press_Key() ignore key=0x%08X\n",
                   static_cast<unsigned>(key));
    return 1;
}

int QVVV_Host_Callback(int type, char** strings, int count) {
    if (strings == nullptr) return 0;
    switch (type) {
        case QVVV_REQUEST_PRESS_KEY: {
            if (count != 1 || strings[0] == nullptr) return 0;
            const int key = Decimal(strings[0]);
            return key != 0 ? VVOICE_API_Press_Key(key) : 0;
        }
        case QVVV_REQUEST_FIND_FIELD:
        case QVVV_REQUEST_GET_CURSOR:
        case QVVV_REQUEST_SET_CURSOR:
        case QVVV_REQUEST_SET_TEXT:
            if (count != 2 || strings[0] == nullptr || strings[1] == nullptr) return 0;
            break;
        default:
            return 0;
    }
    if (type == QVVV_REQUEST_FIND_FIELD) QVVV_Host_Set_Cursor(strings);
    if (type == QVVV_REQUEST_GET_CURSOR) QVVV_Host_Get_Cursor(strings);
    if (type == QVVV_REQUEST_SET_CURSOR) QVVV_Host_Navigate(strings);
    if (type == QVVV_REQUEST_SET_TEXT) QVVV_Host_Send_Field(strings);
    return 1;
}

int QVVV_API_Send_Find_Screen() {
    if (Speech_State().object == nullptr) return 0;
    Queue_Record(SpeechRecord{});
    return 0;
}

void Speech_Send_Task() {
    // One record a packet, taken only while the window has room for it: one sent into a full
    // window would be lost. The rest wait in order for the acknowledgement that makes room.
    while (Net_Tx_Has_Room()) {
        SpeechRecord record;
        {
            std::lock_guard hold(g_queue_lock);
            if (g_queue.empty()) return;
            record = std::move(g_queue.front());
            g_queue.pop_front();
        }
        Send_Record(record);
    }
    bool waiting = false;
    {
        std::lock_guard hold(g_queue_lock);
        waiting = !g_queue.empty();
    }
    if (waiting) Net_Tx_Wait_Room();
}

void Speech_Drop_Host_Records() {
    size_t dropped = 0;
    {
        std::lock_guard hold(g_queue_lock);
        dropped = g_queue.size();
        g_queue.clear();
    }
    if (dropped != 0) Log_Info("vvoice: %zu host records of the ended session dropped\n", dropped);
}
