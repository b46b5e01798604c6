/*
 * Keeps the graphical items a host lays over its text screen in slot tables, and paints them
 * through the display in cells counted from 1. View messages enter at On_Message, which finds a
 * slot, stores the record and paints it through Paint, the gate that lets nothing show while the
 * layer is off. Redraw repaints the screen and then the layer over it, and settles which item or
 * field has the focus. Mouse events go to On_Mouse, which may repaint an item and send its action
 * to the engine. Changes to tiles or background must be followed by Sync_Flags, since code outside
 * the class reads copies of that state.
 */
#include "display/cguimanager.h"

#include <QApplication>
#include <QDialog>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "basecode/config_load.h"
#include "basecode/logger.h"
#include "basecode/screen_state.h"
#include "basecode/wkzlib.h"
#include "basecode/wkzwinapi.h"
#include "display/cbkgimage.h"
#include "display/cdisplay_internal.h"
#include "display/gui_dialog.h"
#include "display/image_cache.h"
#include "network/service_gui_decoders.h"
#include "network/tile_commands.h"
#include "platform/file_layer.h"
#include "platform/qt/dialog_runner.h"
#include "platform/ui_messages.h"
#include "platform/window_port.h"

namespace {

using cdisplay_internal::Q;

constexpr int Beep_Item_Action = 40;
constexpr double Pressed_Dim = 0.7;
constexpr COLORREF Status_Foreground = 0xFFFFFF;
constexpr COLORREF Status_Background = 0x000000;
constexpr int Focus_Frame_Pixels = 2;

bool Same_Frame(const GuiBox& a, const GuiBox& b) {
    return a.column == b.column && a.row == b.row && a.width == b.width && a.height == b.height;
}

// The tile settings put a tile toggle where the touch keyboard would be.
template <typename T>
const T* Record(WindowPayload* payload) {
    // The cast gives null both for a missing payload and for one of another type, so callers need
    // a single test.
    auto* p = dynamic_cast<PayloadOf<T>*>(payload);
    return p != nullptr ? &p->value : nullptr;
}

// Copies a text into a fixed field, cut to fit and always terminated.
template <size_t N>
void Copy_Field(char (&field)[N], const char* text) {
    // The text must not be null. At most N - 1 characters are read, which leaves room for the
    // terminator: a field of 8 takes 7 characters of a text of 12.
    const size_t length = strnlen(text, N - 1);
    std::memcpy(field, text, length);
    field[length] = 0;
}

GuiImage Image_Item(const ServiceGuiImage& r) {
    GuiImage item;
    item.place = GuiPlace{r.field_10, r.field_14, r.field_17, r.field_21};
    // Index 0 later makes Paint_Image draw the picture with a transparent ground.
    item.background_index = r.field_24;
    Copy_Field(item.action, r.first_text);
    Copy_Field(item.path, r.cache_path);
    return item;
}

// A colour source paints a colour; any other source names a picture of the image cache.
GuiBackground Background_Item(const ServiceGuiSource& r) {
    GuiBackground b;
    const bool colour = image_source_kind(r.text) == IMAGE_SOURCE_RGB;
    b.type = colour ? GUI_BACKGROUND_COLOR : GUI_BACKGROUND_PICTURE;
    b.color = r.color;
    if (!colour) Copy_Field(b.source, r.cache_path);
    return b;
}

// The add step in On_Message asks for this name, and just for the five new-item messages, so
// whatever the cases leave over is a tile.
const char* Kind_Name(uint32_t msg) {
    switch (msg) {
        case UWM_GUI_NEW_BUTTON:
            return "BUTTON";
        case UWM_GUI_NEW_FIELD:
            return "FIELD";
        case UWM_GUI_NEW_LABEL:
            return "LABEL";
        case UWM_GUI_NEW_IMAGE:
            return "IMAGE";
        default:
            return "TILE";
    }
}

}  // namespace

// The order matters: the background window exists before Clear_All frees its bitmap, and Clear_All
// sets picture_under_ through Sync_Flags before the pages receive its address. The display learns
// of the layer last, when it is ready to be called.
CGUIManager::CGUIManager(CDisplay* display, QWidget* view)
    : display_(display), view_(view), tables_(std::make_unique<GuiTables>()) {
    Create_Background_Window();
    Clear_All(0);
    if (display_ != nullptr) {
        // Read under the model's lock: only the flag, which Sync_Flags keeps.
        display_->Pages().Set_Picture_Flag(&picture_under_);
        display_->Set_Gui_Layer(this);
    }
}

// The display and its pages hold plain pointers to this object and to its flag; both are withdrawn
// here, or they would dangle.
CGUIManager::~CGUIManager() {
    if (display_ != nullptr) {
        display_->Set_Gui_Layer(nullptr);
        display_->Pages().Set_Picture_Flag(nullptr);
    }
}

// ---- State ----

bool CGUIManager::Layer_Active() const {
    // A missing display counts as inactive, so code that runs after this test may use display_
    // without checking it again. A page other than 0 hides the layer as well.
    if (!Screen_Gui_Active() || display_ == nullptr) return false;
    int page = 0;
    display_->Get_Active_Page(&page);
    return page == 0;
}

