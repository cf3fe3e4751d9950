/*
 * Finds the slice list tree in the editor window's areas selector and clicks a primitive's row
 * with a real mouse event. It then waits until the project reports that primitive as current. Both
 * the search for the row and the selection wait are bounded by timeoutMs.
 */
#include "slicelist.h"

#include "editorwindow.h"
#include "xinput.h"

#include "GUI/areasselectorwidget.h"
#include "primitives/mapprimitive.h"
#include "project.h"

#include <QTest>
#include <QTreeWidget>

namespace orbeltest {

bool clickSliceListRow(EditorWindow &editor, int id, int timeoutMs)
{
    auto *selector = editor.window->findChild<AreasSelectorWidget *>();
    auto *tree = selector ? selector->findChild<QTreeWidget *>() : nullptr;
    if (!tree)
        return false;
    QTreeWidgetItem *row = nullptr;
    // The list is built anew after the edit that adds the primitive.
    const bool listed = QTest::qWaitFor(
        [&] {
            // Every poll scans all rows afresh, matching the id stored in column 0 under
            // Qt::UserRole; if several rows match, the last one wins.
            for (QTreeWidgetItemIterator it(tree); *it; ++it) {
                if ((*it)->data(0, Qt::UserRole).toInt() == id)
                    row = *it;
            }
            return row != nullptr;
        },
        timeoutMs);
    if (!listed)
        return false;
    // Scrolling first makes sure the row's rectangle lies inside the viewport, where the click
    // lands at its centre.
    tree->scrollToItem(row);
    return clickAt(tree->viewport(), tree->visualItemRect(row).center())
           && QTest::qWaitFor(
               [&] { return editor.project()->currentPrimitive && editor.project()->currentPrimitive->id() == id; },
               timeoutMs);
}

} // namespace orbeltest
