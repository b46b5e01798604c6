// The Display page with its font chooser, and the Miscellaneous, Scanner-As-Wedge and WLAN
// pages.
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFontComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <strings.h>

#include "basecode/config_load.h"
#include "basecode/logger.h"
#include "basecode/profile_settings.h"
#include "basecode/settings_table.h"
#include "basecode/unicode.h"
#include "basecode/wkzlib.h"
#include "dialogs/config_rules.h"
#include "dialogs/host_cfg_sheet.h"
#include "dialogs/host_cfg_work.h"
#include "dialogs/host_pages.h"
#include "display/cautofont.h"
#include "platform/qt/dialog_runner.h"

namespace {

using host_pages::Id;
using host_pages::Stop_Beep;

// Used when the profile has no font text, and by Reset_Defaults. It names the same face as
// Default_Face, so the two must change together.
constexpr const char16_t* Default_Font_Text = u"-15,0,0,0,400,0,0,0,1,3,2,1,49,Andale Mono,0";
constexpr const char16_t* Default_Face = u"Andale Mono";
constexpr int Default_Font_Size = 11;
// Counts UTF-16 units and cuts both the face read from the settings and the one picked in the
// chooser.
constexpr int Face_Chars = 32;

QComboBox* Choice_Box(QWidget* parent, int id, const ChoiceTable& table) {
    auto* box = new QComboBox(parent);
    box->setObjectName(Id(id));
    // Each entry carries its table value as item data, so Select and Value work by value and the
    // order of the rows is free to change.
    for (const ChoiceRow& row : table)
        box->addItem(QString::fromLatin1(row.text), row.value);
    return box;
}

void Select(QComboBox* box, int value) {
    const int at = box->findData(value);
    // findData gives -1 for a value that is not in the table. The first entry is shown then, and
    // Value returns that entry's value from there on, not the unknown number.
    box->setCurrentIndex(at >= 0 ? at : 0);
}

int Value(const QComboBox* box) {
    return box->currentData().toInt();
}

}  // namespace

// ---- Font chooser ----

// Fixed-pitch faces only; the size is checked here, and in connections mode it cannot change.
class FontChooser final : public QDialog {
  public:
    FontChooser(QWidget* parent, const QString& face, int size, bool bold, bool size_locked)
        : QDialog(parent) {
        setWindowTitle(QStringLiteral("Font"));
        face_ = new QFontComboBox(this);
        face_->setObjectName(QStringLiteral("face"));
        face_->setFontFilters(QFontComboBox::MonospacedFonts);
        // An editable box takes a face that is not in its list; otherwise setCurrentText would
        // only select a matching entry, and a stored face missing from this machine would not
        // show.
        face_->setEditable(true);
        face_->setCurrentText(face);
        size_ = new QSpinBox(this);
        size_->setObjectName(QStringLiteral("size"));
        // A locked size is both ends of the range, so 11 gives 11 to 11 and the spin box cannot
        // move. Unlocked, setValue pulls a size outside the limits to the nearer one.
        size_->setRange(size_locked ? size : CONFIG_FONT_SIZE_MIN,
                        size_locked ? size : CONFIG_FONT_SIZE_MAX);
        size_->setValue(size);
        bold_ = new QCheckBox(QStringLiteral("Bold"), this);
        bold_->setObjectName(QStringLiteral("bold"));
        bold_->setChecked(bold);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
        buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("1"));
        buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("2"));
        connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        auto* form = new QFormLayout(this);
        form->addRow(QStringLiteral("Font:"), face_);
        form->addRow(QStringLiteral("Size:"), size_);
        form->addRow(bold_);
        form->addRow(buttons);
    }
    // Trimmed so that a face of blanks alone counts as empty, which Open_Font_Dialog treats as no
    // choice.
    QString Face() const { return face_->currentText().trimmed(); }
    int Size() const { return size_->value(); }
    bool Bold() const { return bold_->isChecked(); }

  private:
    QFontComboBox* face_;
    QSpinBox* size_;
    QCheckBox* bold_;
};

// ---- Display page ----

