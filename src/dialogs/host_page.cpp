// The Host page and the Connections page with its grid.
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QTimer>
#include <QVBoxLayout>

#include "basecode/config_load.h"
#include "basecode/connections.h"
#include "basecode/logger.h"
#include "basecode/profile_settings.h"
#include "basecode/servers.h"
#include "basecode/settings_table.h"
#include "basecode/wkzlib.h"
#include "dialogs/config_rules.h"
#include "dialogs/host_cfg_sheet.h"
#include "dialogs/host_cfg_work.h"
#include "dialogs/host_pages.h"
#include "platform/beeps.h"
#include "platform/device_hooks.h"
#include "platform/qt/dialog_runner.h"
#include "platform/utf.h"

namespace {

using host_pages::Id;
using host_pages::Stop_Beep;

constexpr int Server_Chars = 255;
constexpr int Port_Chars = 16;
// The device ID field, Load, Default_Device_Id and Device_Id all cut to this one length, so change
// it here and not in one of them.
constexpr int Page_Device_Id_Chars = 15;
constexpr int Page_Device_Name_Chars = 10;
constexpr int Max_Connections = 10;
// The message beep that asks a question, sounded twice while servers.ini rules the address.
constexpr int Question_Beep = 3;
constexpr int Servers_Beep_Gap_Ms = 100;

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

std::string S(const QString& text) {
    return text.toStdString();
}

// Both pages build their count box here. An entry's index is one less than the count it shows, so
// index 0 means one connection and index 9 means ten; handlers add 1 to get back to a count.
QComboBox* Count_Box(QWidget* parent) {
    auto* box = new QComboBox(parent);
    box->setObjectName(Id(1143));
    for (int i = 0; i < Max_Connections; ++i)
        box->addItem(QString::number(i + 1), i);
    return box;
}

// The platform's default device id without its padding; empty when it is only blanks.
std::string Default_Device_Id() {
    std::string id = Platform_Get_Default_Device_Id();
    const size_t first = id.find_first_not_of(' ');
    // A string of blanks, or an empty one, has no first character to start from, and substr with
    // npos would throw.
    if (first == std::string::npos) return std::string();
    // For "  AB1 " first is 2 and the last non-blank is at 4, so three characters are taken from
    // position 2, giving "AB1". Blanks inside the id stay.
    id = id.substr(first, id.find_last_not_of(' ') - first + 1);
    return id.substr(0, Page_Device_Id_Chars);
}

}  // namespace

void Config_Stop_Box(QWidget* parent, const std::string& text, const std::string& caption) {
    Dialog_Runner().Message_Box(parent, Q(text), Q(caption),
                                MB_OK | MB_ICONHAND | MB_SETFOREGROUND | MB_TOPMOST);
}

HostCfgPage::HostCfgPage(CHostCfgPS* sheet, const char* caption)
    : QWidget(sheet), sheet_(sheet), caption_(QString::fromLatin1(caption)) {}

// ---- Host page ----

