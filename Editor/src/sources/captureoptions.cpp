/*
 * Turns a capture entry and the user's choice into a libvlc media location and option list. There
 * is a Windows form (DirectShow and screens) and a Linux form (Video4Linux and screens). Each
 * platform's entry point picks the screen builder or the device builder by the entry's kind. It
 * then appends the options common to every capture, including the user's custom text, and logs the
 * result before returning it. Rates are written through rateText, so the DirectShow and
 * Video4Linux rates share one form.
 */
#include "sources/captureoptions.h"

#include <QDebug>

#include <cmath>

namespace CaptureOptions {

namespace {

QStringList commonOptions(const CaptureChoice &choice)
{
    // Low caching, late-frame dropping and no audio apply to every capture. The custom text, when
    // present, is appended as one single option after them.
    QStringList options{QStringLiteral(":live-caching=80"), QStringLiteral(":drop-late-frames"),
                        QStringLiteral(":no-audio"), QStringLiteral(":input-timeshift-granularity=0")};
    if (!choice.custom.isEmpty())
        options << choice.custom;
    return options;
}

// A screen is grabbed at whole frames per second, 24 when none is chosen.
int screenRate(double rate)
{
    const double rounded = std::round(rate);
    // A rate that rounds below 1, including 0 ("Auto"), or that is not finite becomes 24. Larger
    // rates are capped at 1000. For example, 29.97 rounds to 30, and 0.4 rounds to 0 and gives 24.
    return rounded < 1.0 || !std::isfinite(rounded) ? 24 : int(qMin(rounded, 1000.0));
}

QStringList screenOptions(const CaptureDeviceInfo &screen, const CaptureChoice &choice, bool withIndex)
{
    QStringList options{QStringLiteral(":screen-fps=%1").arg(screenRate(choice.frameRate)),
                        QStringLiteral(":screen-width=%1").arg(choice.size.width()),
                        QStringLiteral(":screen-height=%1").arg(choice.size.height())};
    // Only the Windows form names the screen by index.
    if (withIndex)
        options << QStringLiteral(":screen-index=") + screen.id;
    // The offset is added to the screen's place on the desktop in 64 bits, so the sum cannot
    // overflow. For example, a screen at left 1920 with an offset x of 100 is grabbed from 2020.
    options << QStringLiteral(":screen-top=%1").arg(qint64(choice.offset.y()) + screen.top)
            << QStringLiteral(":screen-left=%1").arg(qint64(choice.offset.x()) + screen.left);
    return options;
}

QStringList dshowOptions(const CaptureDeviceInfo &device, const CaptureChoice &choice)
{
    QStringList options{QStringLiteral(":dshow-vdev=") + device.name, QStringLiteral(":dshow-adev=none")};
    // With autodetect, the chroma is left empty and the rate set to 0, so DirectShow picks them.
    // Otherwise the capture asks for RV24 at the chosen size and rate.
    if (choice.autodetect) {
        options << QStringLiteral(":dshow-chroma=") << QStringLiteral(":dshow-fps=0");
    } else {
        options << QStringLiteral(":dshow-chroma=RV24")
                << QStringLiteral(":dshow-size=%1x%2").arg(choice.size.width()).arg(choice.size.height())
                << QStringLiteral(":dshow-fps=") + rateText(choice.frameRate);
    }
    options << QStringLiteral(":dshow-aspect-ratio=4\\:3") << QStringLiteral(":no-dshow-config")
            << QStringLiteral(":no-dshow-tuner") << QStringLiteral(":dshow-tuner-channel=0")
            << QStringLiteral(":dshow-tuner-frequency=0") << QStringLiteral(":dshow-tuner-country=0")
            << QStringLiteral(":dshow-tuner-standard=0") << QStringLiteral(":dshow-tuner-input=") + choice.tuner
            << QStringLiteral(":dshow-video-input=") + choice.input << QStringLiteral(":dshow-video-output=-1")
            << QStringLiteral(":dshow-audio-input=-1") << QStringLiteral(":dshow-audio-output=-1")
            << QStringLiteral(":dshow-amtuner-mode=1") << QStringLiteral(":dshow-audio-channels=0")
            << QStringLiteral(":dshow-audio-samplerate=0") << QStringLiteral(":dshow-audio-bitspersample=0");
    return options;
}

// Video4Linux reads its device from the option, not from the location. An
// input is chosen only when asked: the driver's own stays otherwise.
QStringList v4l2Options(const CaptureDeviceInfo &device, const CaptureChoice &choice)
{
    QStringList options{QStringLiteral(":v4l2-dev=") + device.path};
    if (choice.autodetect) {
        options << QStringLiteral(":v4l2-chroma=") << QStringLiteral(":v4l2-width=0")
                << QStringLiteral(":v4l2-height=0") << QStringLiteral(":v4l2-fps=0");
    } else {
        // The chroma is the first of the device's formats that offers the chosen size. It is empty
        // when none does.
        options << QStringLiteral(":v4l2-chroma=") + QString::fromLatin1(device.formatFor(choice.size))
                << QStringLiteral(":v4l2-width=%1").arg(choice.size.width())
                << QStringLiteral(":v4l2-height=%1").arg(choice.size.height())
                << QStringLiteral(":v4l2-fps=") + rateText(choice.frameRate);
    }
    // The input is passed only when it parses as a non-negative number, so the "-1" default adds
    // no input option.
    bool numbered = false;
    const int input = choice.input.toInt(&numbered);
    if (numbered && input >= 0)
        options << QStringLiteral(":v4l2-input=%1").arg(input);
    return options;
}

QStringList logged(const QStringList &options)
{
    qDebug() << "Create VLC capture with:" << options;
    return options;
}

} // namespace

QString rateText(double rate)
{
    // The 'g' format with precision 6 drops trailing zeros: 25.0 gives "25", and 23.976 stays
    // "23.976".
    return QString::number(rate, 'g', 6);
}

QString windowsMrl(const CaptureDeviceInfo &device)
{
    if (device.kind == CaptureDeviceInfo::Screen)
        return QStringLiteral("screen://&&&") + device.id;
    return QStringLiteral("dshow://&&&") + device.name;
}

QStringList windowsOptions(const CaptureDeviceInfo &device, const CaptureChoice &choice)
{
    // Every kind but Screen, including 0, takes the DirectShow path.
    const QStringList own = device.kind == CaptureDeviceInfo::Screen ? screenOptions(device, choice, true)
                                                                     : dshowOptions(device, choice);
    return logged(own + commonOptions(choice));
}

QString linuxMrl(const CaptureDeviceInfo &device)
{
    if (device.kind == CaptureDeviceInfo::Screen)
        return QStringLiteral("screen://&&&") + device.id;
    return QStringLiteral("v4l2://&&&") + device.path;
}

QStringList linuxOptions(const CaptureDeviceInfo &device, const CaptureChoice &choice)
{
    // Every kind but Screen is built as a Video4Linux device.
    const QStringList own = device.kind == CaptureDeviceInfo::Screen ? screenOptions(device, choice, false)
                                                                     : v4l2Options(device, choice);
    return logged(own + commonOptions(choice));
}

} // namespace CaptureOptions