// Tiles need three things at once: some in the tables, the user's switch on, and the layer active.
// The page is not asked here; Paint covers that through Layer_Active.
bool CGUIManager::Tiles_Live() const {
    return tables_->tiles_present && Gui_Tiles_Shown() && Screen_Gui_Active();
}

// Both flags are copies derived from the tables and the screen state, so call this after a change
// to either. The display reads picture_under_ through the pointer given in the constructor.
void CGUIManager::Sync_Flags() {
    Gui_Set_Tiles_Available(tables_->tiles_present);
    picture_under_ = Screen_Gui_Active() && Gui_Background_In_Use(*tables_);
}

void CGUIManager::Destroy() {
    Clear_All(0);
    background_window_.reset();
}

// A nonzero keep is passed on to the tables and spares the background bitmap. A press that has
// begun is dropped in either case, so a later release cannot act on an item that is gone.
void CGUIManager::Clear_All(int keep) {
    Gui_Clear_All(*tables_, keep != 0);
    if (display_ != nullptr) display_->Forget_Gui_Pictures();
    if (keep == 0 && background_window_ != nullptr) background_window_->Free_Bitmap();
    press_ = GuiPress{};
    Sync_Flags();
}

// The answer is 1 when nothing had to be painted, even if the tables refused the item; with a
// paint it is the painter's own result. The other overloads answer in the same way.
int CGUIManager::Add_Item(int slot, bool draw, const GuiLabel& item) {
    if (draw) Focus_Main_Window();
    if (!Gui_Store(*tables_, slot, item)) return 1;
    return draw ? Paint(GUI_KIND_LABEL, slot, GUI_LOOK_NORMAL) : 1;
}

int CGUIManager::Add_Item(int slot, bool draw, const GuiButton& item) {
    if (draw) Focus_Main_Window();
    if (!Gui_Store(*tables_, slot, item)) return 1;
    return draw ? Paint(GUI_KIND_BUTTON, slot, GUI_LOOK_NORMAL) : 1;
}

int CGUIManager::Add_Item(int slot, bool draw, const GuiImage& item) {
    if (draw) Focus_Main_Window();
    if (!Gui_Store(*tables_, slot, item)) return 1;
    // Pictures the display holds are dropped before the paint, so the new item is not drawn from
    // an earlier one.
    if (display_ != nullptr) display_->Forget_Gui_Pictures();
    return draw ? Paint(GUI_KIND_IMAGE, slot, GUI_LOOK_NORMAL) : 1;
}

int CGUIManager::Add_Item(int slot, bool draw, const GuiTile& item) {
    if (draw) Focus_Main_Window();
    if (!Gui_Store(*tables_, slot, item)) return 1;
    // A stored tile can make tiles available, and On_Mouse reads that flag before it honours the
    // tile toggle.
    Sync_Flags();
    return draw ? Paint(GUI_KIND_TILE, slot, GUI_LOOK_NORMAL) : 1;
}

int CGUIManager::Add_Item(int slot, bool draw, const GuiField& item) {
    if (draw) Focus_Main_Window();
    if (!Gui_Store(*tables_, slot, item)) return 1;
    if (!draw) return 1;
    // The caret goes off before the field is painted; Paint_Field turns it on again if the field
    // holds the cursor and no tile lies over it.
    Set_Caret(0);
    return Paint(GUI_KIND_FIELD, slot, GUI_LOOK_FOCUS);
}

int CGUIManager::Add_Field_Update(int slot, bool draw, const GuiField& update) {
    if (draw) Focus_Main_Window();
    if (!Gui_Update_Field(*tables_, slot, update)) return 1;
    if (!draw) return 1;
    Set_Caret(0);
    const int result = Paint(GUI_KIND_FIELD, slot, GUI_LOOK_FOCUS);
    // A field that lost the cursor hands it to the first field that has one.
    if (update.state == 0) {
        // The walk ends at the first free slot. If slot 2 loses the cursor while slot 0 has state
        // 0 and slot 1 has state 4, slot 1 is painted with the focus look and takes the cursor to
        // its fourth cell.
        for (int i = 0; i < GUI_SLOTS && Gui_Slot_In_Use(*tables_, GUI_KIND_FIELD, i); ++i) {
            if (tables_->fields[static_cast<size_t>(i)].state != 0) {
                Paint(GUI_KIND_FIELD, i, GUI_LOOK_FOCUS);
                break;
            }
        }
    }
    return result;
}

int CGUIManager::Add_Status_Bar(bool draw, const GuiStatusBar& bar) {
    tables_->status_bar = bar;
    if (draw) Draw_Status_Bar();
    return 1;
}

void CGUIManager::Add_Background(const GuiBackground& background) {
    Gui_Store_Background(*tables_, background);
    Sync_Flags();
}

