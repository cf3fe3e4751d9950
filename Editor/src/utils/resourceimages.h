#pragma once

#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QString>

// The interface's own pictures, read as the format their file name gives.
// Qt's reader otherwise offers every file to every image-format plug-in
// first, which loads them all (and the JPEG, TIFF, WebP and MNG libraries
// behind them) before the window can show.
QImage resourceImage(const QString &path);
QPixmap resourcePixmap(const QString &path);
QIcon resourceIcon(const QString &path);
