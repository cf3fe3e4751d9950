/*
 * A QML item that declares one sketch parameter and keeps it in step with the sketch. The first
 * time it gets a window, it finds the owning source through its QML context. It reuses a parameter
 * the source already has under the same key, or creates one of the matching type, and then sets
 * its key and range. Values move both ways: parameter callbacks set the item's value and emit
 * valueChanged, and setValue pushes changes made in QML into the parameter. Colours are held as
 * QColor on the item and as ARGB numbers on the parameter. The destructor hands the parameter back
 * to the owner.
 */
#include "sources/QML/sourceproperty.h"

#include "processors/parameter.h"
#include "processors/selectorparameter.h"
#include "sources/qmleditorsource.h"

#include <QColor>
#include <QDebug>
#include <QJSValue>
#include <QQmlContext>
#include <QQmlEngine>

namespace {

// Sketch parameters take the OSC key the sketch chooses, also after they
// were made; they are matched on the GUI thread only, where keys change.
class SketchParameter : public Parameter
{
public:
    using Parameter::Parameter;
    // These subclasses exist only to write m_oscKey; setKeyOf uses dynamic_cast to tell them
    // apart.
    void setKey(const QString &key) { m_oscKey = key; }
};

class SketchSelector : public SelectorParameter
{
public:
    using SelectorParameter::SelectorParameter;
    void setKey(const QString &key) { m_oscKey = key; }
};

void setKeyOf(Parameter *parameter, const QString &key)
{
    // SketchSelector does not derive from SketchParameter, so both casts are needed; a parameter
    // that is neither keeps its key.
    if (auto *selector = dynamic_cast<SketchSelector *>(parameter))
        selector->setKey(key);
    else if (auto *plain = dynamic_cast<SketchParameter *>(parameter))
        plain->setKey(key);
}

// A value from QML: a JavaScript value becomes the plain value it holds.
QVariant plain(const QVariant &value)
{
    // A JavaScript array, for example, becomes a QVariantList.
    if (value.userType() == qMetaTypeId<QJSValue>())
        return value.value<QJSValue>().toVariant();
    return value;
}

// A colour from a sketch value: a colour, a colour name ("#80ff0000") or an
// ARGB number; invalid when it is none of them.
QColor colourOf(const QVariant &value)
{
    const QVariant v = plain(value);
    switch (v.userType()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        // Numbers are read as 64 bits and cut to a 32-bit QRgb, so 0xFF00FF00 is opaque green; a
        // double loses its fraction.
        return QColor::fromRgba(QRgb(v.toLongLong()));
    default:
        // Any other value goes through QVariant conversion; a string is parsed as a colour name.
        return v.value<QColor>();
    }
}

QVariant argbOf(const QVariant &value)
{
    return QVariant(uint(colourOf(value).rgba()));
}

} // namespace

SourceProperty::SourceProperty(QQuickItem *parent)
    : QQuickItem(parent)
{
    connect(this, &QQuickItem::windowChanged, this, &SourceProperty::windowChangedSlot);
}

SourceProperty::~SourceProperty()
{
    // The item base leaves its window after this part is gone.
    disconnect(this, &QQuickItem::windowChanged, this, &SourceProperty::windowChangedSlot);
    // The parameter is released only after an attachment that found an owner and obtained a
    // parameter.
    if (m_owner && m_parameter)
        m_owner->releaseSketchParameter(m_parameter);
}

QString SourceProperty::keyOfName(const QString &name)
{
    // "Fade Time" becomes "fadetime": lower case, with spaces and slashes removed.
    return name.toLower().remove(QLatin1Char(' ')).remove(QLatin1Char('/'));
}

QString SourceProperty::key() const
{
    // An oscName is formed as a name is: "Bar/Level" answers at barlevel,
    // the one address the help's rule gives for it.
    return keyOfName(m_oscName.isEmpty() ? m_name : m_oscName);
}

void SourceProperty::windowChangedSlot(QQuickWindow *window)
{
    // The flag is set at the start of attachToSource, so an attachment that finds no context or
    // owner is not tried again.
    if (window && !m_attached)
        attachToSource();
}

void SourceProperty::attachToSource()
{
    m_attached = true;
    const QQmlContext *context = qmlContext(this);
    if (!context)
        return;
    auto *owner = qobject_cast<QMLEditorSource *>(
        context->contextProperty(QStringLiteral("ORBELSOURCE_PTR")).value<QObject *>());
    if (!owner)
        return;
    m_owner = owner;

    const QString oscKey = key();
    // An existing parameter under the same key is acquired rather than created, so several items
    // with one key drive a single parameter.
    Parameter *parameter = owner->sketchParameter(oscKey);
    if (parameter) {
        owner->acquireSketchParameter(parameter);
    } else {
        parameter = createParameter();
        // An unknown type gives no parameter, and the item stays without one.
        if (!parameter)
            return;
        owner->addSketchParameter(parameter);
    }
    m_parameter = parameter;
    parameter->notifyValueChange();
    setKeyOf(parameter, oscKey);
    // The range and the key are set after the parameter is registered and notified.
    parameter->setMaximum(m_valueMax);
    parameter->setMinimum(m_valueMin);
}

