// The window placement and the session id, kept in the profile store.
#include "base_mfc/main_frame.h"
#include "base_mfc/main_frame_internal.h"
#include "base_mfc/window_placement.h"
#include "basecode/config_load.h"
#include "basecode/session_identity.h"
#include "display/cdisplay.h"
#include "platform/profile_store.h"

namespace {

using main_frame_internal::Maximized_Entry;

// Carries the frame's geometry, centring flag, scroll positions and session id between runs
// through the profile section named by profile_section_. Saving reduces the window's state to a
// rectangle plus a restore command and writes it in one go with the flag and scroll positions.
// Restoring sets the geometry at once but queues the show command, then hands the scroll positions
// to the view's display. The session id goes its own way, and only when instance_count is
// non-zero.
constexpr const char* Placement_Entry = "qv_main_placement";
constexpr const char* Centered_Entry = "centered";
constexpr const char* Vert_Scroll_Entry = "vert_scroll_pos";
constexpr const char* Horz_Scroll_Entry = "horz_scroll_pos";
constexpr const char* Session_Id_Entry = "session_id";
constexpr const char* Session_Id_Default = "00000";
constexpr size_t Session_Id_Kept_Chars = 10;

// The right and bottom edges are exclusive, while QRect::right() is the last column inside: left
// 10 and width 800 give 810 here, not 809. Width() and Height() on the restore side rely on this.
Rect To_Rect(const QRect& r) {
    return Rect{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

std::optional<WindowPlacement> Stored_Placement(const std::string& section) {
    const auto bytes = Profile_Get_Binary(section, Placement_Entry, Window_Placement_Bytes);
    if (!bytes) return std::nullopt;
    return Window_Placement_Decode(*bytes);
}

}  // namespace

void CMainFrame::Save_Window_Placement() {
    if (profile_section_.empty()) return;
    WindowPlacement placement;
    placement.show_command = Show_Command_Of(windowState());
    placement.normal_position = To_Rect(normalGeometry().isValid() ? normalGeometry() : geometry());
    // The first save has no earlier placement to keep, so the origin becomes 0,0. This lasts only
    // for states other than normal and maximised, because the next branch takes the rectangle
    // afresh from geometry().
    if (!Stored_Placement(profile_section_)) {
        placement.normal_position.left = 0;
        placement.normal_position.top = 0;
    }
    if (placement.show_command == SW_SHOWNORMAL || placement.show_command == SW_SHOWMAXIMIZED) {
        placement.normal_position = To_Rect(geometry());
        if (placement.show_command == SW_SHOWMAXIMIZED) {
            placement.normal_position.left = 0;
            placement.normal_position.top = 0;
        }
    }
    // Reapplied as restored, never minimised.
    placement.show_command = SW_RESTORE;
    // With no view or display yet, both scroll positions are written as 0, replacing the stored
    // ones.
    const CDisplay* display = view_ != nullptr ? view_->Display() : nullptr;
    const int vert = display != nullptr ? display->Kept_Scroll_Position(SCROLL_BAR_VERT) : 0;
    const int horz = display != nullptr ? display->Kept_Scroll_Position(SCROLL_BAR_HORZ) : 0;
    // One rewrite of the profile for the lot.
    Profile_Write_Entries(
        profile_section_,
        {{Placement_Entry, Profile_Encode_Binary(Window_Placement_Encode(placement))},
         {Centered_Entry, centre_ ? "1" : "0"},
         {Vert_Scroll_Entry, std::to_string(vert)},
         {Horz_Scroll_Entry, std::to_string(horz)}});
}

void CMainFrame::Restore_Window_Placement() {
    uint32_t show = Show_Command_Of(windowState());
    const std::optional<WindowPlacement> stored = Stored_Placement(profile_section_);
    const Rect normal = stored ? stored->normal_position : Rect{};
    // A stored rectangle without area counts as no placement, so the window can't come back with
    // zero size.
    if (stored && normal.Width() > 0 && normal.Height() > 0) {
        setGeometry(normal.left, normal.top, normal.Width(), normal.Height());
        show = stored->show_command;
        // Written as restored; one edited to hide or minimise the window would lose it.
        if (show == SW_HIDE || show == SW_SHOWMINIMIZED) show = SW_RESTORE;
    } else {
        // A first start: the top left corner.
        const QRect current = geometry();
        // Only the origin moves; the right and bottom edges stay put. A window at left 100 and 800
        // wide becomes 900 wide at left 0.
        setGeometry(0, 0, current.right() + 1, current.bottom() + 1);
    }
    // The frame shows itself with the command once it runs (the application shows it first).
    QMetaObject::invokeMethod(
        this, [this, show] { Apply_Show_Command(*this, show); }, Qt::QueuedConnection);

    // Both flags default to 1, so a profile without these entries starts maximised and centred.
    maximised_ = Profile_Get_Int(profile_section_, Maximized_Entry, 1) != 0;
    centre_ = Profile_Get_Int(profile_section_, Centered_Entry, 1) != 0;
    if (CDisplay* display = view_ != nullptr ? view_->Display() : nullptr; display != nullptr) {
        display->Keep_Scroll_Position(SCROLL_BAR_VERT,
                                      Profile_Get_Int(profile_section_, Vert_Scroll_Entry, 0));
        display->Keep_Scroll_Position(SCROLL_BAR_HORZ,
                                      Profile_Get_Int(profile_section_, Horz_Scroll_Entry, 0));
    }
}

// ---- The session id (several instances: each keeps its own) ----

void CMainFrame::Load_Session_Id() {
    if (Config_Working()->instance_count == 0) return;
    std::string id = Profile_Get_String(profile_section_, Session_Id_Entry, Session_Id_Default);
    // A missing entry yields the default id, but one stored as empty leaves the current session id
    // alone.
    if (id.empty()) return;
    // A 12-character id keeps its first 10. Saving doesn't shorten, so the limit is applied here.
    if (id.size() > Session_Id_Kept_Chars) id.resize(Session_Id_Kept_Chars);
    Connect_Set_Session_Id(id.c_str());
}

void CMainFrame::Save_Session_Id() {
    if (Config_Working()->instance_count == 0) return;
    Profile_Write_String(profile_section_, Session_Id_Entry, Connect_Get_Session_Id());
}
