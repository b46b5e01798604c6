// The pages of the host configuration sheet. Each page loads its values from the sheet's
// working state, checks them on every OK (a refused value shows a stop-icon box and keeps the
// sheet open), and hands what it changed back to the working state; none writes a file.
#pragma once

#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "base_mfc/bar_control.h"
#include "basecode/connections.h"
#include "basecode/connections_writer.h"

// The control of a page by its number, as the pages name their controls; the stop beep of a
// refused value.
namespace host_pages {
inline QString Id(int id) {
    return QString::number(id);
}
inline constexpr int Stop_Beep = 3;
}  // namespace host_pages

class CHostCfgPS;
class HostCfgWork;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

// A stop-icon box through the dialog runner, topmost.
void Config_Stop_Box(QWidget* parent, const std::string& text, const std::string& caption);

class HostCfgPage : public QWidget, public CBarControl {
    Q_OBJECT

  public:
    HostCfgPage(CHostCfgPS* sheet, const char* caption);
    const QString& Caption() const { return caption_; }
    // Fills the controls from the working state (each time the page is added).
    virtual void Load(HostCfgWork& work) = 0;
    // True when every value may be kept; a refusal is shown.
    virtual bool Validate(HostCfgWork& work) = 0;
    // Hands the page's values to the working state.
    virtual void Commit(HostCfgWork& work) = 0;

  protected:
    CHostCfgPS* sheet_;
    QString caption_;
};

// "Host": one server without a connection list.
class CHostConfig final : public HostCfgPage {
    Q_OBJECT

  public:
    explicit CHostConfig(CHostCfgPS* sheet);
    void Load(HostCfgWork& work) override;
    bool Validate(HostCfgWork& work) override;
    void Commit(HostCfgWork& work) override;
    std::string Server() const;
    std::string Port() const;
    std::string Device_Id() const;
    std::string Device_Name() const { return device_name_; }
    int Max_Connections_Choice() const;
    // The page has been filled from the settings: it has been shown.
    bool Loaded() const { return loaded_; }

  private:
    void Use_Device_Id_Clicked(bool checked);
    void Max_Connections_Changed(int index);

    QGroupBox* group_ = nullptr;
    QLineEdit* server_ = nullptr;
    QLineEdit* port_ = nullptr;
    QCheckBox* use_device_id_ = nullptr;
    QLineEdit* device_id_ = nullptr;
    QComboBox* max_connections_ = nullptr;
    QLabel* servers_active_ = nullptr;
    std::string device_name_;
    bool clear_device_id_ = false;
    bool loading_ = false;
    bool loaded_ = false;
};

// The connections grid: a table that keeps a current cell, edited in place.
class CListCellNav final : public QTableWidget {
    Q_OBJECT

  public:
    explicit CListCellNav(QWidget* parent);
    // A cell being edited is taken (and checked) now and its editor closes; false when no
    // cell was being edited.
    bool Commit_Edit();
    // Opens the editor on a cell; nothing for the number column or a cell outside the grid.
    void Begin_Edit(int row, int column);
    // Enter: commits the cell being edited, or starts editing the current cell.
    void Enter();
    bool Editing() const { return state() == QAbstractItemView::EditingState; }

  protected:
    // Enter is the grid's and never reaches the sheet.
    void keyPressEvent(QKeyEvent* event) override;
};

// The in-place editor of a cell: its length and letters by column, and the cell's check when
// it is committed (a refused value is not taken).
class ConnCellDelegate final : public QStyledItemDelegate {
    Q_OBJECT

  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override;
};

// "Connections": a list of 2 to 10 connections.
class CHostConn final : public HostCfgPage {
    Q_OBJECT

  public:
    explicit CHostConn(CHostCfgPS* sheet);
    void Load(HostCfgWork& work) override;
    bool Validate(HostCfgWork& work) override;
    void Commit(HostCfgWork& work) override;
    // Shows n rows (1..10), filled afresh from the source table.
    void Set_Count(int n);
    // The connections rows are filled from: the table in use unless the sheet gives another.
    void Set_Source(std::shared_ptr<const ConnectionsTable> table) { source_ = std::move(table); }
    // Enter on the page: commits the cell being edited, or starts editing the grid's current
    // cell when the grid has the focus; otherwise nothing.
    void OnOK();
    CListCellNav* Grid() const { return grid_; }
    std::vector<ConnectionRow> Rows() const;

  private:
    void Count_Changed(int index);
    // Grows or shrinks the grid to n rows, keeping the rows it has.
    void Resize(int n);
    void Fill_Rows(int from, int to);

