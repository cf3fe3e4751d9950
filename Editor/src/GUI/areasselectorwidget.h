#pragma once

#include <QHash>
#include <QIcon>
#include <QTimer>
#include <QVector>
#include <QWidget>

class MapPrimitive;
class QTreeWidget;
class QTreeWidgetItem;
class WorkContext;

// The main window's list of the project's primitives: a tree with the last
// drawn primitive on top and each group's members below it, each row with
// the primitive's icon and name. The tree's current row and the project's
// current primitive follow each other; icons are refreshed once a burst of
// refresh requests has settled.
class AreasSelectorWidget : public QWidget
{
    Q_OBJECT

public:
    static constexpr int IconRefreshDelayMs = 250;
    static constexpr int PanelWidth = 166;
    static constexpr int RowIconSide = 46;

    AreasSelectorWidget(WorkContext *context, QWidget *parent = nullptr);

    // Makes the primitive's row current, or no row when it has none; the
    // selection handling follows as for a click.
    void setCurrentArea(int id);

    QTreeWidget *tree() const { return m_tree; }
    const QTimer *iconTimer() const { return &m_iconTimer; }
    // The row of a primitive; null when it has none.
    QTreeWidgetItem *itemOf(int id) const { return m_items.value(id); }

public slots:
    void updateIcons();
    void updateIconsSlot();
    void areasChanged();
    void currentChangedOutside();
    void itemSelectionChanged();
    void areasChangedByCanvas(QVector<MapPrimitive *> primitives);

private:
    void rebuild();
    QTreeWidgetItem *makeItem(MapPrimitive *primitive);
    QIcon iconOf(int id) const;
    // Makes the row of the project's current primitive current without the
    // selection handling. When it has no row, the tree keeps its current row
    // if keepWhenMissing, else has none.
    void showProjectCurrent(bool keepWhenMissing);

    WorkContext *m_context;
    QTreeWidget *m_tree;
    QTimer m_iconTimer;
    QHash<int, QTreeWidgetItem *> m_items;
    QHash<int, bool> m_expandedStates;
};
