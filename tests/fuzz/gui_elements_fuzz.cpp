// One GUI service request (50 to 61) through the parser and its decoder or handler, the view
// being a recording port whose answers the input chooses. Every record that reaches the view
// must keep its texts within their arrays and limits. The records then go through the GUI
// layer's tables as the view's manager keeps them (stored, updated, cleared, removed by list),
// and each stored item is hit-tested and clicked at its own cell.
//
// Input: a 6-byte set-up, then the request's fields.
//   byte 0     bits 0-1: cipher mode (3 reads as 0); bit 2: the frame's layout flags are on;
//              bit 3: none; bit 4: the view answers 1 to every send and a network source's
//              picture comes (nothing is fetched)
//   byte 1     service: 50 + byte % 12
//   bytes 2-3  scramble value of the head, mod 10000 (little-endian)
//   byte 4     key seed; byte 5: key length (int8)
//   the rest   the fields from offset 10, cut to what one request holds
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <variant>

#include "basecode/neighbours.h"
#include "display/gui_items.h"
#include "display/gui_mouse.h"
#include "display/image_cache.h"
#include "display/screen_pages.h"
#include "encryption/session_cipher.h"
#include "fuzz/fuzz_support.h"
#include "network/service_dispatch.h"
#include "network/service_gui_decoders.h"
#include "network/service_gui_elements.h"
#include "network/service_gui_handlers.h"
#include "network/service_gui_records.h"
#include "network/service_parser.h"
#include "network/service_transfer_names.h"
#include "platform/window_port.h"

