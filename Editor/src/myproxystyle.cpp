/*
 * Gives the editor a flat look by proxying Qt's fusion style and painting many controls as plain
 * rectangles in the theme colours. Polishing sets per-widget rules: mouse tracking, no focus
 * inside the main window, title fonts, and non-native file dialogs. The draw overrides fill faces
 * and then hand labels back through proxy(), so the label drawing still passes through this style.
 * Spin-box geometry comes from one helper, used both by subControlRect (hit testing) and by
 * drawSpinBox, so the painted buttons and the clickable areas agree. Metrics and sizes remove
 * frames and margins and give menus, tabs and small icons the editor's heights, smaller inside
 * file dialogs.
 */
#include "myproxystyle.h"

#include "GUI/deferredstyleiconengine.h"
#include "GUI/wheelfocusguard.h"
#include "theme.h"

#include <QApplication>
#include <QFileDialog>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTabBar>
#include <QWindow>

namespace {

// The width of the arrow column that the combo boxes' label leaves free.
constexpr int ComboArrowColumn = 25;


// Compares the exact class name, so unlike inherits() a subclass does not match.
bool isClass(const QObject *object, const char *name)
{
    return object && qstrcmp(object->metaObject()->className(), name) == 0;
}

// True only when the widget's top-level window is exactly a QFileDialog.
bool inFileDialog(const QWidget *widget)
{
    return widget && isClass(widget->window(), "QFileDialog");
}

QPen separatorPen()
{
    // A faint dotted line in the text colour, at alpha 60 of 255.
    QColor color = themeText;
    color.setAlpha(60);
    return QPen(color, 1, Qt::DotLine, Qt::SquareCap, Qt::BevelJoin);
}

const QColor &faceColor(const QStyleOption *option)
{
    // The hovered colour while the mouse is over the control, otherwise the plain control colour.
    return (option->state & QStyle::State_MouseOver) ? themeHovered : themeControl;
}

void fillFace(QPainter *painter, const QStyleOption *option)
{
    // Disabled controls use the palette's disabled Button brush instead of the theme colours.
    if (option->state & QStyle::State_Enabled)
        painter->fillRect(option->rect, faceColor(option));
    else
        painter->fillRect(option->rect, option->palette.brush(QPalette::Disabled, QPalette::Button));
}

} // namespace

// The base style is set after construction to a new fusion style. The global themeTitleFont gets
// its letter spacing here, before any widget is polished with it.
MyProxyStyle::MyProxyStyle()
    : QProxyStyle(static_cast<QStyle *>(nullptr))
{
    setBaseStyle(QStyleFactory::create(QStringLiteral("fusion")));
    themeTitleFont.setLetterSpacing(QFont::AbsoluteSpacing, 1.0);
    QApplication::setPalette(themePalette());
}

MyProxyStyle::~MyProxyStyle() = default;

void MyProxyStyle::polish(QWidget *widget)
{
    QProxyStyle::polish(widget);
    // Mouse moves are delivered even with no button pressed.
    widget->setAttribute(Qt::WA_MouseTracking);
    // Keys of the main window drive the canvas and the tools, so none of its
    // widgets may keep the focus; dialogs keep theirs.
    if (widget->window()->inherits("MainWindow"))
        widget->setFocusPolicy(Qt::NoFocus);
    WheelFocusGuard::install(widget);
    // A menu bar given a font of its own keeps it: a widget is polished
    // again when a window of a new kind first opens (the 3D import wizard),
    // and the bar would turn bold from then on.
    const bool ownMenuFont = isClass(widget, "QMenuBar") && widget->testAttribute(Qt::WA_SetFont);
    // Only exact QPushButton and QMenuBar classes match, per isClass, so subclasses keep their own
    // fonts.
    if (isClass(widget, "QPushButton") || (isClass(widget, "QMenuBar") && !ownMenuFont))
        widget->setFont(themeTitleFont);
    // Non-native, so the dialog is drawn by this style and the file-dialog sizes in pixelMetric
    // and sizeFromContents apply.
    if (isClass(widget, "QFileDialog"))
        static_cast<QFileDialog *>(widget)->setOption(QFileDialog::DontUseNativeDialog);
}

void MyProxyStyle::polish(QPalette &palette)
{
    // Any palette offered to the style is replaced by the theme palette.
    palette = themePalette();
}

void MyProxyStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option,
                                 QPainter *painter, const QWidget *widget) const
{
    switch (element) {
    case PE_FrameTabWidget:
    case PE_FrameTabBarBase:
        painter->save();
        // Inset by one pixel on each side.
        painter->fillRect(option->rect.adjusted(1, 1, -1, -1), themeSelected);
        painter->restore();
        return;
    case PE_PanelButtonCommand:
        if (option->state & State_Enabled) {
            painter->fillRect(option->rect, faceColor(option));
        } else {
            painter->fillRect(option->rect, option->palette.brush(QPalette::Disabled, QPalette::Button));
            // The base style then draws over the disabled fill.
            QProxyStyle::drawPrimitive(element, option, painter, widget);
        }
        return;
    case PE_PanelMenu:
        painter->fillRect(option->rect, themeControl);
        return;
    case PE_PanelMenuBar:
    // Nothing is painted, so the parent's background shows through.
    case PE_Widget:
        return;
    case PE_PanelLineEdit:
        painter->fillRect(option->rect, themeControl);
        if (!(option->state & State_Enabled)) {
            painter->fillRect(option->rect, option->palette.brush(QPalette::Disabled, QPalette::Button));
        } else if ((option->state & State_MouseOver) && !(option->state & State_HasFocus)) {
            painter->save();
            painter->setPen(QPen(themeHovered, 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
            painter->setBrush(Qt::NoBrush);
            painter->drawRect(option->rect.adjusted(1, 1, -1, -1));
            painter->restore();
        }
        return;
    default:
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
}

void MyProxyStyle::drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                               const QWidget *widget) const
{
    switch (element) {
    case CE_PushButton: {
        const auto *button = qstyleoption_cast<const QStyleOptionButton *>(option);
        // With no usable button option, nothing is drawn at all, not even by the base style.
        if (!button || button->version < 1)
            return;
        // A pressed or checked enabled button shows the selected colour.
        if ((option->state & State_Enabled) && (option->state & (State_Sunken | State_On)))
            painter->fillRect(option->rect, themeSelected);
        else
            fillFace(painter, option);
        QStyleOptionButton label = *button;
        // The label area comes from the base style's contents rectangle and is drawn through
        // proxy(), so label overrides still apply.
        label.rect = QProxyStyle::subElementRect(SE_PushButtonContents, button, widget);
        proxy()->drawControl(CE_PushButtonLabel, &label, painter, widget);
        return;
    }
    case CE_TabBarTab: {
        const auto *tab = qstyleoption_cast<const QStyleOptionTab *>(option);
        // Older tab options fall through to the base style's drawing.
        if (!tab || tab->version < 3)
            break;
        // Example for a tab at (0,0)-(99,45): selected fills (2,0)-(99,45); unselected fills
        // (2,4)-(99,43); the strip along the bottom covers (0,44)-(159,45), running 60 pixels past
        // the tab's right edge.
        const QRect r = tab->rect;
        if (tab->state & State_Selected)
            painter->fillRect(QRect(QPoint(r.left() + 2, r.top()), r.bottomRight()), themeSelected);
        else
            painter->fillRect(QRect(QPoint(r.left() + 2, r.top() + 4), QPoint(r.right(), r.bottom() - 2)),
                              faceColor(tab));
        painter->fillRect(QRect(QPoint(r.left(), r.bottom() - 1), QPoint(r.right() + 60, r.bottom())),
                          themeSelected);
        proxy()->drawControl(CE_TabBarTabLabel, tab, painter, widget);
        return;
    }
    case CE_MenuBarItem: {
        painter->fillRect(option->rect, (option->state & State_Selected) ? themeHovered : themeControl);
        const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option);
        if (item && item->version >= 1) {
            QStyleOptionMenuItem copy = *item;
            // Drawn with the theme palette. A ButtonText the item's palette set explicitly is left
            // alone; otherwise it becomes WindowText, or themeMid when disabled.
            copy.palette = themePalette();
            if (!(item->palette.resolve() & (1u << QPalette::ButtonText))) {
                copy.palette.setColor(QPalette::ButtonText, (item->state & State_Enabled)
                                                                ? copy.palette.color(QPalette::WindowText)
                                                                : themeMid);
            }
            // QCommonStyle is called directly, skipping the fusion base's own menu-bar item
            // drawing.
            QCommonStyle::drawControl(CE_MenuBarItem, &copy, painter, widget);
        }
        return;
    }
    case CE_MenuBarEmptyArea:
        painter->fillRect(option->rect, themeControl);
        return;
    case CE_ComboBoxLabel: {
        const auto *combo = qstyleoption_cast<const QStyleOptionComboBox *>(option);
        // Older combo options fall back to the base style.
        if (!combo || combo->version < 1)
            break;
        drawComboBoxLabel(option, painter, widget);
        return;
    }
    default:
        break;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

void MyProxyStyle::drawComboBoxLabel(const QStyleOption *option, QPainter *painter,
                                     const QWidget *widget) const
{
    // Only called from drawControl after the option was checked to be a combo box.
    const auto *combo = qstyleoption_cast<const QStyleOptionComboBox *>(option);
    const QRect r = combo->rect;
    const bool enabled = combo->state & State_Enabled;
    painter->save();

    QRect textArea = r;
    if (!combo->currentIcon.isNull()) {
        painter->setClipRect(r);
        const QWindow *window = widget ? widget->window()->windowHandle() : nullptr;
        const qreal ratio = window ? window->devicePixelRatio() : 1.0;
        // Rendered at the window's device pixel ratio, then tagged with it, so the icon stays
        // sharp on high-density screens.
        QPixmap pixmap = combo->currentIcon.pixmap(combo->iconSize * ratio,
                                                   enabled ? QIcon::Normal : QIcon::Disabled, QIcon::Off);
        pixmap.setDevicePixelRatio(ratio);
        const QRect iconRect = alignedRect(combo->direction, Qt::AlignLeft | Qt::AlignVCenter,
                                           QSize(combo->iconSize.width(), r.height()), r);
        proxy()->drawItemPixmap(painter, iconRect, Qt::AlignCenter, pixmap);
        // The text starts four pixels past the icon, on the side given by the layout direction.
        const int shift = combo->iconSize.width() + 4;
        textArea.translate(combo->direction == Qt::RightToLeft ? -shift : shift, 0);
    }
    // Editable combos skip the text, since their line edit shows it.
    if (!combo->currentText.isEmpty() && !combo->editable) {
        const QRect textRect(QPoint(textArea.left() + 1, textArea.top()),
                             QPoint(textArea.right() - ComboArrowColumn, textArea.bottom()));
        proxy()->drawItemText(painter, visualRect(combo->direction, r, textRect),
                              visualAlignment(combo->direction, Qt::AlignLeft | Qt::AlignVCenter),
                              combo->palette, enabled, combo->currentText, QPalette::ButtonText);
    }
    painter->setClipping(false);

    // Example: a combo at (0,0)-(119,23), left to right, gives x0 = 95, x = 107 and y = 11. The
    // arrow rows at y 10 to 13 are 7, 5 and 3 pixels wide, then a single point. The separator is
    // drawn at x = 95.
    const int x0 = combo->direction == Qt::RightToLeft ? r.left() : r.right() - 24;
    const int x = x0 + 12;
    const int y = (r.top() + r.bottom()) / 2;
    painter->setPen(combo->palette.color(QPalette::ButtonText));
    painter->drawLine(x - 3, y - 1, x + 3, y - 1);
    painter->drawLine(x - 2, y, x + 2, y);
    painter->drawLine(x - 1, y + 1, x + 1, y + 1);
    painter->drawPoint(x, y + 2);

    painter->setPen(separatorPen());
    painter->drawLine(r.right() - 24, r.top() + 1, r.right() - 24, r.bottom() - 1);
    painter->restore();
}

void MyProxyStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex *option,
                                      QPainter *painter, const QWidget *widget) const
{
    switch (control) {
    case CC_ComboBox:
        // Only the face is filled; the label and arrow come from CE_ComboBoxLabel.
        fillFace(painter, option);
        return;
    case CC_SpinBox:
        drawSpinBox(option, painter, widget);
        return;
    default:
        QProxyStyle::drawComplexControl(control, option, painter, widget);
    }
}

void MyProxyStyle::drawSpinBox(const QStyleOptionComplex *option, QPainter *painter,
                               const QWidget *widget) const
{
    const auto *spin = qstyleoption_cast<const QStyleOptionSpinBox *>(option);
    // With no usable spin-box option, nothing is drawn.
    if (!spin || spin->version < 1)
        return;

    QColor arrow = spin->palette.color(QPalette::WindowText);
    arrow.setAlpha(220);
    const bool hot = (spin->state & State_MouseOver) && (spin->state & State_Enabled);
    const bool pressed = spin->state & State_Sunken;
    const bool upEnabled = spin->stepEnabled & QAbstractSpinBox::StepUpEnabled;
    const bool downEnabled = spin->stepEnabled & QAbstractSpinBox::StepDownEnabled;

    QStyleOptionSpinBox copy = *spin;
    // These rectangles come from this style's own subControlRect, matching the hit areas.
    const QRect up = subControlRect(CC_SpinBox, &copy, SC_SpinBoxUp, widget);
    const QRect down = subControlRect(CC_SpinBox, &copy, SC_SpinBoxDown, widget);

    painter->save();
    if (spin->frame) {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(spin->palette.base());
        painter->fillRect(spin->rect, themeControl);
        const auto fillButton = [&](const QRect &rect) {
            if (pressed)
                painter->fillRect(rect, themeSelected);
            else if (hot)
                painter->fillRect(rect, themeHovered);
        };
        // Only the enabled button under the active sub-control is highlighted: selected colour
        // while pressed, hovered colour while hovered.
        if (upEnabled && spin->activeSubControls == SC_SpinBoxUp)
            fillButton(up);
        else if (downEnabled && spin->activeSubControls == SC_SpinBoxDown)
            fillButton(down);
        painter->restore();
    }

    painter->setPen(separatorPen());
    // The separator sits on the buttons' inner edge, mirrored for right-to-left layouts.
    const int separatorX = spin->direction == Qt::RightToLeft ? up.right() : up.left();
    painter->drawLine(separatorX, up.top() - 1, separatorX, down.bottom() + 1);

    const auto center = [](const QRect &rect) {
        return QPoint((rect.left() + rect.right()) / 2, (rect.top() + rect.bottom()) / 2);
    };
    const QPoint cu = center(up);
    // The up button shows a plus and the down button a minus, each seven pixels across. A disabled
    // step is drawn in themeMid.
    painter->setPen(upEnabled ? arrow : themeMid);
    painter->drawLine(cu.x() - 3, cu.y(), cu.x() + 3, cu.y());
    painter->drawLine(cu.x(), cu.y() - 3, cu.x(), cu.y() + 3);
    const QPoint cd = center(down);
    painter->setPen(downEnabled ? arrow : themeMid);
    painter->drawLine(cd.x() - 3, cd.y(), cd.x() + 3, cd.y());
    painter->restore();
}

QRect MyProxyStyle::subControlRect(ComplexControl control, const QStyleOptionComplex *option,
                                   SubControl subControl, const QWidget *widget) const
{
    // Only spin boxes get custom geometry; all other complex controls keep the base style's.
    if (control != CC_SpinBox)
        return QProxyStyle::subControlRect(control, option, subControl, widget);
    return spinBoxSubControlRect(option, subControl, widget);
}

QRect MyProxyStyle::spinBoxSubControlRect(const QStyleOptionComplex *option, SubControl subControl,
                                          const QWidget *widget) const
{
    const auto *spin = qstyleoption_cast<const QStyleOptionSpinBox *>(option);
    // An empty rectangle when the option is not a spin box.
    if (!spin || spin->version < 1)
        return QRect();

    const QRect r = spin->rect;
    const int height = r.bottom() - r.top() + 1;
    const int half = height / 2;
    // Goes through this style's pixelMetric, which returns 0 for PM_SpinBoxFrameWidth, so fw is 0
    // here.
    const int fw = spin->frame ? pixelMetric(PM_SpinBoxFrameWidth, spin, widget) : 0;
    // Example with r (0,0)-(79,23): height 24, half 12, x 80, button width max(16, 16) = 16, bx
    // 66. Up is (66,0)-(81,11), down is (66,12)-(81,23) and the edit field is (0,0)-(65,23).
    const int x = r.right() - r.left() - fw + 1;
    const int buttonWidth = qMax(16, half + 4);
    const int bx = x - buttonWidth + 2;
    // With NoButtons, the up and down rectangles stay empty and the edit field reaches x - 1.
    const bool noButtons = spin->buttonSymbols == QAbstractSpinBox::NoButtons;

    QRect result;
    switch (subControl) {
    case SC_SpinBoxUp:
        if (!noButtons)
            result = QRect(QPoint(bx, fw), QPoint(x + 1, half - 1));
        break;
    case SC_SpinBoxDown:
        if (!noButtons)
            result = QRect(QPoint(bx, half), QPoint(x + 1, r.bottom() - fw));
        break;
    case SC_SpinBoxFrame:
        result = r;
        break;
    case SC_SpinBoxEditField:
        result = QRect(QPoint(fw, fw),
                       QPoint(noButtons ? x - 1 : bx - qMax(fw - 1, 0) - 1, height - fw - 1));
        break;
    default:
        break;
    }
    // Mirrors the result for right-to-left layouts.
    return visualRect(spin->direction, r, result);
}

int MyProxyStyle::pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const
{
    switch (metric) {
    // Zero frame widths and menu margins give the flat, borderless look.
    case PM_DefaultFrameWidth:
    case PM_SpinBoxFrameWidth:
    case PM_MenuHMargin:
    case PM_MenuVMargin:
    case PM_MenuPanelWidth:
    case PM_MenuBarPanelWidth:
    case PM_MenuBarVMargin:
    case PM_MenuBarHMargin:
    case PM_ToolBarFrameWidth:
        return 0;
    case PM_MenuBarItemSpacing:
        return 6;
    case PM_SmallIconSize:
        // Small icons are 46 pixels, or 24 inside file dialogs.
        return inFileDialog(widget) ? 24 : 46;
    default:
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

QSize MyProxyStyle::sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                                     const QWidget *widget) const
{
    // Starts from the base style's size and adjusts only the cases below.
    QSize result = QProxyStyle::sizeFromContents(type, option, size, widget);
    switch (type) {
    case CT_MenuItem:
        if (!widget)
            break;
        // Menus named AddCustomSlice get 46-pixel items. Menus named SliceSelector keep the base
        // height. All other menus get 32, or 24 inside a file dialog.
        if (widget->objectName() == QLatin1String("AddCustomSlice"))
            result.setHeight(46);
        else if (widget->objectName() != QLatin1String("SliceSelector"))
            result.setHeight(inFileDialog(widget) ? 24 : 32);
        break;
    case CT_MenuBarItem:
        result.setHeight(32);
        break;
    case CT_ComboBox:
        // The label is drawn left of an arrow column of 25 pixels
        // (drawComboBoxLabel), wider than the base style's: the item needs
        // that much room beside it.
        result.setWidth(qMax(result.width(), size.width() + ComboArrowColumn + 8));
        break;
    case CT_TabBarTab:
        if (const auto *bar = qobject_cast<const QTabBar *>(widget)) {
            // Each tab takes an equal share of the bar's width by integer division, 46 pixels
            // high. Example: a 300-pixel bar with four tabs gives 75 x 46. An empty bar keeps the
            // base size.
            if (bar->count() > 0)
                result = QSize(bar->width() / bar->count(), 46);
        }
        break;
    default:
        break;
    }
    return result;
}

int MyProxyStyle::styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                            QStyleHintReturn *returnData) const
{
    // Passes every hint through unchanged.
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

QIcon MyProxyStyle::standardIcon(StandardPixmap standardIcon, const QStyleOption *option,
                                 const QWidget *widget) const
{
    // Every menu bar makes an extension button with this icon; it shows only
    // when the menus do not fit.
    if (standardIcon == SP_ToolBarHorizontalExtensionButton || standardIcon == SP_ToolBarVerticalExtensionButton) {
        // The direction comes from the option, then the widget, then the application.
        const Qt::LayoutDirection direction = option ? option->direction
            : widget ? widget->layoutDirection() : QApplication::layoutDirection();
        // The const_cast is needed because the method is const but the engine takes a non-const
        // style pointer.
        return QIcon(new DeferredStyleIconEngine(const_cast<MyProxyStyle *>(this), standardIcon, direction));
    }
    return QProxyStyle::standardIcon(standardIcon, option, widget);
}
