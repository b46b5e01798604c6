// The frame and the session: the connection-state change, the connections submenu, and the
// demo and help commands.
#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>

#include "base_mfc/main_frame.h"
#include "base_mfc/main_frame_internal.h"
#include "base_mfc/menu_items.h"
#include "base_mfc/quorvantel_app.h"
#include "basecode/config_load.h"
#include "basecode/connections.h"
#include "basecode/engine_state.h"
#include "basecode/logger.h"
#include "basecode/screen_state.h"
#include "basecode/ui_texts.h"
#include "dialogs/connections_dialog.h"
#include "dialogs/ext_keys.h"
#include "dialogs/help_dialog.h"
#include "display/cdisplay.h"
#include "engine/client_thread.h"
#include "network/sync_manager.h"
#include "orvexa/intf/companion_hooks.h"
#include "platform/clock.h"
#include "platform/window_port.h"

namespace {

using main_frame_internal::Sync_Trouble;
using main_frame_internal::Touch_Keyboard_Pause_Ms;
using main_frame_internal::Tray_Icon_Connected;
using main_frame_internal::Tray_Icon_Not_Connected;
using main_frame_internal::Tray_Icon_Program;
using main_frame_internal::Tray_State_Hidden;

// The screen-size answer while none is ready.
constexpr uint32_t Screen_Size_Not_Ready = FRAME_VALUE_NOT_READY;

constexpr uint32_t Execute_On_Connect_Key = 0xBEBEEF;
constexpr uint32_t Key_Bar_Repost_Pause_Ms = 10;

// The demo items need more room than this.
constexpr int Demo_Min_Width = 240;
constexpr int Demo_Min_Height = 320;

}  // namespace

void CMainFrame::Connection_State_Changed(bool connected) {
    const auto cfg = Config_Working();
    // Stored first, because later steps and the messages they post may look at the frame's own
    // mark.
    connected_ = connected;

    const int index = Connections_Get_Index();
    // The index counts from 1, the records from 0. Title and shared session state are touched just
    // when connections are in use and this record has a name and its valid mark.
    const auto record = Connections_Get_Record(index - 1);
    if (Connections_In_Use() > 0 && record != nullptr && record->name[0] != '\0' &&
        record->valid != 0) {
        // Connected, the title is the product text with the connection's name in brackets.
        // Offline, an instance with a session number above 0 goes back to its own title_, and
        // otherwise the product text stands alone.
        QString title = QString::fromLatin1(Get_Text(UI_TEXT_PRODUCT));
        if (connected) {
            title += QStringLiteral(" (") +
                     Connection_Display_Text(record->name, sizeof(record->name)) +
                     QStringLiteral(")");
        } else if (App_Session_Number() > 0) {
            title = title_;
        }
        setWindowTitle(title);
        Connections_Set_Local_State(index - 1, connected ? 1 : 0);
        if (!connected) Session_State_Read(1, 1);
        Session_State_Publish(connected ? 1 : 0);
    }

    // An answer worked out for the former state no longer holds, so it is withdrawn on connect and
    // disconnect alike.
    screen_size_answer_ = Screen_Size_Not_Ready;
    if (cfg->show_vrc_keyboard != 0) {
        Show_Touch_Keyboard(false);
        Platform_Sleep(Touch_Keyboard_Pause_Ms);
        Show_Touch_Keyboard(true);
    }
    if (cfg->ext_func_keys != 0) Post_To_Frame(UWM_EXTKEYS_SHOW, connected ? 1 : 0);
    view_->Use_Page_State();

    // A connection ends the maximised state, while a disconnect asks for the restore and leaves
    // the mark as it is.
    if (maximised_) {
        if (connected) {
            maximised_ = false;
            first_connection_made_ = true;
        } else {
            Post_To_Frame(UWM_SYSTEM_RESTORE_2);
        }
    }

    if (connected) {
        // Done once, at the first connection; later connections keep the font already applied.
        if (!font_applied_) {
            Config_Apply_Font();
            font_applied_ = true;
        }
        Save_Session_Id();
        if (cfg->fixed_size) Screen_Relayout(true);
    } else {
        if (Speech_Open()) Post_To_Frame(UWM_VOICE_CLOSE);
        QVOH_Close_XML_Answer(Client_Gui_Mode());
    }

    if (Client_Gui_Mode()) {
        // In GUI mode the icon shows one of three states, and lost sync counts only while
        // connected. Outside it the program icon is set just when the tray icon was hidden.
        tray_icon_->Modify(!connected       ? Tray_Icon_Not_Connected
                           : Sync_Trouble() ? TRAY_ICON_OUT_OF_SYNC
                                            : Tray_Icon_Connected);
    } else if (connected && tray_icon_->State() == Tray_State_Hidden) {
        tray_icon_->Modify(Tray_Icon_Program);
    }

    if (connected) {
        if (cfg->execute_program_key == Execute_On_Connect_Key) Post_To_Frame(UWM_EXECUTE_ACTION);
        if (cfg->ext_func_keys != 0) {
            key_bar_->Load_Keys();
            Post_To_Frame(UWM_ECHO_TEST_DONE, 1);
            Platform_Sleep(Key_Bar_Repost_Pause_Ms);
            Post_To_Frame(UWM_REPOST_WND_POS, 1);
        }
        Log_Info("screen: rows=%d, cols=%d\n", Screen_Last_Row() + 1, Screen_Last_Col() + 1);
    } else if (repaint_count_ > 0) {
        view_->update();
    }
    // The view's pump has already told it when the change came through the pump.
    if (view_->Display() == nullptr || view_->Display()->Connected() != connected)
        view_->Set_Connected(connected);
}

