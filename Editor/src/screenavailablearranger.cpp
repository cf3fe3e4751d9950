/*
 * Builds the multi-display output's screen map: rebuildScreens replaces the ScreenWidgets with one
 * per application screen, moving screens of another X screen to the right of the reachable ones
 * and disabling them. A widget starts selected when the base's selection holds its geometry. On
 * each click, the selection is rebuilt from the selected widgets, then the map is arranged and
 * repainted; Qt runs the two connections in that order.
 */
#include "screenavailablearranger.h"

#include "GUI/screenwidget.h"
#include "mainwindow.h"
#include "screenwindow.h"

#include <QGuiApplication>
#include <QScreen>

ScreenAvailableArranger::ScreenAvailableArranger(QWidget *parent)
    : ScreenArrangerBase(parent)
{
}

void ScreenAvailableArranger::rebuildScreens()
{
    // Old widgets are hidden now, so they leave the map at once, and deleted when control is back
    // in the event loop.
    for (ScreenWidget *screen : qAsConst(screens)) {
        screen->hide();
        screen->deleteLater();
    }
    screens.clear();

    const QList<QScreen *> all = QGuiApplication::screens();
    const QScreen *primary = QGuiApplication::primaryScreen();
    const QScreen *mainScreen = mainWindowInstance ? editorScreenOf(mainWindowInstance->workContext()) : nullptr;
    // The output window shares the editor's GL objects and so stays on the
    // editor's X screen. The screens of another X screen (a desktop without
    // Xinerama or RandR) have their own coordinates from 0, 0: they are
    // shown beside the others, out of reach.
    const QList<QScreen *> reachable = mainScreen ? mainScreen->virtualSiblings() : all;
    QRect reachableArea;
    for (const QScreen *screen : reachable)
        reachableArea |= screen->geometry();
    // Example: reachable screens spanning x 0 to 3839 give asideX 3840; an unreachable 1280-wide
    // screen moves to left 3840, and the next one starts at 5120.
    int asideX = reachableArea.isValid() ? reachableArea.right() + 1 : 0;
    for (int j = 0; j < all.size(); ++j) {
        QScreen *screen = all.at(j);
        const bool here = mainScreen == screen;
        const bool isPrimary = primary == screen;
        const bool inReach = reachable.contains(screen);
        QRect g = screen->geometry();
        if (!inReach) {
            g.moveLeft(asideX);
            asideX = g.right() + 1;
        }
        // The last arg fills %4 with the note and %5 with the primary mark, so screen 2, primary
        // and in reach, reads "2 (Primary)", then its size.
        const QString label = QStringLiteral("%1%5\n[%2x%3]\n%4")
                                  .arg(j + 1)
                                  .arg(g.width())
                                  .arg(g.height())
                                  .arg(here      ? QStringLiteral("\nORBEL 2 here")
                                       : inReach ? QString()
                                                 : QStringLiteral("\nanother X screen:\nthe output cannot go there"),
                                       isPrimary ? QStringLiteral(" (Primary)") : QString());
        auto *widget = new ScreenWidget(label, g.left(), g.top(), g.right(), g.bottom());
        widget->setWarnBeforeUse(here);
        widget->setPrimary(isPrimary);
        widget->setEnabled(inReach);
        // Unreachable screens are never selected, whatever the selection holds.
        widget->setSelected(inReach && selection.contains(g));
        connect(widget, &ScreenWidget::click, this, [this] {
            selection.clear();
            for (const ScreenWidget *w : qAsConst(screens)) {
                if (w->isSelected())
                    selection.append(w->screenRect());
            }
        });
        connect(widget, &ScreenWidget::click, this, [this] {
            arrange();
            update();
        });
        screens.append(widget);
        widget->setParent(this);
        widget->show();
    }
}