CHostDisp::CHostDisp(CHostCfgPS* sheet) : HostCfgPage(sheet, "Display") {
    auto* group = new QGroupBox(QStringLiteral("Display Properties"), this);
    font_button_ = new QPushButton(QStringLiteral("&Font"), group);
    font_button_->setObjectName(Id(181));
    face_ = new QLineEdit(group);
    face_->setObjectName(Id(1041));
    face_->setReadOnly(true);
    rows_ = new QLineEdit(group);
    rows_->setObjectName(Id(1042));
    rows_->setMaxLength(16);
    cols_ = new QLineEdit(group);
    cols_->setObjectName(Id(1044));
    cols_->setMaxLength(16);
    rows_label_ = new QLabel(QStringLiteral("Screen Rows:"), group);
    rows_label_->setObjectName(Id(180));
    cols_label_ = new QLabel(QStringLiteral("Screen Cols:"), group);
    cols_label_->setObjectName(Id(179));
    fixed_box_ = new QCheckBox(QStringLiteral("Fixed Rows and Columns"), group);
    fixed_box_->setObjectName(Id(1122));
    auto* form = new QFormLayout(group);
    form->addRow(font_button_, face_);
    form->addRow(rows_label_, rows_);
    form->addRow(cols_label_, cols_);
    form->addRow(fixed_box_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    connect(font_button_, &QPushButton::clicked, this, &CHostDisp::Open_Font_Dialog);
    // clicked comes only from the user, not from setChecked. Load and Fall_Back_Sizes therefore
    // set the page's state themselves after they change the box.
    connect(fixed_box_, &QCheckBox::clicked, this, &CHostDisp::Fixed_Clicked);
    // textChanged also comes from setText in Show_Sizes. Without the check on fixed_, showing a
    // size that follows the font would write the displayed text back over the computed value; for
    // columns the two can differ.
    connect(rows_, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (fixed_) rows_value_ = static_cast<int>(Decimal_Value(text.toStdString()));
    });
    connect(cols_, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (fixed_) columns_value_ = static_cast<int>(Decimal_Value(text.toStdString()));
    });
}

void CHostDisp::Load(HostCfgWork& work) {
    const std::string scroll = work.Text(CFG_SCROLL_BARS);
    // An empty entry keeps the text the page already has, whereas the cursor type below is taken
    // even when empty.
    if (!scroll.empty()) scroll_bar_text_ = scroll;
    cursor_text_ = work.Text(CFG_CURSOR_TYPE);
    ProfileSettings& profile = work.Profile();
    font_text_ = !profile.screen_font.empty() ? profile.screen_font : Default_Font_Text;
    // font_family keeps the face, a comma and the size, a face outside 7-bit ASCII encoded.
    loaded_family_ = work.Text(CFG_FONT_FAMILY);
    // The face is cut to 32 units here just as in Open_Font_Dialog, so that an untouched face
    // compares equal to loaded_face_ later.
    face_name_ = Font_Family_Face(loaded_family_).substr(0, Face_Chars);
    if (face_name_.empty()) face_name_ = Default_Face;
    const int size = work.Int(CFG_FONT_SIZE);
    // Zero or a negative number keeps the size the page already has.
    if (size > 0) font_size_ = size;
    const std::string weight = work.Text(CFG_FONT_WEIGHT);
    // The settings' weight wins; the profile's is used only when that entry is empty.
    weight_text_ =
        !weight.empty() ? weight : QString::fromStdU16String(profile.font_weight).toStdString();
    // Font_Family and Commit compare with these three to tell a new choice from the loaded one, so
    // they are taken after the defaults have been filled in.
    loaded_face_ = face_name_;
    loaded_size_ = font_size_;
    loaded_weight_ = weight_text_;
    connections_mode_ = sheet_->Connection_Count() > 0;
    const int fixed_cols = work.Int(CFG_FIXED_COLS_SESSION1);
    const int fixed_rows = work.Int(CFG_FIXED_ROWS_SESSION1);
    // Both numbers must be positive: 80 columns with 0 rows is not fixed, and the size then comes
    // from the font. With a list of connections the fixed size is not used at all.
    fixed_ = !connections_mode_ && fixed_cols > 0 && fixed_rows > 0;
    if (fixed_) {
        columns_value_ = fixed_cols;
        rows_value_ = fixed_rows;
    } else {
        Recompute_From_Font();
    }
    fixed_box_->setChecked(fixed_);
    for (QWidget* w : {static_cast<QWidget*>(rows_), static_cast<QWidget*>(cols_),
                       static_cast<QWidget*>(rows_label_), static_cast<QWidget*>(cols_label_)})
        w->setVisible(!connections_mode_ && fixed_);
    fixed_box_->setVisible(!connections_mode_);
    rows_->setReadOnly(!fixed_);
    cols_->setReadOnly(!fixed_);
    face_->setText(QString::fromStdU16String(face_name_));
    // Comes after fixed_ and both values are set, since the text handlers and the choice of column
    // text depend on them.
    Show_Sizes();
}