    CListCellNav* grid_ = nullptr;
    QComboBox* count_ = nullptr;
    std::shared_ptr<const ConnectionsTable> source_;
    bool loading_ = false;
};

// "Display": the font and the screen size.
class CHostDisp final : public HostCfgPage {
    Q_OBJECT

  public:
    explicit CHostDisp(CHostCfgPS* sheet);
    void Load(HostCfgWork& work) override;
    bool Validate(HostCfgWork& work) override;
    void Commit(HostCfgWork& work) override;
    // Back to the default font and size (the Host page came back).
    void Reset_Defaults();

    bool Fixed() const { return fixed_; }
    int Rows_Value() const { return rows_value_; }
    int Columns_Value() const { return columns_value_; }
    const std::u16string& Font_Text() const { return font_text_; }
    const std::u16string& Face_Name() const { return face_name_; }
    const std::string& Weight_Text() const { return weight_text_; }
    int Font_Size() const { return font_size_; }
    const std::string& Scroll_Bar_Text() const { return scroll_bar_text_; }
    const std::string& Cursor_Text() const { return cursor_text_; }
    // font_family for the page's face and size: as stored while they are as the page found
    // them, else the face, a comma and the size in the form Font_Family_Store gives.
    std::string Font_Family() const;

  private:
    void Open_Font_Dialog();
    void Fixed_Clicked(bool checked);
    // Fits the candidate font to the view and shows the result when not fixed.
    void Recompute_From_Font();
    void Show_Sizes();

    // Refused sizes: back to the default size, and to the size the font gives.
    void Fall_Back_Sizes();

    QLineEdit* face_ = nullptr;
    QLineEdit* rows_ = nullptr;
    QLineEdit* cols_ = nullptr;
    QLabel* rows_label_ = nullptr;
    QLabel* cols_label_ = nullptr;
    QCheckBox* fixed_box_ = nullptr;
    QPushButton* font_button_ = nullptr;
    std::u16string font_text_;
    std::u16string face_name_;
    // font_family and the face, size and weight as the page found them: an unchanged font is
    // kept as it was stored.
    std::string loaded_family_;
    std::u16string loaded_face_;
    int loaded_size_ = 0;
    std::string loaded_weight_;
    std::string weight_text_ = "bold";
    int font_size_ = 11;
    std::string scroll_bar_text_ = "disabled";
    std::string cursor_text_ = "block";
    int rows_value_ = 25;
    int columns_value_ = 80;
    bool fixed_ = false;
    bool connections_mode_ = false;
};

// "Miscellaneous".
class CHostMisc final : public HostCfgPage {
    Q_OBJECT

  public:
    explicit CHostMisc(CHostCfgPS* sheet);
    void Load(HostCfgWork& work) override;
    bool Validate(HostCfgWork&) override { return true; }
    void Commit(HostCfgWork& work) override;
    int Auto_Run() const;

  private:
    void Window_Resize_Changed(int index);

    QComboBox* auto_connect_ = nullptr;
    QComboBox* auto_run_ = nullptr;
    QComboBox* lock_down_ = nullptr;
    QComboBox* window_resize_ = nullptr;
    QComboBox* full_screen_ = nullptr;
    QComboBox* ext_keys_ = nullptr;
    QLabel* hint_full_screen_ = nullptr;
    QLabel* hint_ext_keys_ = nullptr;
};

// "Scanner-As-Wedge".
class CHostWedge final : public HostCfgPage {
    Q_OBJECT

  public:
    explicit CHostWedge(CHostCfgPS* sheet);
    void Load(HostCfgWork& work) override;
    bool Validate(HostCfgWork& work) override;
    void Commit(HostCfgWork& work) override;

  private:
    void Delimiter_Changed(const QString& text);

    QComboBox* wedge_mode_ = nullptr;
    QComboBox* scanner_type_ = nullptr;
    QComboBox* code_id_ = nullptr;
    QLineEdit* delimiter_ = nullptr;
    QString last_delimiter_;
};

// A persistent WLAN address. The sheet builds it but never adds it: nothing in this system
// turns it on.
class CWlanPersist final : public HostCfgPage {
    Q_OBJECT

  public:
    explicit CWlanPersist(CHostCfgPS* sheet);
    void Load(HostCfgWork&) override {}
    bool Validate(HostCfgWork&) override { return true; }
    void Commit(HostCfgWork&) override {}
    virtual void Enable_Apply(bool on);

  private:
    QLineEdit* fields_[4] = {};
    QPushButton* apply_ = nullptr;
    QPushButton* remove_ = nullptr;
};
