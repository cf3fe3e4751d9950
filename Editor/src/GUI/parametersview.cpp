/*
 * Builds the parameter panel on one grid: setParameters clears the old content, watches each
 * parameter's value changes, then walks the list creating an editor per shown parameter through
 * createEditor, sometimes with a button stacked under it, and adds group headers whose buttons
 * rebuild the whole panel. Grouped editors sit in column 1 beside a coloured marker in column 0;
 * ungrouped ones span the row. The view's fixed height is summed during that walk rather than read
 * back from the layout.
 */
#include "parametersview.h"

#include "buttonwidget.h"
#include "history.h"
#include "coloreditorwidget.h"
#include "fileselectwidget.h"
#include "flagwidget.h"
#include "iparameterwidget.h"
#include "processors/parameter.h"
#include "selectorwidget.h"
#include "slider.h"
#include "texteditwidget.h"
#include "theme.h"
#include "utils/resourceimages.h"

#include <QDebug>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {

// Rows whose stretch and minimum height clear resets, since QGridLayout keeps those row settings
// after its items are taken out.
constexpr int clearedRows = 200;
constexpr int headerGap = 16;
constexpr int editorGap = 4;
// A parameter's own button, under its editor.
constexpr int parameterButtonHeight = 24;

// Editors with a fixed height report it; the others (the file chooser) are
// counted with the height their contents ask for, so the view fits them.
int editorHeight(const QWidget *widget)
{
    if (widget->minimumHeight() == widget->maximumHeight())
        return widget->height();
    return qMax(widget->height(), widget->sizeHint().height());
}

} // namespace

CollapseUserdata::CollapseUserdata(Parameter *parameter, QObject *button)
    : QObject(button)
    , parameter(parameter)
{
}

