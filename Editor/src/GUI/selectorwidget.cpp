/*
 * Shows a selector parameter as a combo box of the parameter's items, each entry carrying its
 * index as data; unavailable items are disabled and show their reason as a tooltip. The box and
 * the parameter mirror each other: a user's choice is written to the parameter, and the
 * parameter's valueChange moves the box, with each direction muting the echo of the other.
 * Painting replaces the style's text with the caption on the left and the current item on the
 * right, shrinking the font until both fit.
 */
#include "selectorwidget.h"

#include "processors/selectorparameter.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QSignalBlocker>
#include <QStandardItemModel>
#include <QStyleOptionComboBox>
#include <QStylePainter>

namespace {

// The arrow column of the editor's combo boxes and the text's margin.
constexpr int ArrowWidth = 25;
constexpr int Margin = 4;
constexpr int Gap = 8;

} // namespace

SelectorWidget::SelectorWidget(QWidget *parent, Parameter *parameter)
    : QComboBox(parent)
    , m_parameter(parameter)
{
    // Any other parameter type ends the program through qFatal.
    if (parameter->type() != Parameter::TYPE_SELECTOR)
        qFatal("parameter->type() != Parameter::TYPE_SELECTOR");
    clear();
    if (auto *selector = dynamic_cast<SelectorParameter *>(parameter)) {
        for (int i = 0; i < selector->items.size(); ++i)
            addItem(selector->items.at(i), i);
        auto *items = qobject_cast<QStandardItemModel *>(model());
        for (auto it = selector->unavailableItems.cbegin(); it != selector->unavailableItems.cend(); ++it) {
            // A key past the end of the list gives no item and is skipped. A disabled item cannot
            // be chosen in the popup, and its tooltip shows the map's text.
            if (QStandardItem *item = items ? items->item(it.key()) : nullptr) {
                item->setEnabled(false);
                item->setToolTip(it.value());
            }
        }
    }
    // This runs before currentIndexChanged is connected, so the starting index is not written back
    // to the parameter.
    setCurrentIndex(parameter->toInt());
    connect(parameter, &Parameter::valueChange, this, &SelectorWidget::valueChange);
    setEnabled(!parameter->readOnly);
    connect(this, qOverload<int>(&QComboBox::currentIndexChanged), this, &SelectorWidget::currentIndexChanged);
    setFocusPolicy(Qt::NoFocus);
    setFixedHeight(24);
    setMouseTracking(true);
    setToolTip(parameter->name());
    // A name "Speed:" gives the caption "Speed".
    m_caption = parameter->name().trimmed();
    if (m_caption.endsWith(QLatin1Char(':')))
        m_caption.chop(1);
}

void SelectorWidget::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    // The style draws the arrow; the texts are drawn here.
    const QString item = option.currentText;
    // The label is drawn with no text, so the style paints its own part without the item; the item
    // is drawn below in the fitted font.
    option.currentText.clear();
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);

    // A 200 px wide box leaves 200 − 4 − 25 − 4 = 167 px for the texts.
    const QRect area = rect().adjusted(Margin, 0, -ArrowWidth - Margin, 0);
    // Down to 60 % of the font, as far as name and item need: a name such as
    // "Render resolution" beside its item still reads whole in the panel.
    QFont fitted = font();
    const qreal full = QFontInfo(fitted).pointSizeF();
    // From a 10 pt font, the loop tries 10, 9.5, … 6. If nothing fits, it keeps the last size
    // tried, and the texts are elided below.
    for (qreal size = full; size >= full * 0.6; size -= 0.5) {
        fitted.setPointSizeF(size);
        const QFontMetrics metrics(fitted);
        if (metrics.horizontalAdvance(m_caption) + Gap + metrics.horizontalAdvance(item) <= area.width())
            break;
    }
    painter.setFont(fitted);
    const QFontMetrics metrics(fitted);
    const int itemWidth = qMin(metrics.horizontalAdvance(item), area.width());
    const bool enabled = option.state & QStyle::State_Enabled;
    painter.drawItemText(area, Qt::AlignRight | Qt::AlignVCenter, option.palette, enabled,
                         metrics.elidedText(item, Qt::ElideRight, area.width()), QPalette::ButtonText);
    const int nameWidth = area.width() - itemWidth - Gap;
    // This is recorded before the early return, so a caption squeezed out entirely still counts as
    // cut short when it has any width.
    m_captionElided = metrics.horizontalAdvance(m_caption) > nameWidth;
    if (nameWidth <= 0)
        return;
    QColor name = option.palette.color(enabled ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText);
    name.setAlpha(170);
    painter.setPen(name);
    painter.drawText(QRect(area.left(), area.top(), nameWidth, area.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     metrics.elidedText(m_caption, Qt::ElideRight, nameWidth));
}

void SelectorWidget::setReadOnly(bool readOnly)
{
    m_readOnly = readOnly;
    setEnabled(!readOnly);
}

bool SelectorWidget::isReadOnly() const
{
    return m_readOnly || (m_parameter && m_parameter->readOnly);
}

void SelectorWidget::currentIndexChanged(int)
{
    if (!m_parameter)
        return;
    // When the parameter's valueChange comes back during setValue, valueChange finds this widget's
    // signals blocked and returns, so the box is not set again from its own write.
    const QSignalBlocker blocker(this);
    m_parameter->setValue(currentIndex());
}

void SelectorWidget::valueChange()
{
    // The guarded pointer is null once the parameter is destroyed.
    if (signalsBlocked() || !m_parameter)
        return;
    setCurrentIndex(m_parameter->toInt());
}
