#pragma once

#include <QMainWindow>
#include <QString>

namespace Ui {
class AboutWindow;
}

// The about box: product name, version and build, and the credits of the
// libraries, SDKs and the font the editor uses. The main window makes one on
// first use and keeps it; closing it only hides it.
class AboutWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit AboutWindow(QWidget *parent);
    ~AboutWindow() override;

    // The credits text with its placeholders filled: the Qt version built
    // with, the libvlc version text (may be empty) and the texture-sharing
    // SDK's line.
    static QString fillCredits(QString text, const QString &vlcVersion);

private slots:
    void on_pushButton_2_clicked();

private:
    Ui::AboutWindow *ui;
};