int CGUIManager::Draw_Item(int kind, int slot, int look) {
    // The caret is hidden for any kind drawn with the focus look, before it is known whether the
    // item can be painted.
    if (look == GUI_LOOK_FOCUS && display_ != nullptr) display_->Show_Caret(false);
    switch (kind) {
        case GUI_KIND_LABEL:
        case GUI_KIND_BUTTON:
        case GUI_KIND_IMAGE:
            return Paint(kind, slot, look);
        case GUI_KIND_TILE:
            return Tiles_Live() ? Paint(kind, slot, look) : 0;
        case GUI_KIND_FIELD:
            // Fields are not painted on this path; they are drawn when stored or updated, or by
            // Draw_Kind.
            return 1;
        default:
            return 0;
    }
}

int CGUIManager::Draw_Kind(int kind) {
    if (kind == GUI_KIND_STATUS_BAR) {
        Draw_Status_Bar();
        return 1;
    }
    int drawn = 0;
    // Slots are taken to be filled from 0 without a gap: an item behind a free slot would not be
    // drawn.
    for (int slot = 0; slot < GUI_SLOTS && Gui_Slot_In_Use(*tables_, kind, slot); ++slot) {
        // Just the button that Redraw found under the cursor gets the focus look; other kinds are
        // drawn normally, and fields work out their own frame.
        const bool focus =
            kind == GUI_KIND_BUTTON && focus_kind_ == GUI_KIND_BUTTON && slot == focus_slot_;
        if (Paint(kind, slot, focus ? GUI_LOOK_FOCUS : GUI_LOOK_NORMAL) != 0) ++drawn;
    }
    return drawn;
}

// Mode 1 is the search for a place to store a new item; other modes look for an item already
// there. GUI_NONE means that neither was found.
int CGUIManager::Find_Item(int kind, int column, int row, int mode) const {
    return Gui_Find_Item(*tables_, kind, column, row, mode == 1);
}

int CGUIManager::Find_Item_At(int column, int row, int type, int* slot, int* column_out,
                              int* row_out) const {
    const GuiHit hit = Gui_Find_Item_At(*tables_, column, row, type, Tiles_Live());
    // Each output may be null. Those given are written even when nothing was hit, so test the
    // returned kind before using them.
    if (slot != nullptr) *slot = hit.slot;
    if (column_out != nullptr) *column_out = hit.column;
    if (row_out != nullptr) *row_out = hit.row;
    return hit.kind;
}

int CGUIManager::Compact_Items(int kind) {
    const int moved = Gui_Compact_Items(*tables_, kind);
    Sync_Flags();
    return moved;
}

int CGUIManager::Clear_Items(int kind, int column, int row) {
    const int cleared = Gui_Clear_Items(*tables_, kind, column, row);
    // Paint_Background loads a picture just when no bitmap is held, so one left here would go on
    // being painted after its table entry was cleared.
    if (kind == GUI_KIND_BACKGROUND && background_window_ != nullptr)
        background_window_->Free_Bitmap();
    Sync_Flags();
    return cleared;
}

void CGUIManager::Redraw(int flag) {
    if (display_ == nullptr) return;
    // The caret's state is read before it is hidden, because the end of this method decides by it
    // whether to show the caret again.
    const bool caret_was = display_->Caret_Shown();
    display_->Show_Caret(false);
    // Focus is worked out afresh: Paint_Field sets field_focus_ during Draw_All if a field takes
    // the cursor.
    field_focus_ = false;
    focus_kind_ = GUI_NONE;
    focus_slot_ = GUI_NONE;
    int column = 0;
    int row = 0;
    display_->Get_Cursor(&column, &row, false);
    // The display counts cells from 0 and the items from 1, so a cursor at 0, 0 lies in cell 1, 1
    // here. The way back subtracts 1 again.
    ++column;
    ++row;
    Sync_Flags();
    if (Background_In_Use() || flag == 0) {
        // While this is set Paint_Over does nothing, so a repaint of the screen does not draw the
        // layer that Draw_All is about to draw below.
        painting_ = true;
        display_->Paint_Screen();
        painting_ = false;
    }
    if (Layer_Active()) {
        // The item under the cursor must be known before Draw_All, which gives a focused button
        // its look. The frame starts as the single cursor cell, so no wider field is framed until
        // one claims it.
        focus_kind_ = Find_Item_At(column, row, 0, &focus_slot_, nullptr, nullptr);
        focus_frame_ = GuiBox{column, row, 1, 1};
        Draw_All();
    }
    // If no field took the cursor it goes back to where it was. The caret returns for a field that
    // took it, or if it was shown before and no item lies under the cursor.
    if (caret_was && !field_focus_) display_->Set_Cursor(column - 1, row - 1, false, false, 0);
    if (field_focus_ || (caret_was && focus_kind_ == GUI_NONE)) display_->Show_Caret(true);
    Focus_Main_Window();
}