CHostConfig::CHostConfig(CHostCfgPS* sheet) : HostCfgPage(sheet, "Host") {
    group_ = new QGroupBox(QStringLiteral("Quorvantel Server"), this);
    group_->setObjectName(Id(1104));
    server_ = new QLineEdit(group_);
    server_->setObjectName(Id(1009));
    server_->setMaxLength(Server_Chars);
    port_ = new QLineEdit(group_);
    port_->setObjectName(Id(1010));
    port_->setMaxLength(Port_Chars);
    use_device_id_ = new QCheckBox(QStringLiteral("Use device ID"), group_);
    use_device_id_->setObjectName(Id(1120));
    device_id_ = new QLineEdit(group_);
    device_id_->setObjectName(Id(1117));
    device_id_->setMaxLength(Page_Device_Id_Chars);
    // quorvant.ini cannot keep a value with a comment mark before its end.
    device_id_->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[^#;]*")), device_id_));
    max_connections_ = Count_Box(group_);
    servers_active_ = new QLabel(QStringLiteral("*** SERVERS.INI Active ***"), group_);
    servers_active_->setObjectName(Id(1103));
    auto* form = new QFormLayout(group_);
    form->addRow(QStringLiteral("Server IP:"), server_);
    form->addRow(QStringLiteral("Server Port:"), port_);
    form->addRow(use_device_id_, device_id_);
    auto* count_label = new QLabel(QStringLiteral("Max. Connections:"), group_);
    count_label->setObjectName(Id(1142));
    form->addRow(count_label, max_connections_);
    form->addRow(servers_active_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group_);
    // clicked comes only from the user, so the setChecked call in Load does not run the handler or
    // touch clear_device_id_.
    connect(use_device_id_, &QCheckBox::clicked, this, &CHostConfig::Use_Device_Id_Clicked);
    // currentIndexChanged also fires when code sets the index, which is why Load raises loading_
    // around its work.
    connect(max_connections_, &QComboBox::currentIndexChanged, this,
            &CHostConfig::Max_Connections_Changed);
}

// Runs each time the page is added, so it must give the same picture again after a swap to the
// Connections page and back. Values in the working state win, and the profile only fills the gaps.
void CHostConfig::Load(HostCfgWork& work) {
    loading_ = true;
    // A count of 0, meaning no list, gives -1 and is clamped to the first entry; a count of 4
    // selects index 3. The upper bound 9 is the last index Count_Box makes, so it has to follow
    // Max_Connections.
    max_connections_->setCurrentIndex(std::clamp(work.connection_count - 1, 0, 9));
    ProfileSettings& profile = work.Profile();
    const std::string host = work.Text(CFG_HOST_IP);
    server_->setText(!host.empty() ? Q(host) : QString::fromStdU16String(profile.host_ip));
    const int port = work.Int(CFG_HOST_PORT);
    // A port of zero or less counts as not set and shows the profile's text instead.
    port_->setText(port > 0 ? QString::number(port) : QString::fromStdU16String(profile.host_port));
    // The working state still holds the old id until Commit, so an unticked box must be remembered
    // here, or loading the page again would bring the id back and tick the box.
    const std::string id = clear_device_id_ ? std::string() : work.Text(CFG_DEVICE_ID);
    device_id_->setText(Q(id.substr(0, Page_Device_Id_Chars)));
    use_device_id_->setChecked(!id.empty());
    device_id_->setReadOnly(id.empty());
    device_id_->setEnabled(!id.empty());
    // The name has no control on this page; it is only kept for Device_Name() to return.
    device_name_ = Utf8_Cut(work.Text(CFG_DEVICE_NAME), Page_Device_Name_Chars);
    if (device_name_.empty())
        device_name_ = QString::fromStdU16String(profile.device_name).toStdString();
    // One valid entry in servers.ini is enough to lock the address fields. They are still filled,
    // so Server() and Port() return their text as usual.
    const bool servers = Servers_Valid_Count() > 0;
    server_->setEnabled(!servers);
    port_->setEnabled(!servers);
    servers_active_->setVisible(servers);
    group_->setTitle(servers ? QStringLiteral("[*** SERVERS.INI Active ***]")
                             : QStringLiteral("Quorvantel Server"));
    if (servers) {
        // The second beep comes from a timer, so the window thread never sleeps between them.
        Platform_Message_Beep(Question_Beep);
        // The page is the timer's context object, so the beep is dropped if the page is destroyed
        // before the gap is over.
        QTimer::singleShot(Servers_Beep_Gap_Ms, this, [] { Platform_Message_Beep(Question_Beep); });
    }
    loading_ = false;
    loaded_ = true;
}

void CHostConfig::Use_Device_Id_Clicked(bool checked) {
    device_id_->setReadOnly(!checked);
    device_id_->setEnabled(checked);
    if (checked) {
        clear_device_id_ = false;
        // Unticking has not changed the working state yet, so ticking again restores the stored
        // id. The platform's default is used only when nothing is stored, and if that is empty too
        // the field is left as it is.
        std::string id = sheet_->Work().Text(CFG_DEVICE_ID);
        if (id.empty()) id = Default_Device_Id();
        if (!id.empty()) device_id_->setText(Q(id));
    } else {
        // Kept with the sheet's other changes: a Cancel leaves device_id as it was.
        clear_device_id_ = true;
        device_id_->clear();
    }
}

void CHostConfig::Max_Connections_Changed(int index) {
    // The swap happens only for a user's choice, while the sheet has no connection list, and for
    // two connections or more. Index 0 is a single server, which is what this page already edits;
    // index 3 asks for a list of 4.
    if (loading_ || sheet_->Connection_Count() != 0 || index <= 0) return;
    sheet_->Swap_To_Connections(index + 1);
}

// Stops at the first refused value, so the user sees one box at a time, the server before the
// port.
bool CHostConfig::Validate(HostCfgWork&) {
    if (!Host_Address_Valid(Server()) || !Config_Text_Plain(Server())) {
        Config_Stop_Box(this, Text_Invalid_Server_Ip, Caption_Invalid_Server_Ip);
        return false;
    }
    if (!Host_Port_Valid(Port())) {
        Config_Stop_Box(this, Text_Invalid_Server_Port, Caption_Invalid_Server_Port);
        return false;
    }
    // A ticked box with no id takes the platform's default. If there is none, the field stays
    // empty and the page still passes.
    if (use_device_id_->isChecked() && device_id_->text().isEmpty()) {
        const std::string id = Default_Device_Id();
        if (!id.empty()) device_id_->setText(Q(id));
    }
    return true;
}

void CHostConfig::Commit(HostCfgWork& work) {
    // Only the removal of the id is written here; the other values are read through the page's
    // getters. The flag stays set until the user ticks the box again.
    if (clear_device_id_) work.Set_Text(CFG_DEVICE_ID, std::string());
}

std::string CHostConfig::Server() const {
    return S(server_->text());
}

std::string CHostConfig::Port() const {
    return S(port_->text());
}

std::string CHostConfig::Device_Id() const {
    return S(device_id_->text()).substr(0, Page_Device_Id_Chars);
}

int CHostConfig::Max_Connections_Choice() const {
    // This is the index and not the count: 0 stands for one connection.
    return max_connections_->currentIndex();
}

// ---- The connections grid ----

CListCellNav::CListCellNav(QWidget* parent) : QTableWidget(parent) {
    setObjectName(Id(1144));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    // A click on a cell edits it at once; Enter edits the current cell.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A view does not take ownership of its delegate, so the grid is made its parent to have it
    // deleted along with the grid.
    setItemDelegate(new ConnCellDelegate(this));
    verticalHeader()->hide();
    // Dragging a header changes only the visual order. Items keep their logical column, so the
    // CONN_COL_ numbers stay valid.
    horizontalHeader()->setSectionsMovable(true);
    connect(this, &QAbstractItemView::clicked, this,
            [this](const QModelIndex& index) { Begin_Edit(index.row(), index.column()); });
}

// commitData leads to ConnCellDelegate::setModelData, so the cell's check, with its beep and box,
// has finished before the editor is closed. The editor is looked up through the current index, so
// it has to belong to the current cell; Begin_Edit sees to that.
bool CListCellNav::Commit_Edit() {
    if (state() != QAbstractItemView::EditingState) return false;
    QWidget* editor = indexWidget(currentIndex());
    if (editor == nullptr) return false;
    commitData(editor);
    closeEditor(editor, QAbstractItemDelegate::NoHint);
    return true;
}

void CListCellNav::Begin_Edit(int row, int column) {
    if (row < 0 || row >= rowCount() || column <= CONN_COL_NUMBER || column >= columnCount())
        return;
    // The open cell must be committed before the current cell moves, because Commit_Edit finds its
    // editor by the current index.
    Commit_Edit();
    setCurrentCell(row, column);
    // An explicit edit() call opens the editor even though the edit triggers are switched off.
    edit(currentIndex());
}

void CListCellNav::Enter() {
    // A press that commits a cell ends here, so it takes a second Enter to open the editor again.
    if (Commit_Edit() || !currentIndex().isValid()) return;
    const QModelIndex index = currentIndex();
    // The number column is never current: its row's first editable cell is.
    Begin_Edit(index.row(), std::max<int>(index.column(), CONN_COL_NAME));
}

void CListCellNav::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        Enter();
        event->accept();
        return;
    }
    QTableWidget::keyPressEvent(event);
}