void CHostDisp::Show_Sizes() {
    rows_->setText(QString::number(rows_value_));
    // Unfixed columns are shown through Unfixed_Result_Columns, while columns_value_ keeps the
    // plain fitted number that Validate checks.
    cols_->setText(
        QString::number(fixed_ ? columns_value_ : Unfixed_Result_Columns(columns_value_)));
}

void CHostDisp::Recompute_From_Font() {
    // The sheet measures the font text, so font_text_ must be up to date before this is called. A
    // small font that fits more than the limits is cut to them.
    const auto [rows, cols] = sheet_->Fit(font_text_);
    rows_value_ = std::min(rows, Screen_Rows_Max);
    columns_value_ = std::min(cols, Screen_Cols_Max);
}

void CHostDisp::Fixed_Clicked(bool checked) {
    // The box is hidden in connections mode, and the size fields must stay hidden too.
    if (connections_mode_) return;
    fixed_ = checked;
    for (QWidget* w : {static_cast<QWidget*>(rows_), static_cast<QWidget*>(cols_),
                       static_cast<QWidget*>(rows_label_), static_cast<QWidget*>(cols_label_)})
        w->setVisible(fixed_);
    rows_->setReadOnly(!fixed_);
    cols_->setReadOnly(!fixed_);
    // Turning the box off drops typed sizes for the font's own; turning it on starts from the
    // sizes now held, which the user can then edit.
    if (!fixed_) Recompute_From_Font();
    Show_Sizes();
}

void CHostDisp::Open_Font_Dialog() {
    CAutoFont font;
    // The chooser's font starts from the current text, so the parts of it that are not set below
    // are carried over from that text.
    font.Set_Font_String(font_text_);
    FontChooser chooser(this, QString::fromStdU16String(face_name_), font_size_,
                        strcasecmp(weight_text_.c_str(), "bold") == 0, connections_mode_);
    // Any result but OK leaves the page as it was, and so does an empty face below, because no
    // member is set before both checks.
    if (Dialog_Runner().Run_Modal(chooser) != IDOK) return;
    const QString face = chooser.Face();
    if (face.isEmpty()) return;
    face_name_ = face.left(Face_Chars).toStdU16String();
    font_size_ = chooser.Size();
    font.Put_Face_Name(face_name_);
    font.Set_Height(font_size_);
    // The same 700 or 400 goes into the font text and, as a word, into weight_text_. The two must
    // agree, since the profile stores both.
    font.Set_Weight(chooser.Bold() ? 700 : 400);
    font_text_ = font.Get_Font_String();
    weight_text_ = ::Weight_Text(chooser.Bold() ? 700 : 400);
    face_->setText(QString::fromStdU16String(face_name_));
    // The candidate font's size on the screen is known before OK.
    if (!fixed_) Recompute_From_Font();
    Show_Sizes();
}

void CHostDisp::Reset_Defaults() {
    // Sets members only. The fields on the page keep their old text until Show_Sizes or another
    // setText runs, and the weight is not touched.
    face_name_ = Default_Face;
    font_text_ = Default_Font_Text;
    font_size_ = Default_Font_Size;
    rows_value_ = Default_Screen_Rows;
    columns_value_ = Default_Screen_Cols;
}

