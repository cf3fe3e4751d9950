#pragma once

#include <QDialog>
#include <QSize>
#include <QStringList>

class QCheckBox;
class QLabel;
class QPushButton;
class QSpinBox;
class WorkContext;

// The modal "Output settings" dialog: the project's render resolution (the
// target size), chosen from presets headed by the size the current output
// prefers or typed, and whether the output window stays on top.
class OutputSettingsForm : public QDialog
{
    Q_OBJECT

public:
    static const QStringList Presets;

    OutputSettingsForm(WorkContext *context, QWidget *parent = nullptr);

    QSpinBox *widthBox() const { return m_width; }
    QSpinBox *heightBox() const { return m_height; }
    QLabel *resolutionsLabel() const { return m_resolutions; }
    QCheckBox *alwaysOnTopBox() const { return m_alwaysTop; }
    QPushButton *saveButton() const { return m_save; }
    QPushButton *cancelButton() const { return m_cancel; }

public slots:
    void presetSelect(const QString &preset);

private:
    QString presetsText() const;
    // The size offered first: the screen the display output shows on, or
    // the size of any other current output; empty without one.
    static QSize preferredSize(const WorkContext *context);
    void buildForm();

    WorkContext *m_context;
    QSpinBox *m_width = nullptr;
    QSpinBox *m_height = nullptr;
    QLabel *m_resolutions = nullptr;
    QCheckBox *m_alwaysTop = nullptr;
    QPushButton *m_save = nullptr;
    QPushButton *m_cancel = nullptr;
};
