#pragma once

#include "iparameterwidget.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class Parameter;
class QLabel;
class QPushButton;

// The editor of file parameters: a "Select file" button with the chosen
// file's base name under it.
class FileSelectWidget : public QWidget, public IParameterWidget
{
    Q_OBJECT

public:
    FileSelectWidget(QWidget *parent, Parameter *parameter, const QString &filter);

    QWidget *widget() override { return this; }
    quint32 kind() const override { return KIND_FILE; }
    void setReadOnly(bool readOnly) override;
    bool isReadOnly() const override;

    QPushButton *button() const { return m_button; }
    QLabel *label() const { return m_label; }
    QString path() const { return m_path; }

    // The open-file dialog (parent, title, folder, filter) -> chosen path or
    // empty. Replaceable so that tests can answer it; an empty function
    // restores the standard dialog.
    using OpenFileFunction = std::function<QString(QWidget *, const QString &, const QString &, const QString &)>;
    static void setOpenFileFunction(OpenFileFunction function);

public slots:
    void parameterChanged();
    void onButtonClick();

private:
    void showBaseName(const QString &path);

    QPointer<Parameter> m_parameter;
    QPushButton *m_button = nullptr;
    QLabel *m_label = nullptr;
    bool m_readOnly = false;
    QString m_path;
    QString m_filter;
};