LRESULT CGUIManager::On_Mouse(uint32_t message, GuiHitTest* hit) {
    if (hit == nullptr) return GUI_HIT_SEND_CLICK;
    const MouseRecord* click = &hit->click;
    // Items that do not show take no click: with the layer off, none lies anywhere.
    static const GuiTables none;
    const bool active = Layer_Active();
    // A press made while the layer was active must not be completed by a release after it was
    // switched off.
    if (!active) press_ = GuiPress{};
    // The decision is made in one call that also updates the press; the steps below merely carry
    // it out, with the repaint before any action is sent.
    const GuiMouseDecision d =
        Gui_Mouse_Decide(active ? *tables_ : none, &press_, message, click->column, click->row,
                         Tiles_Live(), Connect_Tile_Settings_On());
    if (d.draw_kind != GUI_NONE) Paint(d.draw_kind, d.draw_slot, d.draw_look);
    if (d.beep) Play_Beep(Beep_Item_Action);
    if (d.bad_mouse_action) Log_Info("gui: mouse action ignored, it names no cell\n");
    if (d.answer == GUI_HIT_SEND_MOUSE) {
        // The position fields are filled for this answer alone; for the others the caller's record
        // keeps what it held.
        std::memcpy(hit->row_field, d.row_field, sizeof(hit->row_field));
        std::memcpy(hit->column_field, d.column_field, sizeof(hit->column_field));
    }
    if (d.tile_toggle) {
        if (Gui_Tiles_Available()) {
            // Switching tiles needs a full redraw, since tiles that disappear must give back the
            // screen and the items beneath them.
            Gui_Set_Tiles_Shown(!Gui_Tiles_Shown());
            Redraw(0);
        }
    }
    if (d.touch_keyboard) Post_Command_To_Frame(ID_TOUCH_KEYBOARD);
    // The order number of the click travels with the action, so the engine receives the two
    // together.
    if (d.action.kind != GuiAction::None) Send_Action(d.action.text.c_str(), hit->order);
    return d.answer;
}

int CGUIManager::Send_Action(const char* text, uint64_t order) {
    const GuiAction a = Gui_Action_Decide(text);
    if (a.kind == GuiAction::None) return 0;
    // The engine carries it out on its own thread: a mnemonic by its code, any other text
    // named to the server.
    MnemonicRecord record{};
    // The code stays unknown for both kinds of action: the text travels in name, and argument
    // tells a mnemonic from other text.
    record.code = MNEMONIC_UNKNOWN;
    record.argument = a.kind == GuiAction::Mnemonic ? Mnemonic_Run_Action : 0;
    // The record starts zeroed and the copy leaves its last byte alone, so a longer text is cut
    // but still terminated.
    std::strncpy(record.name, a.text.c_str(), sizeof(record.name) - 1);
    Win_Send_Mnemonic(record, MbxSender::User, nullptr, order);
    return 1;
}

void CGUIManager::Close_All(int active) {
    if (question_ != nullptr) {
        // Set before done, because Show_Dialog resumes once the dialog ends: the IDOK given here
        // would otherwise send the question's text as if the user had agreed.
        question_closed_by_clear_ = true;
        question_->done(IDOK);
    }
    if (picture_ != nullptr) picture_->done(IDCANCEL);
    Clear_All(0);
    const bool allowed = Config_Working()->gui_telnet_mode != 0;
    Screen_Set_Gui_Allowed(allowed);
    // The configuration has the last word: a request to activate has no effect when the mode is
    // not allowed. The flags are synchronised afterwards because they depend on the active state.
    const bool on = active != 0 && allowed;
    Screen_Set_Gui_Active(on);
    Screen_Set_Gui_Active_Copy(on);
    Sync_Flags();
}

void CGUIManager::Clear_Background() {
    if (Background_Shown()) background_window_->Free_Bitmap();
    Gui_Clear_Background(*tables_);
    Sync_Flags();
}

// Moves the focus frame. A field in use is framed over its width and one row; anything else frames
// the cursor's cell. The field that loses the frame is painted again, the new one is not:
// Paint_Field calls this before it draws the frame.
void CGUIManager::Refresh_Item(int kind, int slot) {
    GuiBox frame;
    if (kind == GUI_KIND_FIELD && Gui_Slot_In_Use(*tables_, kind, slot)) {
        const GuiField& f = tables_->fields[static_cast<size_t>(slot)];
        frame = GuiBox{f.column, f.row, f.width, 1};
    } else if (display_ != nullptr) {
        int column = 0;
        int row = 0;
        display_->Get_Cursor(&column, &row, false);
        frame = GuiBox{column + 1, row + 1, 1, 1};
    }
    const GuiBox old = focus_frame_;
    // Painting a field that already holds the frame ends here, so it causes no second repaint.
    if (Same_Frame(old, frame)) return;
    // The field painter draws the frame of the field that holds it; the field it leaves is
    // painted again without it.
    focus_frame_ = frame;
    const int left = Framed_Field(old);
    if (left == GUI_NONE) return;
    const bool quiet = quiet_;
    // Quiet keeps the field being left from taking the cursor back and calling this method again.
    // The old value is restored because the caller may itself be quiet.
    quiet_ = true;
    Paint(GUI_KIND_FIELD, left, GUI_LOOK_NORMAL);
    quiet_ = quiet;
}

int CGUIManager::Framed_Field(const GuiBox& frame) const {
    const int slot = Gui_Find_Item(*tables_, GUI_KIND_FIELD, frame.column, frame.row, false);
    // The width tells a field's frame from a mere cursor cell: a frame one cell wide at the start
    // of a field of 20 does not frame that field.
    if (slot == GUI_NONE || tables_->fields[static_cast<size_t>(slot)].width != frame.width)
        return GUI_NONE;
    return slot;
}

