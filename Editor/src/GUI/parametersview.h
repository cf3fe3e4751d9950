#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

class IParameterWidget;
class Parameter;
class QGridLayout;
class QLayout;

// Marks a group header's buttons with the parameter that opens the group.
// A child of each button, so that it lives and dies with it.
class CollapseUserdata : public QObject
{
    Q_OBJECT

public:
    CollapseUserdata(Parameter *parameter, QObject *button);

    QPointer<Parameter> parameter;
};

// A column of editors, one per shown parameter, chosen by the parameter's
// type, in collapsible groups. Every new list (and every fold or unfold)
// rebuilds all editors. The parameters belong to their owners; the view only
// keeps guarded pointers to them, so a parameter deleted while shown leaves a
// dead editor behind, never a dangling one. A change of a shown value is a
// change of the document (HistoryStack::noteChange).
class ParametersView : public QWidget
{
    Q_OBJECT

public:
    explicit ParametersView(QWidget *parent = nullptr);

    void setParameters(const QList<Parameter *> &parameters);

    const QList<IParameterWidget *> &editors() const { return m_editors; }
    // The shown list, without parameters deleted since it was given.
    QList<Parameter *> parameters() const;

private slots:
    void collapseToggle();

private:
    void clear();
    static void emptyLayout(QLayout *layout);
    IParameterWidget *createEditor(Parameter *parameter);
    int addGroupHeader(Parameter *parameter, int row);
    QLayout *withButtonBelow(Parameter *parameter, QWidget *editor);

    QList<IParameterWidget *> m_editors;
    QList<QPointer<Parameter>> m_parameters;
    QList<QMetaObject::Connection> m_changeWatches;
    QGridLayout *m_layout = nullptr;
};