namespace {

constexpr size_t Setup_Bytes = 6;
constexpr size_t Request_Max = 1500;

enum : uint8_t {
    Flag_Layout = 0x04,
    Flag_View_Ready = 0x10,
};

void Check(bool holds) {
    if (!holds) __builtin_trap();
}

// A kept text ends within its array.
template <size_t N>
void Check_Text(const char (&text)[N]) {
    Check(std::memchr(text, 0, N) != nullptr);
}

std::string g_cache_dir;  // the image cache's folder in the private home

// A picture's file, as the image cache names it: one file of the cache folder, and no index.
template <size_t N>
void Check_Cache_Path(const char (&path)[N]) {
    Check_Text(path);
    const std::string text = path;
    Check(text.size() > g_cache_dir.size() + 1 &&
          text.compare(0, g_cache_dir.size(), g_cache_dir) == 0);
    const std::string file = text.substr(g_cache_dir.size());
    Check(file[0] == '/' && file.find('/', 1) == std::string::npos && file != "/." &&
          file != "/..");
    Check(file.size() < 4 || strcasecmp(file.c_str() + file.size() - 4, ".TXT") != 0);
}

void Check_Record(WindowPayload* payload) {
    if (auto* p = dynamic_cast<PayloadOf<GuiButton>*>(payload)) {
        Check_Text(p->value.label);
        Check_Text(p->value.action);
        Check(p->value.label[0] != 0 && p->value.action[0] != 0);
    } else if (auto* f = dynamic_cast<PayloadOf<GuiField>*>(payload)) {
        Check_Text(f->value.text);
    } else if (auto* l = dynamic_cast<PayloadOf<GuiLabel>*>(payload)) {
        Check_Text(l->value.group);
        Check_Text(l->value.label);
        Check_Text(l->value.action);
    } else if (auto* t = dynamic_cast<PayloadOf<GuiTile>*>(payload)) {
        Check_Text(t->value.group);
        Check_Text(t->value.text);
        Check_Text(t->value.action);
    } else if (auto* list = dynamic_cast<PayloadOf<GuiElementList>*>(payload)) {
        Check(list->value.length >= 0 && static_cast<size_t>(list->value.length) <= GUI_LIST_BYTES);
    } else if (auto* text = dynamic_cast<PayloadOf<ServiceGuiText>*>(payload)) {
        Check_Text(text->value.piece_1);
        Check_Text(text->value.piece_2);
        Check_Text(text->value.piece_3);
        Check_Text(text->value.piece_4);
        Check_Text(text->value.piece_5);
        Check_Text(text->value.piece_6);
    } else if (auto* source = dynamic_cast<PayloadOf<ServiceGuiSource>*>(payload)) {
        Check_Text(source->value.text);
        if (source->value.cache_path[0] != 0) Check_Cache_Path(source->value.cache_path);
    } else if (auto* image = dynamic_cast<PayloadOf<ServiceGuiImage>*>(payload)) {
        Check_Text(image->value.first_text);
        Check_Text(image->value.second_text);
        Check_Cache_Path(image->value.cache_path);
    } else if (auto* piece = dynamic_cast<PayloadOf<PspacePiece>*>(payload)) {
        Check(piece->value.length >= 0 &&
              static_cast<size_t>(piece->value.length) < sizeof(piece->value.text));
    }
}

GuiTables* g_tables = nullptr;
GuiPress g_press;

template <typename T>
const T* Record_Of(WindowPayload* payload) {
    auto* p = dynamic_cast<PayloadOf<T>*>(payload);
    return p != nullptr ? &p->value : nullptr;
}

template <typename T>
void Add(int kind, const T* record, int column, int row) {
    if (record == nullptr) return;
    const int slot = Gui_Find_Item(*g_tables, kind, column, row, true);
    if (slot != GUI_NONE) Check(Gui_Store(*g_tables, slot, *record));
}

// What the manager's tables make of a view message.
void Drive_Tables(uint32_t msg, WPARAM wparam, WindowPayload* payload) {
    GuiTables& t = *g_tables;
    switch (msg) {
        case UWM_GUI_ENABLE:
            Gui_Clear_Items(t, static_cast<int>(wparam), 0, 0);
            break;
        case UWM_GUI_NEW_BUTTON:
            if (const auto* r = Record_Of<GuiButton>(payload))
                Add(GUI_KIND_BUTTON, r, r->place.column, r->place.row);
            break;
        case UWM_GUI_NEW_LABEL:
            if (const auto* r = Record_Of<GuiLabel>(payload))
                Add(GUI_KIND_LABEL, r, r->place.column, r->place.row);
            break;
        case UWM_GUI_NEW_TILE:
            if (const auto* r = Record_Of<GuiTile>(payload))
                Add(GUI_KIND_TILE, r, r->place.column, r->place.row);
            break;
        case UWM_GUI_NEW_FIELD:
            if (const auto* r = Record_Of<GuiField>(payload))
                Add(GUI_KIND_FIELD, r, r->column, r->row);
            break;
        case UWM_GUI_UPDATE_FIELD:
            if (const auto* r = Record_Of<GuiField>(payload)) {
                const int slot = Gui_Find_Item(t, GUI_KIND_FIELD, r->column, r->row, false);
                if (slot != GUI_NONE) Check(Gui_Update_Field(t, slot, *r));
            }
            break;
        case UWM_GUI_ELEMENT_LIST:
            if (const auto* r = Record_Of<GuiElementList>(payload))
                Gui_Remove_Listed(t, r->list,
                                  std::min<size_t>(wparam, static_cast<size_t>(r->length)));
            break;
        default:
            return;
    }
    // Every stored item, hit and clicked at its own cell.
    for (int kind : {GUI_KIND_LABEL, GUI_KIND_BUTTON, GUI_KIND_FIELD, GUI_KIND_TILE}) {
        for (int slot = 0; slot < GUI_SLOTS && Gui_Slot_In_Use(t, kind, slot); ++slot) {
            const GuiBox box = Gui_Item_Box(t, kind, slot);
            for (int type = 0; type <= 3; ++type) {
                const GuiHit hit = Gui_Find_Item_At(t, box.column, box.row, type, true);
                if (hit.kind == GUI_NONE) continue;
                Check(Gui_Slot_In_Use(t, hit.kind, hit.slot));
                Check(Gui_Item_Box(t, hit.kind, hit.slot).Contains(box.column, box.row));
            }
            for (uint32_t message : {0x201u, 0x202u}) {
                const GuiMouseDecision d =
                    Gui_Mouse_Decide(t, &g_press, message, box.column, box.row, true, false);
                Check(d.answer >= GUI_HIT_TAKEN && d.answer <= GUI_HIT_SEND_MOUSE);
                Check(d.action.text.size() < GUI_ACTION_BYTES);
                // A mouse action's cell goes out as two fields of two characters each.
                if (d.answer == GUI_HIT_SEND_MOUSE) {
                    for (const char* field : {d.row_field, d.column_field}) {
                        Check(std::strlen(field) == 2 && std::strchr(field, '~') == nullptr);
                        Check(static_cast<unsigned char>(field[0]) >= 0x20 &&
                              static_cast<unsigned char>(field[1]) >= 0x20);
                    }
                }
                if (d.draw_kind != GUI_NONE) Check(Gui_Slot_In_Use(t, d.draw_kind, d.draw_slot));
            }
        }
    }
}

// The view and the frame: every record is checked as it arrives; posts are dropped at once.
class CheckingPort final : public WindowPort {
  public:
    bool Post(WindowTarget, uint32_t msg, WPARAM, LPARAM,
              std::unique_ptr<WindowPayload> payload) override {
        Check(msg >= UWM_FIRST && msg <= UWM_LAST);
        Check_Record(payload.get());
        return true;
    }
    LRESULT Send(WindowTarget, uint32_t msg, WPARAM wparam, LPARAM,
                 WindowPayload* payload) override {
        Check(msg >= UWM_FIRST && msg <= UWM_LAST);
        Check_Record(payload);
        Drive_Tables(msg, wparam, payload);
        return ready ? 1 : 0;
    }
    bool ready = false;
};

CheckingPort* g_port = nullptr;
bool g_layout = false;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz_Enter_Private_Home();
    char dir[1024];
    if (image_cache_dir(dir, sizeof(dir)) <= 0) std::abort();
    g_cache_dir = dir;
    g_tables = new GuiTables();   // kept for the life of the process, across inputs
    g_port = new CheckingPort();  // installed for the life of the process
    Set_Window_Port(g_port);
    Service_Gui_Init();
    Service_Gui_Set_Image_Fetch(
        [](const ImageSource&, const char*) { return g_port->ready ? 1 : 0; });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < Setup_Bytes) return 0;
    const uint8_t flags = data[0];
    const int mode = (flags & 0x03) % 3;
    const int service = HOST_SERVICE_GUI_LAYOUT + data[1] % 12;
    const int scramble = (data[2] | data[3] << 8) % 10000;
    g_layout = (flags & Flag_Layout) != 0;
    Frame_Layout_Flags.frame_created = g_layout;
    Frame_Layout_Flags.view_laid_out = g_layout;
    g_port->ready = (flags & Flag_View_Ready) != 0;
    Crypt_Set_Mode(mode);
    if (mode != CRYPT_MODE_OFF) Crypt_Set_Key(data[4], static_cast<int8_t>(data[5]));
    Service_Set_Image_Download(SERVICE_IMAGE_NONE);
    Service_Gui_Reset();
    // Each input starts from empty tables.
    *g_tables = GuiTables{};
    g_press = GuiPress{};

    char head[16];
    std::snprintf(head, sizeof(head), "0A0%04d%02d~", scramble, service);
    std::string request = head;
    request.append(reinterpret_cast<const char*>(data + Setup_Bytes),
                   std::min(size - Setup_Bytes, Request_Max - request.size()));
    request.push_back('\0');  // the loop's terminating zero
    ServiceEntry entry;
    int number = 0;
    const int rc = Service_Parse_Request(request.data(), static_cast<int>(request.size() - 1),
                                         &number, &entry);
    Check(number == service);
    if (rc == 0) {
        const int status = Service_Dispatch(number, entry, Service_Result());
        if (Service_Is_Gui_Element(number)) Check(status == SERVICE_ERR_NO_HANDLER);
    }
    Check(Service_Gui_Layout_Mode() >= 0 && Service_Gui_Layout_Mode() <= 3);
    if (!g_layout) Check(Service_Gui_Layout_Mode() == 0);
    const int image = Service_Get_Image_Download();
    Check(image >= SERVICE_IMAGE_NONE && image <= SERVICE_IMAGE_PICTURE);
    Crypt_Set_Mode(CRYPT_MODE_OFF);
    return 0;
}