// The previous flag is returned so that a caller can put it back later.
int CGUIManager::Set_Caret(int flag) {
    const int previous = caret_flag_;
    caret_flag_ = flag;
    if (display_ != nullptr) display_->Show_Caret(flag != 0);
    return previous;
}

void CGUIManager::Focus_Main_Window() {
    QWidget* top = view_ != nullptr ? view_->window() : nullptr;
    // Focus moves just within a window that is already active, so a dialog or another window keeps
    // the keyboard.
    if (top != nullptr && top == QApplication::activeWindow() && !view_->hasFocus())
        view_->setFocus();
}

COLORREF CGUIManager::Dim_Colour(COLORREF rgb) {
    // Each channel is scaled by itself and the fraction is dropped: 255 becomes 178, so white
    // 0xFFFFFF turns into 0xB2B2B2. Red goes back into the lowest byte.
    const auto dim = [](uint8_t c) { return static_cast<COLORREF>(c * Pressed_Dim); };
    return dim(Rgb_Red(rgb)) | dim(Rgb_Green(rgb)) << 8 | dim(Rgb_Blue(rgb)) << 16;
}

bool CGUIManager::Background_Shown() const {
    return background_window_ != nullptr && background_window_->Has_Bitmap();
}

// ---- Dialogs and status texts ----

void CGUIManager::Show_Dialog(const ServiceGuiText& text) {
    // One question at a time: a text that arrives while one is open is dropped, not queued.
    if (question_ != nullptr) return;
    if (picture_ != nullptr) picture_->done(IDCANCEL);
    // A fifth text that is not empty selects mode 2; without it the dialog runs in mode 1.
    const int mode = text.piece_5[0] != 0 ? 2 : 1;
    CGUIDialog dialog(mode, view_);
    dialog.Set_Texts(QString::fromLatin1(text.piece_1), QString::fromLatin1(text.piece_2),
                     QString::fromLatin1(text.piece_3), QString::fromLatin1(text.piece_5));
    question_closed_by_clear_ = false;
    // The pointer refers to a local dialog and is valid only while Run is going on; Close_All uses
    // it to end the dialog from outside.
    question_ = &dialog;
    const int result = dialog.Run();
    question_ = nullptr;
    if (question_closed_by_clear_) return;
    // OK and Yes send the fourth text, every other result the sixth. A text that names no action
    // sends nothing.
    Send_Action(result == IDOK || result == IDYES ? text.piece_4 : text.piece_6);
}

void CGUIManager::Show_Picture(const char* file, const char* title) {
    // A picture already open keeps its place and the new request is ignored, as is one whose file
    // is not there.
    if (background_window_ == nullptr || picture_ != nullptr || file == nullptr ||
        !Platform_File_Exists(file))
        return;
    CImageDlg dialog(file, QString::fromLocal8Bit(title), view_);
    picture_ = &dialog;
    dialog.Run();
    picture_ = nullptr;
}

int CGUIManager::Download_Image(const char* /*source*/, const char* path) {
    // The engine fetches a picture from the network before the view hears of it, never the
    // window thread: what reaches the view is in the cache or not there at all.
    return path != nullptr && Platform_File_Exists(path) ? 1 : 0;
}

void CGUIManager::Show_Download_Progress(const char* name, long total, long done) {
    // The last tenths are kept between calls for the text maker, and an empty text leaves the
    // status line as it is.
    const std::string text = Gui_Download_Progress_Text(name, total, done, &last_tenths_);
    if (!text.empty()) Paint_Status_Text(text, 'C', false);
}

void CGUIManager::Show_Link_Status(int character, int inverse) {
    const std::string text = Gui_Link_Status_Text(character);
    if (!text.empty()) Paint_Status_Text(text, 'C', inverse != 0);
}

void CGUIManager::Draw_Status_Bar() {
    const std::string text = Gui_Status_Bar_Text(tables_->status_bar, Service_Gui_Layout_Mode());
    if (text.empty()) return;
    GuiDrawItem item;
    item.screen_face = true;
    item.bold = Config_Working()->font_weight_value == FONT_WEIGHT_BOLD;
    Paint_Status_Text(text, 'L', false, item);
}

void CGUIManager::Paint_Status_Text(const std::string& text, char alignment, bool inverse,
                                    GuiDrawItem item) {
    if (display_ == nullptr) return;
    item.kind = GUI_KIND_STATUS_BAR;
    item.column = 1;
    // The status line lies just below the host's rows: a screen of 24 by 80 puts it in row 25, 80
    // cells wide.
    item.row = display_->Rows() + 1;
    item.width = display_->Cols();
    item.height = 1;
    item.text = text;
    item.alignment = alignment;
    item.text_color = inverse ? Status_Background : Status_Foreground;
    item.background_color = inverse ? Status_Foreground : Status_Background;
    display_->Draw_Gui_Item(item);
}

// ---- Painting ----

void CGUIManager::Create_Background_Window() {
    background_window_ = std::make_unique<CBKGImage>(this);
}