namespace {

struct ColumnEditor {
    // One more than the number of characters the editor accepts: 6 for the port lets five digits
    // in.
    int limit;
    const char* pattern;  // null: any text
    int letter_case;      // 0 as typed, 1 upper, -1 lower
};

// Indexed by column number, so the entries must stay in the order of the CONN_COL_ values. The
// first entry, for the number column, is never used because createEditor turns that column away.
constexpr ColumnEditor Column_Editors[CONN_COL_COUNT] = {
    {0, nullptr, 0},  {256, nullptr, 0}, {256, nullptr, 0}, {256, nullptr, 0}, {6, "[0-9]*", 0},
    {16, nullptr, 1}, {4, "[0-9]*", 0},  {3, "[0-9]*", 0},  {64, nullptr, -1}, {260, nullptr, 0},
};

}  // namespace

QWidget* ConnCellDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                        const QModelIndex& index) const {
    const int column = index.column();
    // Without an editor the view does not start editing, so the number column stays fixed however
    // the edit was asked for.
    if (column <= CONN_COL_NUMBER || column >= CONN_COL_COUNT) return nullptr;
    auto* editor = new QLineEdit(parent);
    editor->setObjectName(Id(1141));
    const ColumnEditor& rule = Column_Editors[column];
    editor->setMaxLength(rule.limit - 1);
    if (rule.pattern != nullptr)
        editor->setValidator(new QRegularExpressionValidator(
            QRegularExpression(QString::fromLatin1(rule.pattern)), editor));
    if (rule.letter_case != 0) {
        const int letter_case = rule.letter_case;
        // textEdited reports only the user's changes, so the setText below does not call this
        // again. Text already in the cell keeps its case until the user types; then the whole text
        // is converted.
        connect(editor, &QLineEdit::textEdited, editor, [editor, letter_case](const QString& t) {
            const QString cased = letter_case > 0 ? t.toUpper() : t.toLower();
            if (cased != t) {
                // setText moves the cursor to the end, so its place is saved and put back;
                // otherwise typing in the middle of a word would jump.
                const int at = editor->cursorPosition();
                editor->setText(cased);
                editor->setCursorPosition(at);
            }
        });
    }
    return editor;
}

void ConnCellDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                    const QModelIndex& index) const {
    auto* line = qobject_cast<QLineEdit*>(editor);
    if (line == nullptr) return;
    const std::string text = line->text().toStdString();
    // The check decides everything that follows: whether the text is stored, and for a refusal
    // whether to beep, log, show a box or put in a replacement, each independently of the others.
    const CellCheck check = Connection_Cell_Check(index.column(), text);
    if (check.valid) {
        model->setData(index, line->text());
        return;
    }
    if (check.beep) Play_Beep(Stop_Beep);
    if (!check.log_line.empty()) LOG_ERROR("%s", check.log_line.c_str());
    if (!check.box_text.empty())
        Config_Stop_Box(editor->window(), check.box_text, check.box_caption);
    // A refused value is not taken: the cell gets the check's replacement or keeps its text.
    if (check.has_replacement) model->setData(index, Q(check.replacement));
}

// ---- Connections page ----

namespace {

const char* const Column_Titles[CONN_COL_COUNT] = {
    "#",         "Description", "Server IP/Name", "Host Name", "Port",
    "Device ID", "Cols",        "Rows",           "Hotkey",    "Grammar"};
// Widths in pixels, in the same column order as Column_Titles.
constexpr int Column_Widths[CONN_COL_COUNT] = {30, 110, 120, 80, 40, 80, 40, 40, 64, 260};

}  // namespace

CHostConn::CHostConn(CHostCfgPS* sheet) : HostCfgPage(sheet, "Connections") {
    grid_ = new CListCellNav(this);
    grid_->setColumnCount(CONN_COL_COUNT);
    for (int c = 0; c < CONN_COL_COUNT; ++c) {
        grid_->setHorizontalHeaderItem(c,
                                       new QTableWidgetItem(QString::fromLatin1(Column_Titles[c])));
        grid_->setColumnWidth(c, Column_Widths[c]);
    }
    count_ = Count_Box(this);
    auto* row = new QHBoxLayout;
    auto* label = new QLabel(QStringLiteral("Max. Connections:"), this);
    label->setObjectName(Id(1142));
    row->addWidget(label);
    row->addWidget(count_);
    row->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(grid_);
    layout->addLayout(row);
    // Connected after Count_Box has added its entries: the first one moves the index from -1 to 0,
    // which Count_Changed would take as a wish to go back to the Host page.
    connect(count_, &QComboBox::currentIndexChanged, this, &CHostConn::Count_Changed);
}

void CHostConn::Load(HostCfgWork& work) {
    // Only an empty grid is filled, so rows the user has edited survive when the page is added
    // again.
    if (work.connection_count > 0 && grid_->rowCount() == 0) Set_Count(work.connection_count);
}

void CHostConn::Set_Count(int n) {
    n = std::clamp(n, 1, Max_Connections);
    // Keeps Count_Changed quiet while the box is set; otherwise a count of 1 would swap back to
    // the Host page.
    loading_ = true;
    count_->setCurrentIndex(n - 1);
    loading_ = false;
    // Going through zero rows drops the old items, edits included. Resize is the way to change the
    // count and keep them.
    grid_->setRowCount(0);
    grid_->setRowCount(n);
    Fill_Rows(0, n);
    grid_->setFocus();
}

void CHostConn::Resize(int n) {
    const int had = grid_->rowCount();
    grid_->setRowCount(n);
    // Only new rows are filled: going from 3 to 5 fills indexes 3 and 4. Rows cut off by shrinking
    // are lost, and growing again fills them from the source table and not from what was typed.
    if (n > had) Fill_Rows(had, n);
    grid_->setFocus();
}

