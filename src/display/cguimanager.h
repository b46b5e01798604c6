// CGUIManager: the GUI items over the terminal screen on the window side. It keeps the item
// tables (display/gui_items.h), paints the items into the display's image through
// CDisplay::Draw_Gui_Item, paints the background picture or colour under the cells, answers
// the view's GUI messages and carries out what a click on an item decides. Records to the
// server leave through the engine: actions through the mnemonic mailbox, clicks through the
// mouse task's answer. Window thread only.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>

#include <atomic>
#include <memory>
#include <string>

#include "display/cdisplay.h"
#include "display/gui_items.h"
#include "display/gui_mouse.h"
#include "network/service_records.h"
#include "platform/win_types.h"

class CBKGImage;
class QPainter;
class QRect;
class QWidget;
struct WindowPayload;

class CGUIManager final : public CDisplay::GuiLayer {
  public:
    // view: the window the dialogs belong to (may be null).
    CGUIManager(CDisplay* display, QWidget* view);
    ~CGUIManager() override;
    CGUIManager(const CGUIManager&) = delete;
    CGUIManager& operator=(const CGUIManager&) = delete;

    const GuiTables& Tables() const { return *tables_; }

    // The view's GUI messages 0x81DB..0x81EF.
    LRESULT On_Message(uint32_t msg, WPARAM wparam, LPARAM lparam, WindowPayload* payload);

    void Destroy();
    // Labels, buttons, fields, images and the status bar; the background and tiles too
    // unless keep.
    void Clear_All(int keep);
    // Stores a record in a slot and, with draw, paints it: 1 (or the painter's result), 0
    // when nothing was stored.
    int Add_Item(int slot, bool draw, const GuiLabel& item);
    int Add_Item(int slot, bool draw, const GuiButton& item);
    int Add_Item(int slot, bool draw, const GuiField& item);
    int Add_Item(int slot, bool draw, const GuiImage& item);
    int Add_Item(int slot, bool draw, const GuiTile& item);
    int Add_Field_Update(int slot, bool draw, const GuiField& update);
    int Add_Status_Bar(bool draw, const GuiStatusBar& bar);
    void Add_Background(const GuiBackground& background);

    int Draw_Item(int kind, int slot, int look);
    // Every used slot of a kind; how many were drawn.
    int Draw_Kind(int kind);
    int Find_Item(int kind, int column, int row, int mode) const;
    // The kind under a 1-based cell or -1; slot, column and row through the pointers.
    int Find_Item_At(int column, int row, int type, int* slot, int* column_out, int* row_out) const;
    int Compact_Items(int kind);
    int Clear_Items(int kind, int column, int row);
    // Display messages 16 (flag 1) and 17 (flag 0).
    void Redraw(int flag);
    // The mouse task's hit test of a click at a 1-based cell; a "[mouse]" action fills in the
    // record's fields. A GuiHitAnswer.
    LRESULT On_Mouse(uint32_t message, GuiHitTest* hit);
    // An item's action carried out through the engine; 0 for an empty text. `order`: the
    // place of the click it answers (GuiHitTest), 0 for none.
    int Send_Action(const char* text, uint64_t order = 0);
    // Display message 1: closes the dialogs, clears the items; the layer's active flag
    // becomes active when the session allows the GUI.
    void Close_All(int active);
    void Clear_Background();
    // The focus frame goes to a field (its cells) or to the cursor cell; a field it leaves is
    // painted again without it.
    void Refresh_Item(int kind, int slot);
    // The caret's visible flag; returns the previous one.
    int Set_Caret(int flag);
    void Focus_Main_Window();
    static COLORREF Dim_Colour(COLORREF rgb);

    bool Background_Shown() const;
    bool Background_In_Use() const { return Gui_Background_In_Use(*tables_); }
    // The focus frame: a field's cells, or the cursor's cell (1-based; width 0 for none).
    GuiBox Focus_Frame() const { return focus_frame_; }
    // The item last drawn highlighted under the cursor (GUI_NONE for none).
    int Focus_Kind() const { return focus_kind_; }
    // A button or tile held down; column -1 when none.
    GuiPress Pressed() const { return press_; }

    // A server text or picture in a dialog of its own.
    void Show_Dialog(const ServiceGuiText& text);
    void Show_Picture(const char* file, const char* title);
    void Show_Download_Progress(const char* name, long total, long done);
    void Show_Link_Status(int character, int inverse);
    void Draw_Status_Bar();
    // Image downloads belong to the image cache: 1 when the picture is ready to show.
    int Download_Image(const char* source, const char* path);

    // CDisplay::GuiLayer: under the cells of a whole repaint, and over them.
    void Paint_Background(QPainter& painter, const QRect& area) override;
    void Paint_Over() override;

  private:
    // The window that carries the background picture over the view (one for the layer's life:
    // the picture it holds is what changes).
    void Create_Background_Window();
    bool Layer_Active() const;
    bool Tiles_Live() const;
    int Paint(int kind, int slot, int look);
    int Paint_Label(int slot, int look);
    int Paint_Button(int slot, int look);
    int Paint_Field(int slot, int look);
    int Paint_Image(int slot, int look);
    int Paint_Tile(int slot, int look);
    // Tiles over a field's rows are painted again after it.
    void Paint_Tiles_Over(const GuiField& field);
    // Every item of the layer, in the order of a redraw.
    void Draw_All();
    // The field a focus frame lies on; GUI_NONE when none.
    int Framed_Field(const GuiBox& frame) const;
    // On the row below the screen, across its width; item gives the font.
    void Paint_Status_Text(const std::string& text, char alignment, bool inverse,
                           GuiDrawItem item = GuiDrawItem{});
    // The flags others read: tiles available, a picture under the host screen.
    void Sync_Flags();

    CDisplay* display_;
    QWidget* view_;
    std::unique_ptr<GuiTables> tables_;
    std::unique_ptr<CBKGImage> background_window_;
    GuiPress press_;
    int focus_kind_ = GUI_NONE;  // the item found under the cursor at the last redraw
    int focus_slot_ = GUI_NONE;
    GuiBox focus_frame_;
    bool field_focus_ = false;  // a field took the cursor in this redraw
    bool painting_ = false;     // inside Redraw: the display's whole repaint leaves the items
    bool quiet_ = false;        // painting for a whole repaint: no cursor or caret moves
    // The question box and the picture dialog, each while it runs; either may be opened over
    // the other.
    QPointer<QDialog> question_;
    QPointer<QDialog> picture_;
    bool question_closed_by_clear_ = false;
    int last_tenths_ = 0;
    int caret_flag_ = 0;
    // A background lies under the host screen while the layer is on; the screen model reads
    // it under its own lock.
    std::atomic<bool> picture_under_{false};
};
