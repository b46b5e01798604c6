// Drives the host configuration sheet and its pages as a user would, by their controls' ids,
// from a scripted runner's script.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

#include <string>
#include <vector>

#include "dialogs/host_cfg_sheet.h"
#include "dialogs/host_pages.h"

namespace sheet_driver {

template <class T>
T* Control(QWidget* page, int id) {
    T* control = page->findChild<T*>(QString::number(id));
    EXPECT_NE(control, nullptr) << id;
    return control;
}

inline CHostCfgPS& Sheet(QDialog& dialog) {
    return dynamic_cast<CHostCfgPS&>(dialog);
}

inline void Enter_Text(QWidget* page, int id, const std::string& text) {
    Control<QLineEdit>(page, id)->setText(QString::fromStdString(text));
}

inline void Choose(QWidget* page, int id, int index) {
    QComboBox* box = Control<QComboBox>(page, id);
    box->setCurrentIndex(index);
    emit box->activated(index);
}

inline void Ok(QDialog& dialog) {
    dialog.findChild<QPushButton*>(QStringLiteral("1"))->click();
}

inline void Cancel(QDialog& dialog) {
    dialog.findChild<QPushButton*>(QStringLiteral("2"))->click();
}

// OK; when the sheet refuses it, Cancel, so that a test never waits for the deadline.
inline bool Ok_Or_Cancel(QDialog& dialog) {
    Ok(dialog);
    if (!dialog.isVisible()) return true;
    Cancel(dialog);
    return false;
}

// The captions of the sheet's pages, in order.
inline std::vector<std::string> Pages(CHostCfgPS& sheet) {
    std::vector<std::string> pages;
    for (int i = 0; i < sheet.Tabs()->count(); ++i)
        pages.push_back(sheet.Tabs()->tabText(i).toStdString());
    return pages;
}

}  // namespace sheet_driver
