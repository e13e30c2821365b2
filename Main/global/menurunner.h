#pragma once

#include <QPoint>
#include <QStringList>

#include <functional>

class QAction;
class QMenu;
class QWidget;

// Runs a context menu at a screen point and answers the chosen action, null when it was dismissed. Tests
// replace the runner to answer in place of the user; an empty runner restores QMenu::exec. GUI thread only.
using MenuRunner = std::function<QAction*(QMenu& menu, QPoint at)>;
void setMenuRunner(MenuRunner runner);

QAction* runMenu(QMenu& menu, QPoint at);

// Runs a menu of `items` that `owner` shows on itself, through runMenu; the index of the chosen item, -1
// when it was dismissed or when `owner` was deleted while the menu was open. The menu's loop can run
// anything, the owner's deletion included: on -1 the caller touches nothing of the owner before it knows
// the owner is alive.
int chooseMenuItem(QWidget* owner, const QStringList& items, QPoint at);
