#pragma once

#include "screenarrangerbase.h"

// The screen map of the multi-display output: one widget per screen of the
// application, marked chosen when the selection holds its geometry; a click
// rebuilds the selection from the widgets and arranges again.
class ScreenAvailableArranger : public ScreenArrangerBase
{
    Q_OBJECT

public:
    explicit ScreenAvailableArranger(QWidget *parent = nullptr);

    void rebuildScreens() override;
};
