/*
 * Looks up menu actions by label with the mnemonic marks stripped; the submenu search builds on
 * the action search.
 */
#include "base_mfc/menu_items.h"

#include <QAction>
#include <QMenu>

QString Menu_Plain_Text(QString text) {
    // Removes every "&", so "Con&figure..." gives "Configure..." and a doubled "&&" vanishes too.
    return text.remove(QLatin1Char('&'));
}

QAction* Menu_Find_Action(const QList<QAction*>& actions, const QString& text) {
    const QString wanted = Menu_Plain_Text(text);
    for (QAction* action : actions)
        if (Menu_Plain_Text(action->text()) == wanted) return action;
    return nullptr;
}

QMenu* Menu_Find_Submenu(const QList<QAction*>& actions, const QString& text) {
    // Only the first match counts, even if a later namesake has the submenu.
    QAction* action = Menu_Find_Action(actions, text);
    return action != nullptr ? action->menu() : nullptr;
}
