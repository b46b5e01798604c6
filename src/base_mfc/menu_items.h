// Finding the frame's menu items by their text, as the menu edits and the connections submenu
// name them: with or without the "&" that marks the mnemonic.
#pragma once

#include <QList>
#include <QString>

class QAction;
class QMenu;

// The text without its "&".
QString Menu_Plain_Text(QString text);
// The first action whose text matches, "&" ignored on both sides; null when none does.
QAction* Menu_Find_Action(const QList<QAction*>& actions, const QString& text);
// The submenu of the first matching action; null when none matches or it has no submenu.
QMenu* Menu_Find_Submenu(const QList<QAction*>& actions, const QString& text);
