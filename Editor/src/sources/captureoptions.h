#pragma once

#include "sources/capturedeviceinfo.h"

#include <QPoint>
#include <QSize>
#include <QString>
#include <QStringList>

// What the capture settings dialog lets the user choose.
struct CaptureChoice
{
    bool autodetect = true;
    QSize size;
    // Frames per second; 0 is "Auto".
    double frameRate = 0.0;
    // Added to a screen's place on the desktop.
    QPoint offset;
    // The data of the input and tuner items: "-1" and "0" are the defaults.
    QString input = QStringLiteral("-1");
    QString tuner = QStringLiteral("0");
    // Typed by the user; one option however many words it holds.
    QString custom;
};

// The media location and the libvlc media options of a capture: the form
// for DirectShow and Windows screens, and the Linux form (Video4Linux and
// the X11 screen) that this build plays.
namespace CaptureOptions {

// "dshow://&&&" + the device's name, "screen://&&&" + the screen's name.
QString windowsMrl(const CaptureDeviceInfo &device);
QStringList windowsOptions(const CaptureDeviceInfo &device, const CaptureChoice &choice);

// "v4l2://&&&" + the device's node, "screen://&&&" + the screen's name.
// Everything from "&&&" on only keeps the keys of devices apart.
QString linuxMrl(const CaptureDeviceInfo &device);
QStringList linuxOptions(const CaptureDeviceInfo &device, const CaptureChoice &choice);

// A rate in the shortest form of up to 6 significant digits ("25", "29.97").
QString rateText(double rate);

} // namespace CaptureOptions
