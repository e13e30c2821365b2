#include "global/menurunner.h"

#include <QMenu>
#include <QPointer>

namespace {

MenuRunner& installedRunner()
{
    static MenuRunner runner;
    return runner;
}

} // namespace

void setMenuRunner(MenuRunner runner) { installedRunner() = std::move(runner); }

QAction* runMenu(QMenu& menu, QPoint at) { return installedRunner() ? installedRunner()(menu, at) : menu.exec(at); }

int chooseMenuItem(QWidget* owner, const QStringList& items, QPoint at)
{
    const QPointer<QWidget> ownerAlive(owner);
    // On the heap and guarded: deleting the owner inside the menu's loop deletes its children, this menu
    // among them, which a menu on the stack would not survive.
    const QPointer<QMenu> menu = new QMenu(owner);
    QList<QAction*> actions;
    for (const QString& item : items)
        actions << menu->addAction(item);
    QAction* const chosen = runMenu(*menu, at);
    if (!menu || (owner && !ownerAlive))
        return -1;
    const int index = actions.indexOf(chosen);
    delete menu.data();
    return index;
}
