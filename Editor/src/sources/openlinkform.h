#pragma once

#include <QDialog>
#include <QMap>
#include <QStringList>

class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;
class WorkContext;

// "Media source": a media location (a network stream or any other location
// libvlc reads), free media options and the network cache. It keeps the last
// 20 links that were opened, newest first, and the cache in the application
// parameters; they are written back when the dialog goes.
class OpenLinkForm : public QDialog
{
    Q_OBJECT

public:
    OpenLinkForm(WorkContext *context, QWidget *parent);
    ~OpenLinkForm() override;

    QString mrl() const;
    // The link shown is opened: it becomes the newest of the kept links.
    void rememberOpened();
    // ":network-caching=" + the cache, then the typed options as one
    // element when any are typed.
    QStringList vlcParameters() const;

    static constexpr int HistorySize = 20;
    static QString historyKey(int position);
    static const QString CachingKey;

    QComboBox *comboBoxLink = nullptr;
    QComboBox *comboBoxParams = nullptr;
    QSpinBox *spinBoxNetworkCaching = nullptr;
    QPushButton *pushButtonSave = nullptr;
    QPushButton *pushButtonCancel = nullptr;

private:
    void buildWidgets();

    WorkContext *m_context;
    QMap<int, QString> m_history;
    QString m_opened;
};