void CGUIManager::Paint_Background(QPainter& painter, const QRect& area) {
    if (!Screen_Gui_Active()) return;
    const GuiBackground& b = Gui_Current_Background(*tables_);
    if (b.type == GUI_BACKGROUND_COLOR) {
        painter.fillRect(area, Q(b.color));
        return;
    }
    if (background_window_ == nullptr) return;
    // The picture is loaded on the first paint that needs it and stretched to the area from then
    // on, until someone frees the bitmap. The added 1 makes up for QRect, whose right edge is
    // inclusive: an area 800 wide from 0 has right 799.
    if (!background_window_->Has_Bitmap())
        background_window_->Draw_Image_Named(b.source, area.left(), area.top(), area.right() + 1,
                                             area.bottom() + 1);
    background_window_->Stretch_To(painter, area);
}

void CGUIManager::Paint_Over() {
    // Inside Redraw the layer is drawn afterwards, so this call would be a second pass.
    if (painting_ || !Layer_Active()) return;
    // A whole repaint only paints: the cursor and the caret stay as they are.
    quiet_ = true;
    Draw_All();
    quiet_ = false;
}

// The display must exist; both callers have tested Layer_Active. The kinds are painted from the
// bottom up, tiles last so that they lie over the rest, and the batch has to be closed again at
// the end.
void CGUIManager::Draw_All() {
    display_->Begin_Gui_Batch();
    for (int kind :
         {GUI_KIND_LABEL, GUI_KIND_BUTTON, GUI_KIND_IMAGE, GUI_KIND_FIELD, GUI_KIND_STATUS_BAR})
        Draw_Kind(kind);
    if (Tiles_Live()) Draw_Kind(GUI_KIND_TILE);
    display_->End_Gui_Batch();
}

int CGUIManager::Paint(int kind, int slot, int look) {
    // Nothing shows while the layer is off or a local screen is up.
    if (!Layer_Active() || !Gui_Slot_In_Use(*tables_, kind, slot)) return 0;
    switch (kind) {
        case GUI_KIND_LABEL:
            return Paint_Label(slot, look);
        case GUI_KIND_BUTTON:
            return Paint_Button(slot, look);
        case GUI_KIND_FIELD:
            return Paint_Field(slot, look);
        case GUI_KIND_IMAGE:
            return Paint_Image(slot, look);
        case GUI_KIND_TILE:
            // A tile must pass two tests beyond the common ones: tiles are switched on, and this
            // one is visible.
            return Tiles_Live() && Gui_Tile_Visible(tables_->tiles[static_cast<size_t>(slot)])
                       ? Paint_Tile(slot, look)
                       : 0;
        default:
            return 0;
    }
}

int CGUIManager::Paint_Label(int slot, int look) {
    const GuiLabel& l = tables_->labels[static_cast<size_t>(slot)];
    GuiDrawItem item;
    item.kind = GUI_KIND_LABEL;
    item.column = l.place.column;
    item.row = l.place.row;
    item.width = l.place.width;
    item.height = l.place.height;
    item.text = l.label;
    item.font_name = l.group;
    item.alignment = l.alignment;
    // A label can bring its own colour; otherwise the first flag is an index into the colour
    // table. The second flag is the background index, where 0 means that the ground shows through.
    item.text_color = l.own_color != 0 ? l.color : Gui_Color(l.flags[0]);
    item.transparent = l.flags[1] == 0;
    item.background_color = Gui_Color(l.flags[1]);
    item.style = l.flags[2];
    if (look == GUI_LOOK_FOCUS) std::swap(item.text_color, item.background_color);
    return display_->Draw_Gui_Item(item);
}

int CGUIManager::Paint_Button(int slot, int look) {
    const GuiButton& b = tables_->buttons[static_cast<size_t>(slot)];
    const auto cfg = Config_Working();
    GuiDrawItem item;
    item.kind = GUI_KIND_BUTTON;
    item.column = b.place.column;
    item.row = b.place.row;
    item.width = b.place.width;
    item.height = b.place.height;
    item.text = b.label;
    item.alignment = b.alignment;
    // The three colours are background, text and border, in that order, for buttons, tiles and
    // fields alike. A pressed button dims the first two and keeps its border; a focused one swaps
    // them.
    item.background_color = b.colors[0];
    item.text_color = b.colors[1];
    item.border_color = b.colors[2];
    item.border = static_cast<int>(cfg->button_border_width);
    item.style = cfg->button_style;
    if (look == GUI_LOOK_PRESSED) {
        item.background_color = Dim_Colour(item.background_color);
        item.text_color = Dim_Colour(item.text_color);
    } else if (look == GUI_LOOK_FOCUS) {
        std::swap(item.text_color, item.background_color);
    }
    return display_->Draw_Gui_Item(item);
}

