#pragma once

#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QVariant>

class Parameter;
class QMLEditorSource;

// A value that a QML sketch declares for the editor: once the item is part
// of the sketch's scene it becomes a parameter of the sketch's source, shown
// in the parameter view, saved with the project and reachable by OSC.
// Several items with one OSC key share one parameter; its changes reach the
// item that created it. The parameter lives as long as any item uses it.
class SourceProperty : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(PropertyValueType valuetype READ valuetype WRITE setValuetype NOTIFY valuetypeChanged)
    Q_PROPERTY(QVariant value READ value WRITE setValue NOTIFY valueChanged)
    Q_PROPERTY(QString name READ name WRITE setname NOTIFY nameChanged)
    Q_PROPERTY(QString oscName READ oscName WRITE setOscName NOTIFY oscNameChanged)
    Q_PROPERTY(QVariant valueMax READ maximumValue WRITE valueMax NOTIFY valueMaxChanged)
    Q_PROPERTY(QVariant valueMin READ minimumValue WRITE valueMin NOTIFY valueMinChanged)
    Q_PROPERTY(bool showInOrbel READ showInOrbel WRITE setShowInOrbel NOTIFY showInOrbelChanged)
    Q_PROPERTY(QVariant valuesList READ valuesList WRITE setValuesList NOTIFY valuesListChanged)

public:
    // A fixed underlying type: a script may set any number, which is then
    // refused as a kind when the item attaches.
    enum PropertyValueType : int { Real = 0, Number = 1, Boolean = 2, String = 3, Button = 4, Color = 5, Selector = 6 };
    Q_ENUM(PropertyValueType)

    explicit SourceProperty(QQuickItem *parent = nullptr);
    ~SourceProperty() override;

    PropertyValueType valuetype() const { return m_valuetype; }
    QVariant value() const { return m_value; }
    QString name() const { return m_name; }
    QString oscName() const { return m_oscName; }
    QVariant maximumValue() const { return m_valueMax; }
    QVariant minimumValue() const { return m_valueMin; }
    bool showInOrbel() const { return m_showInOrbel; }
    QVariant valuesList() const { return m_valuesList; }

    // Null until the item has attached to its source.
    Parameter *parameter() const { return m_parameter; }
    QMLEditorSource *owner() const { return m_owner; }

    // The parameter of the item's present state; null for an unknown kind.
    Parameter *createParameter();
    // The OSC key of a name: lower-case, without blanks and "/".
    static QString keyOfName(const QString &name);

public slots:
    void windowChangedSlot(QQuickWindow *window);
    void setValue(const QVariant &value);
    void setValuetype(PropertyValueType type);
    void setname(const QString &name);
    void valueMin(const QVariant &value);
    void valueMax(const QVariant &value);
    void setShowInOrbel(bool show);
    void setOscName(const QString &name);
    void setValuesList(const QVariant &list);

signals:
    void valueChanged(const QVariant &value);
    void valuetypeChanged();
    void nameChanged(const QString &name);
    void valueMinChanged(const QVariant &value);
    void valueMaxChanged(const QVariant &value);
    void showInOrbelChanged(bool show);
    void oscNameChanged(const QString &name);
    void valuesListChanged(const QVariant &list);

private:
    void attachToSource();
    void valueAction(const QVariant &v);
    void colourAction(const QVariant &v);
    QString key() const;

    QVariant m_value = 0.0;
    PropertyValueType m_valuetype = Real;
    QString m_name = QStringLiteral("noname");
    QVariant m_valueMin = 0.0;
    QVariant m_valueMax = 1.0;
    bool m_showInOrbel = true;
    QString m_oscName;
    QVariant m_valuesList;
    QPointer<QMLEditorSource> m_owner;
    Parameter *m_parameter = nullptr;
    bool m_attached = false;
};
