// CHostCfgPS: the "Host Configuration" sheet behind the password. Its first page is the Host
// page (one server) or the Connections page (a list), then Display, Miscellaneous and
// Scanner-As-Wedge. OK checks every page each time; when all pass, the pages' changes are
// committed together and the sheet's results are collected for the main frame. Cancel and
// Escape change nothing.
#pragma once

#include <QDialog>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "base_mfc/bar_control.h"
#include "basecode/key_record.h"

class CHostConfig;
class CHostConn;
class CHostDisp;
class CHostMisc;
class CHostWedge;
class CWlanPersist;
class HostCfgPage;
class HostCfgWork;
class QKeyEvent;
class QTabWidget;

class CHostCfgPS : public QDialog, public CBarControl {
    Q_OBJECT

  public:
    static constexpr const char* Caption = "Host Configuration";
    // The rows and columns a font text fits in the view.
    using FitFunction = std::function<std::pair<int, int>(const std::u16string& font_text)>;

    CHostCfgPS(int unused_flag, QWidget* parent, FitFunction fit = nullptr);
    ~CHostCfgPS() override;

    // ---- Results, filled only by an accepted OK ----
    const std::string& Server() const { return server_; }
    const std::string& Port() const { return port_; }
    const std::string& Device_Id() const { return device_id_; }
    const std::string& Device_Name() const { return device_name_; }
    const std::string& Screen_Rows() const { return rows_; }
    const std::string& Screen_Cols() const { return cols_; }
    const std::string& Screen_Font() const { return font_; }
    const std::string& Font_Face() const { return face_; }
    const std::string& Font_Size() const { return font_size_; }
    const std::string& Font_Weight() const { return weight_; }
    const std::string& Scroll_Bars() const { return scroll_bars_; }
    const std::string& Cursor_Type() const { return cursor_type_; }
    int Accepted() const { return accepted_; }
    int Fixed_Size() const { return fixed_size_; }
    int Modal_Result() const { return modal_result_; }
    // face, a comma and the size: what font_family keeps.
    const std::string& Font_Family() const { return font_family_; }

    // ---- For the pages ----
    HostCfgWork& Work() { return *work_; }
    int Connection_Count() const;
    bool Connections_Shown() const { return connections_shown_; }
    // The page swap: the Connections page with n rows in place of the Host page, and back.
    void Swap_To_Connections(int n);
    void Swap_To_Host();
    // The server and port a connection row starts with when the list has none for it: the
    // Host page's, or the settings' when that page has not been shown.
    std::pair<std::string, std::string> New_Row_Server_And_Port() const;
    std::pair<int, int> Fit(const std::u16string& font_text) const;
    static int Default_Columns();
    static int Default_Rows();

    CHostConfig* Host_Page() const { return host_; }
    CHostConn* Conn_Page() const { return conn_; }
    CHostDisp* Disp_Page() const { return disp_; }
    CHostMisc* Misc_Page() const { return misc_; }
    CHostWedge* Wedge_Page() const { return wedge_; }
    QTabWidget* Tabs() const { return tabs_; }

    // The state of the last key typed into the sheet, for the key path: 1 Shift, else 2
    // Control, else 4 Alt, 0 none; and the character typed. A key's release clears both.
    static uint8_t Key_Modifier();
    static uint8_t Key_Character();

  public slots:
    void accept() override;
    void reject() override;
    void done(int result) override;

  protected:
    // Escape closes the sheet as Cancel; Enter on the Connections page is that page's and
    // never closes the sheet; every key notes its state for the key path.
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void Note_Key(const QKeyEvent& event);
    void Add_Page(HostCfgPage* page, int at = -1);
    void Remove_Trailing_Pages();
    void Collect();

    std::unique_ptr<HostCfgWork> work_;
    FitFunction fit_;
    QTabWidget* tabs_ = nullptr;
    CHostConfig* host_ = nullptr;
    CHostConn* conn_ = nullptr;
    CHostDisp* disp_ = nullptr;
    CHostMisc* misc_ = nullptr;
    CHostWedge* wedge_ = nullptr;
    CWlanPersist* wlan_ = nullptr;
    std::string server_, port_, device_id_, device_name_, rows_, cols_, font_, face_, font_size_,
        weight_, scroll_bars_, cursor_type_, font_family_;
    int modal_result_ = 1;
    int accepted_ = 0;
    int fixed_size_ = 0;
    int auto_run_at_start_ = 0;
    bool connections_shown_ = false;
    int unused_flag_ = 0;
    KeyCode sip_toggle_key_ = 0;
};
