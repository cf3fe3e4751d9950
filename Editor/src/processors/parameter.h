#pragma once

#include <QDataStream>
#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>

class IParameterWidget;
class RecordWriter;
class QWidget;

// A named, typed, user-adjustable value: corner coordinates, colour controls,
// processor, source and device settings are all parameters. The owner learns
// of changes through its callback, listeners through valueChange().
class Parameter : public QObject
{
    Q_OBJECT

public:
    enum Type {
        TYPE_DOUBLE = 0,
        TYPE_INT = 1,
        TYPE_BOOL = 2,
        TYPE_FILE = 3,
        TYPE_CUSTOM = 4,
        TYPE_SELECTOR = 5,
        TYPE_COLOR = 6,
        TYPE_BUTTON = 7,
        TYPE_TEXT = 8,
    };

    using Callback = std::function<void(const QVariant &)>;

    Parameter(const QString &name, Callback onChange);
    Parameter(const QString &name, int type, bool shown, const QVariant &value, Callback onChange);
    Parameter();
    ~Parameter() override;

    // The saved form; kinds that save more than their value override
    // saveTo(), which writers of whole records call with their own writer.
    void save(QDataStream &stream);
    virtual void saveTo(RecordWriter &out);
    virtual void restore(QDataStream &stream, quint32 version);
    virtual int type() const;
    virtual void setValue(int v);
    virtual void setValue(uint v);
    virtual void setValue(double x);
    virtual void setValue(bool b);
    virtual void setValue(const QVariant &v);
    virtual void setValueQuietly(const QVariant &v);
    virtual void setValue(const QString &s);
    virtual QVariant value() const;
    virtual double toDouble() const;
    virtual int toInt() const;
    virtual uint toUInt() const;
    virtual bool toBool() const;
    virtual QString toString() const;
    virtual QVariant defaultValue() const;
    virtual void setDefaultValue(const QVariant &v);
    virtual void resetToDefault();
    virtual bool isNormalized() const;
    virtual void setNormalized(bool normalized);
    virtual double normalizedValue() const;
    virtual double realValue() const;
    virtual void setNormalizedValue(double x);
    virtual void setMaximum(const QVariant &v);
    virtual QVariant maximum() const;
    virtual void setMinimum(const QVariant &v);
    virtual QVariant minimum() const;
    virtual IParameterWidget *createWidget(QWidget *view);

    // A string literal would otherwise pick the bool overload.
    void setValue(const char *s) { setValue(QString::fromUtf8(s)); }

    const QString &name() const { return m_name; }
    const QString &oscKey() const { return m_oscKey; }

    static QString oscKeyFromName(const QString &name);

    // Calls the callback, then emits valueChange() (nothing while signals are
    // blocked). Public for action parameters, whose press is a notification
    // without a value change, and for tools that edit values quietly first.
    void notifyValueChange();

    // Presentation hints, set by the creator and read by the parameters view.
    bool shown = true;
    bool groupStart = false;
    bool collapsed = false;
    bool readOnly = false;
    QString groupCaption;
    // An extra button beside the editor; its press runs the change callback
    // again with the present value (notifyValueChange).
    bool hasButton = false;
    QString buttonText;

    // Longest text or file path that OSC may set; longer ones are refused.
    static constexpr int MaxOSCTextLength = 1024;
    // A colour set in one message: red, green, blue, alpha.
    static constexpr int MaxColourValues = 4;

public slots:
    // Offers an OSC message, its address relative to the listener's prefix, to
    // this parameter: "key" carries the whole value, "key/component" one
    // component. Returns whether the key is this parameter's; the values are
    // then applied on the parameter's own thread, queued. Runs on the OSC
    // thread and reads only the key, which never changes after construction;
    // the caller keeps the parameter alive for the call (a listener detaches
    // from the port before its owner deletes parameters).
    bool parseOSCCommand(const QString &address, const QVariantList &arguments);
    // Values from outside: each is checked (finite, of a usable kind, clamped
    // to the range, texts bounded, file paths existing) and a refused one is
    // logged and changes nothing. Absent arguments are invalid QVariants.
    void applyOSCValues(const QVariant &first, const QVariant &second, const QVariant &third,
                        const QVariant &fourth);
    void applyOSCValue(const QString &component, const QVariant &v);

signals:
    void valueChange();

protected:
    template<typename Integer>
    void setIntegerValue(Integer v);
    // The linear map between minimum and maximum, in either direction; the
    // range may be reversed.
    double toNormalized(double real) const;
    double fromNormalized(double normalized) const;

    int m_type = TYPE_DOUBLE;
    QVariant m_value = 0.0;
    QVariant m_defaultValue = 0.0;
    QVariant m_maximum = 1.0;
    QVariant m_minimum = 0.0;
    QString m_name;
    QString m_oscKey;
    bool m_normalized = false;
    // Whether a value from OSC held to the range was told in the log: once
    // for each parameter, however often a desk sends beyond it.
    mutable bool m_oscClampTold = false;
    Callback m_onChange;

private:
    void applyOSCWholeValue(const QVariant &v);
    void applyOSCColour(const QVariant (&components)[4]);
    void applyOSCColourComponent(const QString &component, const QVariant &v);
    bool clampedOSCReal(const QVariant &v, double *x) const;
    bool clampedOSCIndex(const QVariant &v, int *index) const;
    bool checkedOSCText(const QVariant &v, QString *text) const;
    void tellOSCClamped(const QVariant &v, const QString &taken) const;
    void refuseOSCValue(const QVariant &v, const char *reason) const;
};
