/*
 * Declares the editor for an image source's picture. It exposes its inner widgets and forwards
 * button clicks as the parameter's own signals.
 */
#pragma once

#include "iparameterwidget.h"

#include <QPointer>
#include <QWidget>

class ImageParameter;
class QLabel;
class QPushButton;

// The editor of an image source's picture: its file name, its thumbnail and
// the buttons that replace or remove it.
class ImageParameterWidget : public QWidget, public IParameterWidget
{
    Q_OBJECT

public:
    ImageParameterWidget(QWidget *parent, ImageParameter *parameter);

    QWidget *widget() override { return this; }
    quint32 kind() const override { return KIND_IMAGE; }
    void setReadOnly(bool readOnly) override;
    bool isReadOnly() const override;

    // m_labelText is the file-name button and m_label the thumbnail.
    QPushButton *nameButton() const { return m_labelText; }
    QLabel *thumbnailLabel() const { return m_label; }
    QPushButton *changeButton() const { return m_change; }
    QPushButton *deleteButton() const { return m_delete; }

public slots:
    void refresh();
    void imageChanged();
    void changeClicked();
    void deleteClicked();

private:
    void buildForm();

    // Becomes null when the ImageParameter is destroyed, and every slot checks it.
    QPointer<ImageParameter> m_parameter;
    QPushButton *m_labelText = nullptr;
    QLabel *m_label = nullptr;
    QWidget *m_buttonRow = nullptr;
    QPushButton *m_change = nullptr;
    QPushButton *m_delete = nullptr;
};