Parameter *SourceProperty::createParameter()
{
    // The actions reach the creating item only while it exists.
    const QPointer<SourceProperty> self(this);
    // The callbacks hold a QPointer, so once the item is gone they do nothing.
    const Parameter::Callback valueAction = [self](const QVariant &v) {
        if (self)
            self->valueAction(v);
    };
    // Double is the default and covers Real.
    int kind = Parameter::TYPE_DOUBLE;
    switch (m_valuetype) {
    case Real:
        break;
    case Number:
        kind = Parameter::TYPE_INT;
        break;
    case Boolean:
        kind = Parameter::TYPE_BOOL;
        break;
    case String:
        kind = Parameter::TYPE_TEXT;
        break;
    case Button:
        kind = Parameter::TYPE_BUTTON;
        break;
    case Color:
        // The colour has its own callback, and its initial value is given as an ARGB number.
        return new SketchParameter(m_name, Parameter::TYPE_COLOR, m_showInOrbel, argbOf(m_value),
                                   [self](const QVariant &v) {
                                       if (self)
                                           self->colourAction(v);
                                   });
    case Selector:
        // The initial value is taken as the selected index, and valuesList supplies the items.
        return new SketchSelector(m_name, m_showInOrbel, plain(m_value).toInt(), plain(m_valuesList).toStringList(),
                                  valueAction);
    default:
        qWarning() << "Unknow sourceproperty type:" << int(m_valuetype);
        return nullptr;
    }
    return new SketchParameter(m_name, kind, m_showInOrbel, plain(m_value), valueAction);
}

void SourceProperty::valueAction(const QVariant &v)
{
    // A Button emits even when the value is unchanged.
    if (v != m_value) {
        m_value = v;
        emit valueChanged(v);
    } else if (m_valuetype == Button) {
        // A press changes nothing but is news to the sketch.
        emit valueChanged(v);
    }
}

void SourceProperty::colourAction(const QVariant &v)
{
    // The parameter reports an ARGB number, which is turned back into the QColor form that m_value
    // holds before comparing.
    const QVariant colour(QColor::fromRgba(QRgb(v.toUInt())));
    if (colour != m_value) {
        m_value = colour;
        emit valueChanged(colour);
    }
}

void SourceProperty::setValue(const QVariant &value)
{
    QVariant next = plain(value);
    if (m_valuetype == Color) {
        const QColor colour = colourOf(next);
        // A value that is not a colour is kept in its plain form.
        if (colour.isValid())
            next = QVariant(colour);
    }
    // An unchanged value stops here, so the parameter is not set again and no signal repeats.
    if (next == m_value)
        return;
    m_value = next;
    if (m_parameter)
        m_parameter->setValue(m_valuetype == Color ? argbOf(next) : next);
    emit valueChanged(next);
}

// This setter, and the name, range and visibility setters below, only store the value and notify;
// createParameter and attachToSource read these values, and an existing parameter is not updated
// from them.
void SourceProperty::setValuetype(PropertyValueType type)
{
    if (type == m_valuetype)
        return;
    m_valuetype = type;
    emit valuetypeChanged();
}

void SourceProperty::setname(const QString &name)
{
    if (name == m_name)
        return;
    m_name = name;
    emit nameChanged(name);
}

void SourceProperty::valueMin(const QVariant &value)
{
    if (value == m_valueMin)
        return;
    m_valueMin = value;
    emit valueMinChanged(value);
}

void SourceProperty::valueMax(const QVariant &value)
{
    if (value == m_valueMax)
        return;
    m_valueMax = value;
    emit valueMaxChanged(value);
}

void SourceProperty::setShowInOrbel(bool show)
{
    if (show == m_showInOrbel)
        return;
    m_showInOrbel = show;
    emit showInOrbelChanged(show);
}

void SourceProperty::setOscName(const QString &name)
{
    if (name == m_oscName)
        return;
    m_oscName = name;
    // The key, unlike the name, is updated on a parameter that already exists.
    if (m_parameter)
        setKeyOf(m_parameter, key());
    emit oscNameChanged(name);
}

void SourceProperty::setValuesList(const QVariant &list)
{
    if (list == m_valuesList)
        return;
    m_valuesList = list;
    // A selector parameter's items follow the new list straight away.
    if (auto *selector = dynamic_cast<SelectorParameter *>(m_parameter))
        selector->items = plain(list).toStringList();
    emit valuesListChanged(list);
}