int CGUIManager::Paint_Tile(int slot, int look) {
    const GuiTile& t = tables_->tiles[static_cast<size_t>(slot)];
    GuiDrawItem item;
    item.kind = GUI_KIND_TILE;
    item.column = t.place.column;
    item.row = t.place.row;
    item.width = t.place.width;
    item.height = t.place.height;
    item.text = t.text;
    item.font_name = t.group;
    item.alignment = t.alignment;
    item.background_color = t.colors[0];
    item.text_color = t.colors[1];
    item.border_color = t.colors[2];
    // Border and style come with the tile, while a button takes them from the configuration. A
    // tile has no focus look of its own: it is painted as normal.
    item.border = t.flags[0];
    item.style = t.flags[1];
    if (look == GUI_LOOK_PRESSED) {
        item.background_color = Dim_Colour(item.background_color);
        item.text_color = Dim_Colour(item.text_color);
    }
    return display_->Draw_Gui_Item(item);
}

int CGUIManager::Paint_Image(int slot, int) {
    const GuiImage& image = tables_->images[static_cast<size_t>(slot)];
    // A picture that is not in the cache paints nothing and answers 0; the item stays in its table
    // and shows at a later repaint once the file is there.
    if (image.path[0] == 0 || !Platform_File_Exists(image.path)) return 0;
    GuiDrawItem item;
    item.kind = GUI_KIND_IMAGE;
    item.column = image.place.column;
    item.row = image.place.row;
    item.width = image.place.width;
    item.height = image.place.height;
    item.transparent = image.background_index == 0;
    item.background_color = Gui_Color(image.background_index);
    item.picture = image.path;
    return display_->Draw_Gui_Item(item);
}

// The steps depend on their order: the body is painted, the frame moves to this field if it holds
// the cursor, the frame is drawn over the body, the cursor is set, and tiles come last because the
// body may have covered them.
int CGUIManager::Paint_Field(int slot, int look) {
    const GuiField& f = tables_->fields[static_cast<size_t>(slot)];
    const auto cfg = Config_Working();
    GuiDrawItem item;
    item.kind = GUI_KIND_FIELD;
    item.column = f.column;
    item.row = f.row;
    item.width = f.width;
    item.height = f.height;
    item.text = f.text;
    item.alignment = 'L';
    item.background_color = f.colors[0];
    item.text_color = f.colors[1];
    item.border_color = f.colors[2];
    item.border = static_cast<int>(cfg->field_border_width);
    const int result = display_->Draw_Gui_Item(item);
    // A whole repaint only paints: the cursor and caret stay as they are.
    if (f.state != 0 && !quiet_) Refresh_Item(GUI_KIND_FIELD, slot);
    if (Framed_Field(focus_frame_) == slot) {
        // The focus frame: two pixels in the text colour inside the field's cells.
        GuiDrawItem frame = item;
        frame.text.clear();
        frame.transparent = true;
        frame.border = Focus_Frame_Pixels;
        frame.border_color = item.text_color;
        display_->Draw_Gui_Item(frame);
    }
    if (f.state != 0 && !quiet_) {
        // A nonzero state is the cursor's place in the field, counted from 1: state 4 in a field
        // at column 10 gives column 13, which the display takes as 12.
        const int column = f.column + f.state - 1;
        display_->Set_Cursor(column - 1, f.row - 1, false, false, 0);
        const GuiHit over = Gui_Find_Item_At(*tables_, column, f.row, 0, Tiles_Live());
        // A tile over the cursor's cell keeps the field from claiming the focus, so no caret
        // blinks through the tile.
        if (over.kind != GUI_KIND_TILE) {
            field_focus_ = true;
            if (look == GUI_LOOK_FOCUS) display_->Show_Caret(true);
        }
    }
    Paint_Tiles_Over(f);
    return result;
}

void CGUIManager::Paint_Tiles_Over(const GuiField& field) {
    if (!Tiles_Live()) return;
    for (int slot = 0; slot < GUI_SLOTS && Gui_Slot_In_Use(*tables_, GUI_KIND_TILE, slot); ++slot) {
        const GuiPlace& p = tables_->tiles[static_cast<size_t>(slot)].place;
        // Only rows are compared, so a tile beside the field is painted again too. A tile at row 8
        // with height 3 reaches row 10 and so meets a field in row 10, but not one in row 11.
        if (p.row <= field.row + field.height - 1 && p.row + p.height - 1 >= field.row)
            Paint_Tile(slot, GUI_LOOK_NORMAL);
    }
}

// ---- The view's messages ----

