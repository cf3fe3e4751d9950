#pragma once

#include "GUI/buttonwidget.h"
#include "pixMapDevices/pixeltype.h"

#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QSpinBox>
#include <QWidget>

// One fixture of a DMX holder: a run of pixels from a DMX channel on, each
// pixel taking as many channels as its channel order has letters. Fixtures
// of one holder may overlap.
struct DMXFixture
{
    int key = 0;
    // 0-based: 0 is DMX channel 1.
    int startChannel = 0;
    int pixelCount = 1;
    PixelType pixelType;

    // The fixture's widget in its holder's list and its controls.
    QPointer<QWidget> widget;
    QPointer<ButtonWidget> button;
    QPointer<QSpinBox> offsetBox;
    QPointer<QSpinBox> pixelsBox;
    QPointer<QComboBox> typeBox;
    QPointer<QLabel> totalLabel;

    int channelCount() const { return pixelCount * pixelType.channelCount(); }
    // The last channel it covers, 0-based.
    int lastChannel() const { return startChannel + channelCount() - 1; }
};
