/*
 * Builds the about box: a fixed light-on-black palette, the credits label with its version
 * placeholders filled, and the product name and version from ProductInfo. The credits come from
 * the text the form already gives the label, so fillCredits changes only the placeholders it lists
 * and leaves the rest as the form wrote it.
 */
#include "aboutwindow.h"
#include "ui_aboutwindow.h"

#include "theme.h"
#include "productinfo.h"

#include <QPalette>

#include <vlc/libvlc.h>

namespace {

QPalette aboutPalette()
{
    const QColor white(255, 255, 255);
    const QColor grey(54, 54, 54);
    const QColor light(202, 202, 202);
    const QColor disabledText(120, 120, 120);
    QPalette palette;
    // All three colour groups get the same roles, so the box looks the same whether its window is
    // active or not; only the disabled group differs, with grey text and a black base.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool disabled = group == QPalette::Disabled;
        const QColor text = disabled ? disabledText : white;
        palette.setColor(group, QPalette::WindowText, text);
        palette.setColor(group, QPalette::Text, text);
        palette.setColor(group, QPalette::ButtonText, text);
        palette.setColor(group, QPalette::Button, grey);
        palette.setColor(group, QPalette::Base, disabled ? Qt::black : grey);
        palette.setColor(group, QPalette::Window, Qt::black);
        palette.setColor(group, QPalette::AlternateBase, light);
    }
    return palette;
}

QString vlcVersionText()
{
    const char *version = libvlc_get_version();
    // With no version string from libvlc the result is empty text, so the VLCLIBVERSION
    // placeholder simply disappears.
    return version ? QString::fromUtf8(version) : QString();
}

} // namespace

AboutWindow::AboutWindow(QWidget *parent)
    : QMainWindow(parent)
    , ui(new Ui::AboutWindow)
{
    ui->setupUi(this);
    setPalette(aboutPalette());

    // The placeholders are replaced in the label's own form text, so any wording around them stays
    // as designed.
    ui->label_5->setText(fillCredits(ui->label_5->text(), vlcVersionText()));

    QFont nameFont = themeTitleFont;
    nameFont.setPixelSize(28);
    ui->labelName->setFont(nameFont);
    ui->labelName->setText(QLatin1String(ProductInfo::Name));
    // The third argument is empty: with Version "3" and Build "7" the label reads "Version 3.7 ".
    ui->versionLabel_2->setText(QStringLiteral("Version %1.%2 %3")
                                    .arg(QLatin1String(ProductInfo::Version), QLatin1String(ProductInfo::Build),
                                         QString()));
}

AboutWindow::~AboutWindow()
{
    delete ui;
}

QString AboutWindow::fillCredits(QString text, const QString &vlcVersion)
{
    const std::pair<const char *, QString> replacements[] = {
        {"QTVERSION", QStringLiteral(QT_VERSION_STR)},
        {"VLCLIBVERSION", vlcVersion},
        {"FFMPEGVERSION2", QString()},
        {"FFMPEGVERSION3", QString()},
        {"COLLADAVERSION", QString()},
    };
    // Each replace is case-sensitive and covers every occurrence of its placeholder; a placeholder
    // absent from the text changes nothing.
    for (const auto &replacement : replacements)
        text.replace(QLatin1String(replacement.first), replacement.second);
    return text;
}

void AboutWindow::on_pushButton_2_clicked()
{
    close();
}
