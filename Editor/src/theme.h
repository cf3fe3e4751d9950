#pragma once

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QPalette>

// The editor's program-wide theme. Everything that paints (canvas, panels,
// tools, parameter editors) reads these values at paint time, because a
// colour scheme change replaces them while the program runs.
extern QColor themeSelected;
extern QColor themeActivePoint;
extern QColor themeHovered;
extern QColor themeControl;
extern QColor themeSelectedTranslucent;
extern QColor themeActivePointTranslucent;
extern QColor themeHoveredTranslucent;
extern QColor themeControlTranslucent;
extern QColor themeMid;
extern QColor themeMidTranslucent;
extern QColor themeText;
extern QColor themeBackground;
extern QColor themeDark;
extern QBrush themeHatchBrush;

// The UI font and the heavier font of push buttons and menu bars.
extern QFont themeFont;
extern QFont themeTitleFont;

// The scheme numbers of the "Color scheme" menu.
enum ColorScheme {
    SchemeOriginal = 0,
    SchemeLowSaturated = 1,
    SchemeDark = 2,
    SchemeBlackWhite = 3
};

// Sets the theme values for one of the four schemes (any other number keeps
// the four scheme colours), announces the change through COLORS and makes the
// theme palette the application palette.
void applyColorScheme(int scheme);

// A new palette built from the current theme values.
QPalette themePalette();
