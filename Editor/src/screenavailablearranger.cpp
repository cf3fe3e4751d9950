#include "screenavailablearranger.h"

#include "GUI/screenwidget.h"
#include "mainwindow.h"

#include <QGuiApplication>
#include <QScreen>

ScreenAvailableArranger::ScreenAvailableArranger(QWidget *parent)
    : ScreenArrangerBase(parent)
{
}

void ScreenAvailableArranger::rebuildScreens()
{
    for (ScreenWidget *screen : qAsConst(screens)) {
        screen->hide();
        screen->deleteLater();
    }
    screens.clear();

    const QList<QScreen *> all = QGuiApplication::screens();
    const QScreen *primary = QGuiApplication::primaryScreen();
    const QWidget *main = mainWindowInstance;
    const QScreen *mainScreen = main && main->windowHandle() ? main->windowHandle()->screen() : nullptr;
    for (int j = 0; j < all.size(); ++j) {
        QScreen *screen = all.at(j);
        const bool here = mainScreen == screen;
        const bool isPrimary = primary == screen;
        const QRect g = screen->geometry();
        const QString label = QStringLiteral("%1%5\n[%2x%3]\n%4")
                                  .arg(j + 1)
                                  .arg(g.width())
                                  .arg(g.height())
                                  .arg(here ? QStringLiteral("\nORBEL 2 here") : QString(),
                                       isPrimary ? QStringLiteral(" (Primary)") : QString());
        auto *widget = new ScreenWidget(label, g.left(), g.top(), g.right(), g.bottom());
        widget->setWarnBeforeUse(here);
        widget->setPrimary(isPrimary);
        widget->setSelected(selection.contains(g));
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