bool CHostDisp::Validate(HostCfgWork&) {
    // The size fields are hidden with a list of connections, so there is nothing here for the user
    // to correct.
    if (connections_mode_) return true;
    const char* font_range = "Change Font Size\r\nValid Range (6-32)";
    // Columns are checked first and a failure returns at once, so one OK shows at most one box.
    // The box asks for a new number when the size is fixed and for another font size when it is
    // not.
    if (columns_value_ < Screen_Cols_Min || columns_value_ > Screen_Cols_Max) {
        Play_Beep(Stop_Beep);
        Config_Stop_Box(this, fixed_ ? "Change # of Cols\r\nValid Range (10-132)" : font_range,
                        "Invalid Screen Cols Value");
        LOG_ERROR("config error: cols=%d\n", columns_value_);
        Fall_Back_Sizes();
        return false;
    }
    // A size that follows the font counts one row more than was fitted. By the box's range of 5 to
    // 28, 4 fitted rows count as 5 and pass, while a fixed 4 is refused.
    int rows = std::min(rows_value_ + (fixed_ ? 0 : 1), Screen_Rows_Max);
    if (rows < Screen_Rows_Min) {
        Play_Beep(Stop_Beep);
        Config_Stop_Box(this, fixed_ ? "Change # Rows\r\nValid Range (5-28)" : font_range,
                        "Invalid Screen Rows Value");
        LOG_ERROR("config error: rows=%d\n", rows);
        Fall_Back_Sizes();
        return false;
    }
    return true;
}

void CHostDisp::Fall_Back_Sizes() {
    columns_value_ = Default_Screen_Cols;
    rows_value_ = Default_Screen_Rows;
    Show_Sizes();
    // Unfixed, the size follows the font again.
    fixed_box_->setChecked(false);
    // setChecked does not send clicked, so the slot is called directly. It clears fixed_, hides
    // the fields and replaces the default sizes with those of the current font.
    Fixed_Clicked(false);
}

void CHostDisp::Commit(HostCfgWork& work) {
    ProfileSettings& profile = work.Profile();
    // This changes only the working profile; HostCfgWork::Commit saves it when the font or weight
    // differs from what was loaded.
    profile.screen_font = font_text_;
    profile.font_weight = QString::fromStdString(weight_text_).toStdU16String();
    // An untouched font gives back the loaded text, which then compares equal and is not written.
    work.Set_Text(CFG_FONT_FAMILY, Font_Family());
    if (font_size_ > 0) work.Set_Int(CFG_FONT_SIZE, font_size_);
    // The weight is stored in capitals; the same weight in other letters is no change.
    if (!weight_text_.empty() && strcasecmp(weight_text_.c_str(), loaded_weight_.c_str()) != 0) {
        std::string weight = weight_text_;
        for (char& c : weight)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        work.Set_Text(CFG_FONT_WEIGHT, weight);
    }
}

std::string CHostDisp::Font_Family() const {
    // The stored text is returned as it stands, because building it again could spell the same
    // font differently and count as a change. A new choice of Andale Mono at 11 is built as
    // "Andale Mono,11" before it is encoded. An empty entry is built even when nothing changed.
    if (face_name_ == loaded_face_ && font_size_ == loaded_size_ && !loaded_family_.empty())
        return loaded_family_;
    return Font_Family_Store(face_name_ + u"," + QString::number(font_size_).toStdU16String());
}

// ---- Miscellaneous page ----