// ---- The connections submenu ----

void CMainFrame::Build_Connections_Menu(int) {
    if (Config_Working()->full_screen != 0) return;
    const int count = Connections_In_Use();
    const bool first = !connections_menu_requested_;
    connections_menu_requested_ = true;
    // On the first request without connections the menu still has its plain Connect item, so there
    // is nothing to do. On later requests a count of 0 must go on, to replace the submenu with
    // that item.
    if (count == 0 && first) return;

    QAction* host_action = Menu_Find_Action(menuBar()->actions(), QStringLiteral("&Host"));
    QMenu* host = host_action != nullptr ? host_action->menu() : nullptr;
    if (host == nullptr) {
        Log_Info("connections: cannot access 'Host' menu\n");
        return;
    }
    QAction* item = Menu_Find_Action(host->actions(), QStringLiteral("&Connect"));
    if (item == nullptr) {
        Log_Info("connections: cannot access 'Connect' submenu\n");
        return;
    }
    const QList<QAction*> actions = host->actions();
    const qsizetype at = actions.indexOf(item);
    // The neighbour marks the place for the replacement. If Connect was the last entry this is
    // null, and Qt then appends at the end.
    QAction* before = at + 1 < actions.size() ? actions[at + 1] : nullptr;
    host->removeAction(item);
    // Deletion is deferred because this may run while one of these objects is still delivering a
    // signal.
    if (QMenu* old = item->menu(); old != nullptr) old->deleteLater();
    item->deleteLater();

    auto command = [this](QAction* action, uint32_t id) {
        // The id is stored in the action as well as captured, since Refresh_Menu_Items reads it
        // from there to enable and check the item.
        action->setData(id);
        connect(action, &QAction::triggered, this,
                [this, id] { On_Message(WM_COMMAND, id, 0, nullptr); });
    };
    if (count == 0) {
        auto* connect_item = new QAction(QStringLiteral("&Connect"), host);
        command(connect_item, ID_HOST_CONNECT);
        host->insertAction(before, connect_item);
        return;
    }
    auto* popup = new QMenu(QStringLiteral("&Connect"), host);
    Watch_Menu(popup);
    for (int i = 0; i < count && i < CONNECTIONS_MAX; ++i) {
        const auto record = Connections_Get_Record(i);
        // A nameless record is skipped but keeps its number: with records 0 and 2 named, the ids
        // are ID_CONNECTION_FIRST and ID_CONNECTION_FIRST + 2, so each still leads to its own
        // record.
        if (record == nullptr || record->name[0] == '\0') continue;
        command(popup->addAction(Connection_Display_Text(record->name, sizeof(record->name))),
                ID_CONNECTION_FIRST + static_cast<uint32_t>(i));
    }
    // Takes out plain Connect items that remain, so the submenu does not stand beside one. The
    // loop runs over a copy of the list, which makes removal inside it possible.
    for (QAction* action : host->actions()) {
        if (action->data().toUInt() != ID_HOST_CONNECT || action->menu() != nullptr) continue;
        host->removeAction(action);
        action->deleteLater();
    }
    host->insertMenu(before, popup);
}

// ---- Demo and help ----

bool CMainFrame::Demo_Screen_Large() const {
    const QScreen* shown_on = screen();
    if (shown_on == nullptr) return false;
    const QSize size = shown_on->geometry().size();
    // Both sides must exceed the limits: 240 by 320 is refused and 241 by 321 passes.
    return size.width() > Demo_Min_Width && size.height() > Demo_Min_Height;
}

bool CMainFrame::Demo_Enabled(int mode) const {
    if (Master_Get_State() != MASTER_RUN || Client_Is_Connected() != 0 ||
        Client_In_Session_States() != 0 || app_lockdown_ != 0)
        return false;
    // Mode 1 runs on a screen of any size, the others need the large one, and mode 3 also needs it
    // wider than high. An 800 by 600 screen suits all three, 600 by 800 only modes 1 and 2.
    if (mode == 1) return true;
    if (!Demo_Screen_Large()) return false;
    const QSize size = screen()->geometry().size();
    return mode != 3 || size.width() > size.height();
}

void CMainFrame::Demo_Command(int mode) {
    if (!Demo_Enabled(mode)) return;
    // Set before the connect command is posted, so the connection starts in the chosen mode.
    Set_Demo_Mode(mode);
    Post_Command_To_Frame(ID_HOST_CONNECT);
}

bool CMainFrame::Help_Enabled() const {
    return Master_Get_State() == MASTER_RUN && Client_Is_Connected() == 0 &&
           Client_In_Session_States() == 0 && !help_dialog_open_ &&
           QApplication::activeModalWidget() == nullptr &&
           Client_Get_State() != CLIENT_HOLD_KEY_TEST;
}

void CMainFrame::Help_Command() {
    if (!Help_Enabled()) return;
    // Paints at once, before the modal dialog takes over.
    view_->repaint();
    // The modal loop goes on handling messages, and this mark keeps Help_Enabled false so that no
    // second help dialog opens on top.
    help_dialog_open_ = true;
    CHelpDlg dialog(this);
    Do_Dlg_Modal(dialog);
    help_dialog_open_ = false;
    Post_To_Frame(UWM_REPOST_WND_POS, 1);
}