LRESULT CGUIManager::On_Message(uint32_t msg, WPARAM wparam, LPARAM lparam,
                                WindowPayload* payload) {
    // Common path of the new-item messages: it asks for a slot at the record's place, logs and
    // answers 0 if there is none, and otherwise stores and paints. A null record, from a missing
    // or foreign payload, also ends in 0.
    const auto add = [&](const auto* record, int kind) -> LRESULT {
        if (record == nullptr) return 0;
        const GuiBox box = [&] {
            // A field holds its column and row directly, the other items within place, so the
            // choice is made at compile time.
            if constexpr (std::is_same_v<std::decay_t<decltype(*record)>, GuiField>)
                return GuiBox{record->column, record->row, 0, 0};
            else
                return GuiBox{record->place.column, record->place.row, 0, 0};
        }();
        const int slot = Find_Item(kind, box.column, box.row, 1);
        if (slot == GUI_NONE) {
            LOG_ERROR("BAIL - No blank %s element found=%d %d\n", Kind_Name(msg), box.column,
                      box.row);
            return 0;
        }
        return Add_Item(slot, true, *record);
    };
    switch (msg) {
        case UWM_GUI_SET_TEXT:
            if (const auto* r = Record<ServiceGuiSource>(payload))
                return Download_Image(r->text, r->cache_path);
            return 0;
        case UWM_GUI_SET_TEXT_2:
            if (const auto* r = Record<ServiceGuiImage>(payload))
                return Download_Image(r->second_text, r->cache_path);
            return 0;
        case UWM_GUI_PAINT_BACKGROUND:
            Sync_Flags();
            if (display_ != nullptr) Redraw(0);
            return 0;
        case UWM_GUI_RESET:
            Clear_Background();
            if (display_ != nullptr) Redraw(0);
            return 0;
        case UWM_GUI_ENABLE:
            return Clear_Items(static_cast<int>(wparam), 0, 0);
        case UWM_GUI_SHOW_ELEMENT:
            if (const auto* r = Record<ServiceGuiSource>(payload)) {
                // The old bitmap must go, or Paint_Background would keep stretching it instead of
                // loading the new source. Nothing is painted yet; UWM_GUI_PAINT_BACKGROUND does
                // that.
                if (background_window_ != nullptr) background_window_->Free_Bitmap();
                Add_Background(Background_Item(*r));
            }
            return 0;
        case UWM_GUI_NEW_BUTTON:
            return add(Record<GuiButton>(payload), GUI_KIND_BUTTON);
        case UWM_GUI_NEW_FIELD:
            return add(Record<GuiField>(payload), GUI_KIND_FIELD);
        case UWM_GUI_NEW_LABEL:
            return add(Record<GuiLabel>(payload), GUI_KIND_LABEL);
        case UWM_GUI_NEW_IMAGE: {
            const auto* r = Record<ServiceGuiImage>(payload);
            if (r == nullptr) return 0;
            const GuiImage item = Image_Item(*r);
            return add(&item, GUI_KIND_IMAGE);
        }
        case UWM_GUI_NEW_TILE:
            return add(Record<GuiTile>(payload), GUI_KIND_TILE);
        case UWM_GUI_UPDATE_FIELD: {
            const auto* r = Record<GuiField>(payload);
            if (r == nullptr) return 0;
            // Mode 0 accepts just a field that is already there, so an update never creates one.
            const int slot = Find_Item(GUI_KIND_FIELD, r->column, r->row, 0);
            if (slot == GUI_NONE) {
                LOG_ERROR("BAIL - No existing FIELD element found=%d %d\n", r->column, r->row);
                return 0;
            }
            return Add_Field_Update(slot, true, *r);
        }
        case UWM_GUI_SET_ELEMENT_6:
            if (const auto* r = Record<GuiStatusBar>(payload)) return Add_Status_Bar(true, *r);
            return 0;
        case UWM_GUI_TEXT_RECORD:
            if (const auto* r = Record<ServiceGuiText>(payload)) Show_Dialog(*r);
            return 0;
        case UWM_GUI_IMAGE_FILE:
            if (const auto* r = Record<ServiceGuiImage>(payload))
                Show_Picture(r->cache_path, r->first_text);
            return 0;
        case UWM_GUI_ELEMENT_LIST: {
            const auto* r = Record<GuiElementList>(payload);
            if (r == nullptr) return 0;
            // The smaller of the two counts is used: 5 announced and a length of 3 gives 3. A
            // negative length is raised to 0 first, as it would become a huge number once
            // unsigned.
            const size_t n = std::min<size_t>(static_cast<size_t>(wparam),
                                              static_cast<size_t>(std::max(r->length, 0)));
            const int removed = Gui_Remove_Listed(*tables_, r->list, n);
            // Removed items are still on the screen, so everything is drawn again; if nothing
            // went, the repaint is spared.
            if (removed > 0) Redraw(0);
            return removed;
        }
        case UWM_GUI_CLEAR:
            Clear_All(0);
            return 0;
        case UWM_GUI_HIT_TEST: {
            // The record is written to by On_Mouse, so it is fetched here without the const of
            // Record. Without a payload the null hit makes On_Mouse answer GUI_HIT_SEND_CLICK.
            auto* p = dynamic_cast<PayloadOf<GuiHitTest>*>(payload);
            return On_Mouse(p != nullptr ? p->value.click.message : 0,
                            p != nullptr ? &p->value : nullptr);
        }
        case UWM_GUI_SET_VALUE: {
            const auto* name = Record<std::string>(payload);
            Show_Download_Progress(name != nullptr ? name->c_str() : "", static_cast<long>(wparam),
                                   static_cast<long>(lparam));
            return 0;
        }
        case UWM_GUI_SET_STATE:
            Show_Link_Status(static_cast<int>(wparam), static_cast<int>(lparam));
            return 0;
        case UWM_GUI_FIND_ELEMENT:
            return Find_Item_At(static_cast<int>(wparam), static_cast<int>(lparam), 1, nullptr,
                                nullptr, nullptr);
        default:
            return 0;
    }
}