CHostMisc::CHostMisc(CHostCfgPS* sheet) : HostCfgPage(sheet, "Miscellaneous") {
    auto* group = new QGroupBox(QStringLiteral("Connection"), this);
    // The numbers become object names, and 1041 and 1042 also name fields on the Display page, so
    // a search by name has to start from the page and not the sheet.
    auto_connect_ = Choice_Box(group, 1036, Connect_Choices());
    auto_run_ = Choice_Box(group, 1038, Yes_No_Choices());
    lock_down_ = Choice_Box(group, 1039, Lock_Down_Choices());
    window_resize_ = Choice_Box(group, 1042, Yes_No_Choices());
    full_screen_ = Choice_Box(group, 1040, Yes_No_Choices());
    ext_keys_ = Choice_Box(group, 1041, Yes_No_Choices());
    hint_full_screen_ =
        new QLabel(QStringLiteral("Enable with 'Window Resize' set to 'No'."), group);
    hint_full_screen_->setObjectName(Id(1157));
    hint_ext_keys_ = new QLabel(QStringLiteral("Enable with 'Window Resize' set to 'No'."), group);
    hint_ext_keys_->setObjectName(Id(2100));
    auto* form = new QFormLayout(group);
    form->addRow(QStringLiteral("Auto connect:"), auto_connect_);
    form->addRow(QStringLiteral("Auto run:"), auto_run_);
    form->addRow(QStringLiteral("App Lock-down:"), lock_down_);
    form->addRow(QStringLiteral("Window Resize:"), window_resize_);
    form->addRow(QStringLiteral("Full Screen:"), full_screen_);
    form->addRow(hint_full_screen_);
    form->addRow(QStringLiteral("Extended Keys:"), ext_keys_);
    form->addRow(hint_ext_keys_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    // activated comes only from a choice by the user. Select in Load does not send it, so Load
    // sets the enabled and visible states itself.
    connect(window_resize_, &QComboBox::activated, this, &CHostMisc::Window_Resize_Changed);
}

void CHostMisc::Load(HostCfgWork& work) {
    Select(auto_connect_, work.Int(CFG_ALWAYS_CONNECT));
    // Any number other than 0 counts as 1 in the yes and no boxes, while the connect and lock-down
    // values are looked up as they are.
    Select(auto_run_, work.Int(CFG_AUTO_RUN) != 0 ? 1 : 0);
    Select(lock_down_, work.Int(CFG_APP_LOCKDOWN));
    Select(full_screen_, work.Int(CFG_FULL_SCREEN) != 0 ? 1 : 0);
    Select(window_resize_, work.Int(CFG_ALLOW_WINDOW_RESIZE) != 0 ? 1 : 0);
    Select(ext_keys_, work.Int(CFG_EXT_FUNC_KEYS) != 0 ? 1 : 0);
    const bool resize = Value(window_resize_) != 0;
    full_screen_->setEnabled(!resize);
    ext_keys_->setEnabled(!resize);
    hint_full_screen_->setVisible(resize);
    hint_ext_keys_->setVisible(resize);
}

void CHostMisc::Window_Resize_Changed(int) {
    const bool resize = Value(window_resize_) != 0;
    // Allowing resize puts Full Screen back to 0. Extended Keys is only disabled and keeps its
    // choice, which Commit still stores.
    if (resize) Select(full_screen_, 0);
    full_screen_->setEnabled(!resize);
    ext_keys_->setEnabled(!resize);
    hint_full_screen_->setVisible(resize);
    hint_ext_keys_->setVisible(resize);
}

void CHostMisc::Commit(HostCfgWork& work) {
    const int connect = Value(auto_connect_);
    // auto_connect follows the choice only when it changes: the file may hold it otherwise.
    if (connect != work.Int(CFG_ALWAYS_CONNECT)) {
        work.Set_Int(CFG_AUTO_CONNECT, connect != 0 ? 1 : 0);
        work.Set_Int(CFG_ALWAYS_CONNECT, connect);
    }
    // These are set without a check, since HostCfgWork::Commit skips the ones that equal the
    // loaded value.
    work.Set_Int(CFG_AUTO_RUN, Value(auto_run_));
    work.Set_Int(CFG_APP_LOCKDOWN, Value(lock_down_));
    work.Set_Int(CFG_FULL_SCREEN, Value(full_screen_));
    work.Set_Int(CFG_ALLOW_WINDOW_RESIZE, Value(window_resize_));
    work.Set_Int(CFG_EXT_FUNC_KEYS, Value(ext_keys_));
}

int CHostMisc::Auto_Run() const {
    // Reads the box itself, so it gives the current choice even before Commit has run.
    return Value(auto_run_);
}

// ---- Scanner-As-Wedge page ----

CHostWedge::CHostWedge(CHostCfgPS* sheet) : HostCfgPage(sheet, "Scanner-As-Wedge") {
    auto* group = new QGroupBox(QStringLiteral("Wedge Settings"), this);
    wedge_mode_ = Choice_Box(group, 1066, Wedge_Mode_Choices());
    scanner_type_ = Choice_Box(group, 1067, Scanner_Type_Choices());
    code_id_ = Choice_Box(group, 1069, Code_Id_Choices());
    delimiter_ = new QLineEdit(group);
    delimiter_->setObjectName(Id(1068));
    delimiter_->setMaxLength(1);
    auto* form = new QFormLayout(group);
    form->addRow(QStringLiteral("Wedge Mode:"), wedge_mode_);
    form->addRow(QStringLiteral("Scanner Type:"), scanner_type_);
    form->addRow(QStringLiteral("Transmit Code ID:"), code_id_);
    form->addRow(QStringLiteral("Delimiter:"), delimiter_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    connect(delimiter_, &QLineEdit::textChanged, this, &CHostWedge::Delimiter_Changed);
}

void CHostWedge::Load(HostCfgWork& work) {
    Select(wedge_mode_, work.Int(CFG_SCANNER_AS_WEDGE) != 0 ? 1 : 0);
    Select(scanner_type_, work.Int(CFG_SCANNER_TYPE));
    Select(code_id_, work.Int(CFG_BARCODE_ID) != 0 ? 1 : 0);
    // Takes the first byte only; an empty entry stays empty.
    const std::string delimiter = work.Text(CFG_WEDGE_DELIMITER).substr(0, 1);
    // Must be set before setText, which runs Delimiter_Changed at once; that slot falls back on
    // last_delimiter_ when it refuses the text.
    last_delimiter_ = QString::fromLatin1(delimiter.c_str());
    delimiter_->setText(last_delimiter_);
}

void CHostWedge::Delimiter_Changed(const QString& text) {
    if (text.isEmpty() || Wedge_Delimiter_Valid(text.toStdU16String())) {
        // An emptied field is allowed while the user types a replacement, but the last delimiter
        // is remembered so that a refused character can be undone.
        if (!text.isEmpty()) last_delimiter_ = text;
        return;
    }
    Play_Beep(Stop_Beep);
    // This runs the slot again for the restored text. It cannot loop, because setText sends no
    // signal when the text is unchanged.
    delimiter_->setText(last_delimiter_);
}

bool CHostWedge::Validate(HostCfgWork&) {
    if (!Wedge_Delimiter_Valid(delimiter_->text().toStdU16String())) {
        Config_Stop_Box(this, "Range: (32-127)", "Invalid Wedge Delimiter");
        return false;
    }
    return true;
}

void CHostWedge::Commit(HostCfgWork& work) {
    const int wedge = Value(wedge_mode_);
    const int code_id = Value(code_id_);
    work.Set_Int(CFG_SCANNER_AS_WEDGE, wedge);
    work.Set_Int(CFG_SCANNER_TYPE, Value(scanner_type_));
    work.Set_Int(CFG_BARCODE_ID, code_id);
    // Both the wedge mode and the code ID must be on: 1 and 1 ask for the reload, 1 and 0 do not.
    // It is assigned on each Commit, so a later OK with other choices clears an earlier request.
    work.wedge_reload = wedge != 0 && code_id != 0;
    // A delimiter that does not pass is not handed over, and the one held in work stays.
    if (Wedge_Delimiter_Valid(delimiter_->text().toStdU16String()))
        work.Set_Text(CFG_WEDGE_DELIMITER, delimiter_->text().left(1).toStdString());
}

// ---- WLAN page ----

CWlanPersist::CWlanPersist(CHostCfgPS* sheet) : HostCfgPage(sheet, "WLAN") {
    auto* form = new QFormLayout(this);
    // Numbers and labels are matched by position with fields_, so all three must keep the same
    // order and length.
    const int ids[4] = {1017, 1019, 1020, 1021};
    const char* labels[4] = {"Network Name:", "Client IP:", "Subnet Mask:", "Gateway IP:"};
    for (int i = 0; i < 4; ++i) {
        fields_[i] = new QLineEdit(this);
        fields_[i]->setObjectName(Id(ids[i]));
        fields_[i]->setMaxLength(64);
        form->addRow(QString::fromLatin1(labels[i]), fields_[i]);
        // textEdited comes from typing and not from setText, so filling a field from code does not
        // turn Apply on.
        connect(fields_[i], &QLineEdit::textEdited, this, [this] { Enable_Apply(true); });
    }
    apply_ = new QPushButton(QStringLiteral("Apply"), this);
    apply_->setObjectName(Id(1008));
    remove_ = new QPushButton(QStringLiteral("Delete"), this);
    remove_->setObjectName(Id(1009));
    // Nothing is persisted in this system: there is no file to delete.
    remove_->setEnabled(false);
    form->addRow(apply_, remove_);
    // A click only disables the button until the next edit; no value goes to the sheet's work from
    // here.
    connect(apply_, &QPushButton::clicked, this, [this] { apply_->setEnabled(false); });
}

void CWlanPersist::Enable_Apply(bool on) {
    apply_->setEnabled(on);
}