// Fills rows from up to but not including to. Each cell takes the record's value, or a default
// when the record or that one field is empty.
void CHostConn::Fill_Rows(int from, int to) {
    // The shared pointer is held for the whole loop, because the record pointers below point into
    // the table.
    const std::shared_ptr<const ConnectionsTable> table =
        source_ != nullptr ? source_ : Connections_Snapshot();
    // A connection the list does not hold starts with the single host's server and port.
    auto [server, port] = sheet_->New_Row_Server_And_Port();
    if (server.empty() || !Host_Address_Valid(server)) server = Demo_Server_Host;
    if (!Host_Port_Valid(port)) port = Default_Port_Text;
    for (int i = from; i < to; ++i) {
        const ConnectionRecord* record = i < CONNECTION_RECORDS ? &table->records[i] : nullptr;
        // A record without a name counts as unused, and its other fields are then ignored. Past
        // the end of the table record is null, so each use below tests has before reading through
        // it.
        const bool has = record != nullptr && record->name[0] != '\0';
        const auto take = [has](const char* value, const std::string& fallback) {
            return has && value[0] != '\0' ? std::string(value) : fallback;
        };
        // The order must match the CONN_COL_ values. An unused row at index 2 becomes number 3,
        // "CONNECTION 3", with the server and port worked out above and the default screen size.
        const std::string cells[CONN_COL_COUNT] = {
            std::to_string(i + 1),
            take(has ? record->name : "", "CONNECTION " + std::to_string(i + 1)),
            take(has ? record->server : "", server),
            take(has ? record->preferred_host_name : "", ""),
            take(has ? record->port : "", port),
            take(has ? record->device_id : "", ""),
            take(has ? record->columns : "", std::to_string(CHostCfgPS::Default_Columns())),
            take(has ? record->rows : "", std::to_string(CHostCfgPS::Default_Rows())),
            take(has ? record->hot_key : "", ""),
            take(has ? record->voice_grammar : "", ""),
        };
        for (int c = 0; c < CONN_COL_COUNT; ++c) {
            auto* item = new QTableWidgetItem(Q(cells[c]));
            if (c == CONN_COL_NUMBER) item->setFlags(item->flags() & ~Qt::ItemIsEditable);
            grid_->setItem(i, c, item);
        }
    }
}

void CHostConn::Count_Changed(int index) {
    if (loading_) return;
    // Choosing one connection leaves the list for the single server page; the grid and the working
    // count are not changed here.
    if (index == 0) {
        sheet_->Swap_To_Host();
        return;
    }
    Resize(index + 1);
    // Written at once and not left to Commit, so the working state agrees with the grid as soon as
    // the count changes.
    sheet_->Work().connection_count = index + 1;
}

void CHostConn::OnOK() {
    // The sheet's own focus: the window need not be the active one.
    QWidget* focus = window()->focusWidget();
    // An open cell editor is a child of the grid, so the focus may sit on a descendant and not on
    // the grid itself.
    if (grid_->Editing() || (focus != nullptr && (focus == grid_ || grid_->isAncestorOf(focus))))
        grid_->Enter();
}

bool CHostConn::Validate(HostCfgWork&) {
    // Takes a cell that is still being edited, so that its text goes through the check and Rows()
    // does not return the old value.
    grid_->Commit_Edit();
    return grid_->rowCount() > 0;
}

void CHostConn::Commit(HostCfgWork& work) {
    work.connection_count = grid_->rowCount();
}

std::vector<ConnectionRow> CHostConn::Rows() const {
    std::vector<ConnectionRow> rows;
    for (int r = 0; r < grid_->rowCount(); ++r) {
        // A cell without an item reads as empty text.
        const auto cell = [this, r](int c) {
            const QTableWidgetItem* item = grid_->item(r, c);
            return item != nullptr ? item->text().toStdString() : std::string();
        };
        // The values are given by position, so their order must follow the fields of
        // ConnectionRow. The number column is left out, since a row's place in the vector already
        // gives it.
        rows.push_back(
            ConnectionRow{cell(CONN_COL_NAME), cell(CONN_COL_SERVER), cell(CONN_COL_HOST_NAME),
                          cell(CONN_COL_PORT), cell(CONN_COL_DEVICE_ID), cell(CONN_COL_COLS),
                          cell(CONN_COL_ROWS), cell(CONN_COL_HOTKEY), cell(CONN_COL_GRAMMAR)});
    }
    return rows;
}