ParametersView::ParametersView(QWidget *parent)
    : QWidget(parent)
{
    // Column 0 is at least 8 px wide and holds the group markers; with zero spacing, the gaps
    // between editors come only from the row heights set in setParameters.
    m_layout = new QGridLayout(this);
    m_layout->setContentsMargins(4, 2, 4, 4);
    m_layout->setVerticalSpacing(0);
    m_layout->setHorizontalSpacing(0);
    m_layout->setColumnMinimumWidth(0, 8);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

QList<Parameter *> ParametersView::parameters() const
{
    QList<Parameter *> alive;
    for (const QPointer<Parameter> &p : m_parameters) {
        if (p)
            alive.append(p);
    }
    return alive;
}

void ParametersView::setParameters(const QList<Parameter *> &parameters)
{
    // Updates stay off while old widgets are hidden and new ones added, so the panel is painted
    // once at the end.
    setUpdatesEnabled(false);
    clear();
    for (Parameter *p : parameters) {
        // Null entries are kept too, so parameters() returns the same order minus what has died;
        // only non-null ones are watched, and each connection is stored so clear can cut it.
        m_parameters.append(p);
        if (p)
            m_changeWatches.append(connect(p, &Parameter::valueChange, this, &HistoryStack::noteChange));
    }

    int row = 0;
    int height = 0;
    int nextIndex = 0;
    bool inGroup = false;
    bool collapsed = false;
    for (Parameter *parameter : parameters) {
        if (!parameter || !parameter->shown)
            continue;
        // A header takes two rows, a spacer of headerGap and the caption row. The header's own
        // parameter then still gets an editor unless its group is collapsed, and its collapsed
        // flag governs every parameter until the next header.
        if (parameter->groupStart) {
            collapsed = parameter->collapsed;
            height += addGroupHeader(parameter, row) + headerGap;
            row += 2;
            inGroup = true;
        }
        // Groups never end: everything after a header belongs to its group.
        if (collapsed)
            continue;
        IParameterWidget *editor = createEditor(parameter);
        if (!editor)
            continue;
        editor->setReadOnly(parameter->readOnly);
        // Counts only editors actually created, so hidden, collapsed or unsupported parameters
        // leave no gap in the numbering.
        editor->widgetIndex = nextIndex++;
        QWidget *widget = editor->widget();
        widget->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        QLayout *withButton = parameter->hasButton ? withButtonBelow(parameter, widget) : nullptr;
        // Example: a fixed 24-px editor with a button is 24 + 4 + 24 = 52 px, and its row adds 56
        // px to the total with the trailing editorGap.
        const int h = editorHeight(widget) + (withButton ? editorGap + parameterButtonHeight : 0);
        height += h + editorGap;
        m_editors.append(editor);

        if (inGroup) {
            if (withButton)
                m_layout->addLayout(withButton, row, 1, 1, 1, Qt::AlignBottom);
            else
                m_layout->addWidget(widget, row, 1, 1, 1, Qt::AlignBottom);
            // Grouped rows get no minimum height; the marker's fixed height h + editorGap is what
            // holds the row open and draws the group's bar.
            auto *marker = new QWidget(this);
            marker->setStyleSheet(QStringLiteral("QWidget {background: %1}").arg(themeControl.name()));
            marker->setFixedWidth(4);
            marker->setFixedHeight(h + editorGap);
            m_layout->addWidget(marker, row, 0);
        } else {
            if (withButton)
                m_layout->addLayout(withButton, row, 0, 1, -1, Qt::AlignBottom);
            else
                m_layout->addWidget(widget, row, 0, 1, -1, Qt::AlignBottom);
            m_layout->setRowMinimumHeight(row, h + editorGap);
        }
        ++row;
    }
    // A stretch row after the last editor takes all leftover space.
    m_layout->setRowStretch(row, 100);
    // The 6 extra pixels are the layout's top and bottom contents margins, 2 + 4.
    setFixedHeight(height + 6);
    setUpdatesEnabled(true);
    m_layout->update();
    updateGeometry();
}

// The editor with the parameter's own button under it, both as wide as the
// panel: beside each other in a panel of the default width, neither the
// editor's name nor the button's text would read whole. The press runs the
// parameter's change callback with the value as it stands.
QLayout *ParametersView::withButtonBelow(Parameter *parameter, QWidget *editor)
{
    auto *button = new ButtonWidget(parameter->buttonText, this);
    button->setFixedHeight(parameterButtonHeight);
    button->setMinimumWidth(0);
    button->setMaximumWidth(QWIDGETSIZE_MAX);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setToolTip(parameter->buttonText);
    // The lambda checks the guarded pointer, and using the parameter as context object drops the
    // connection when it is destroyed.
    const QPointer<Parameter> guarded(parameter);
    connect(button, &ButtonWidget::clicked, parameter, [guarded] {
        if (guarded)
            guarded->notifyValueChange();
    });
    auto *box = new QVBoxLayout;
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(editorGap);
    box->addWidget(editor);
    box->addWidget(button);
    return box;
}

int ParametersView::addGroupHeader(Parameter *parameter, int row)
{
    auto *caption = new ButtonWidget(parameter->groupCaption, this);
    caption->setFixedHeight(22);
    caption->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    caption->setMaximumWidth(350);
    caption->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    auto *fold = new ButtonWidget(QString(), this, resourceImage(QStringLiteral(":/img/collapse.png")),
                                  resourceImage(QStringLiteral(":/img/expand.png")));
    // The fold's state is set before its toggled signal is connected below, so showing a collapsed
    // group does not fold it again.
    fold->setCheckable(true);
    if (parameter->collapsed)
        fold->push();
    else
        fold->unpush();
    fold->setFixedSize(22, 22);

    // Both buttons carry the parameter, so collapseToggle finds it from whichever one sent the
    // signal.
    new CollapseUserdata(parameter, caption);
    new CollapseUserdata(parameter, fold);
    connect(fold, &ButtonWidget::toggled, this, &ParametersView::collapseToggle);
    connect(caption, &ButtonWidget::clicked, this, &ParametersView::collapseToggle);

    auto *box = new QHBoxLayout;
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    box->addWidget(fold, 0, Qt::AlignBottom);
    box->addWidget(caption);
    m_layout->setRowMinimumHeight(row, headerGap);
    m_layout->addLayout(box, row + 1, 0, 1, -1);
    // The caption is fixed at 22 px, so a header adds 22 + headerGap = 38 px to the view's height.
    return caption->height();
}

IParameterWidget *ParametersView::createEditor(Parameter *parameter)
{
    switch (parameter->type()) {
    case Parameter::TYPE_DOUBLE:
        return new Slider(this, parameter, QString(), QString());
    case Parameter::TYPE_INT: {
        auto *slider = new Slider(this, parameter, QString(), QString());
        slider->setIntegerMode(true);
        return slider;
    }
    case Parameter::TYPE_BOOL: {
        auto *flag = new FlagWidget(this, parameter);
        flag->setFixedHeight(24);
        return flag;
    }
    case Parameter::TYPE_FILE:
        return new FileSelectWidget(this, parameter,
                                    tr("Images files (*.jpg *.jpeg *.bmp *.png *.tif *.tiff *.gif)"));
    case Parameter::TYPE_CUSTOM:
        return parameter->createWidget(this);
    case Parameter::TYPE_SELECTOR:
        return new SelectorWidget(this, parameter);
    case Parameter::TYPE_COLOR:
        return new ColorEditorWidget(this, parameter);
    case Parameter::TYPE_BUTTON: {
        auto *button = new ButtonWidget(parameter->name(), this);
        button->setFixedHeight(24);
        button->setMaximumWidth(300);
        // A press is a notification without a value change.
        const QPointer<Parameter> guarded(parameter);
        connect(button, &ButtonWidget::clicked, parameter, [guarded] {
            if (guarded)
                guarded->notifyValueChange();
        });
        return button;
    }
    case Parameter::TYPE_TEXT:
        return new TextEditWidget(this, parameter);
    default:
        qCritical() << "Critical error. Not supported parameter:" << parameter->type();
        return nullptr;
    }
}

void ParametersView::clear()
{
    // Editors are not deleted here; their widgets are hidden and scheduled for deletion by
    // emptyLayout.
    m_editors.clear();
    m_parameters.clear();
    for (const QMetaObject::Connection &watch : qAsConst(m_changeWatches))
        disconnect(watch);
    m_changeWatches.clear();
    emptyLayout(m_layout);
    for (int row = 0; row < clearedRows; ++row) {
        m_layout->setRowStretch(row, 0);
        m_layout->setRowMinimumHeight(row, 0);
    }
}

void ParametersView::emptyLayout(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            // Hidden at once: until the event loop deletes it, it would still
            // be painted over the new editors.
            widget->hide();
            // deleteLater rather than delete: collapseToggle rebuilds from inside a header
            // button's own signal, so that button must outlive the call.
            widget->deleteLater();
        } else if (QLayout *nested = item->layout()) {
            emptyLayout(nested);
        }
        // For a nested layout the item is the layout itself, so this frees it after its contents
        // were taken.
        delete item;
    }
}

void ParametersView::collapseToggle()
{
    QObject *button = sender();
    // Only the direct child attached by addGroupHeader is searched; a button without one, or a
    // parameter already deleted, changes nothing.
    auto *data = button ? button->findChild<CollapseUserdata *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
    if (!data || !data->parameter)
        return;
    data->parameter->collapsed = !data->parameter->collapsed;
    // Rebuilds from the live parameters, recreating headers and editors with the new fold state.
    setParameters(parameters());
}
