#pragma once

#include <QMainWindow>
#include <QString>

namespace Ui {
class AboutWindow;
}

// The about box: product name, version and build, and the credits of the
// libraries and the fonts this build of the editor uses. The main window
// makes one on first use and keeps it; closing it only hides it.
class AboutWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit AboutWindow(QWidget *parent);
    ~AboutWindow() override;

    // The credits text with its placeholders filled: the Qt version built
    // with and the libvlc version text (may be empty); the versions of
    // libraries this build does not use become empty text.
    static QString fillCredits(QString text, const QString &vlcVersion);

private slots:
    void on_pushButton_2_clicked();

private:
    Ui::AboutWindow *ui;
};
