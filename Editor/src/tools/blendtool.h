#pragma once

#include "primitives/areablendrecord.h"
#include "tools/basetool.h"

#include <memory>

class Area;
class BlendAgent;
class BlendProcessor;
class Parameter;

// The Blend tool: the widths of the edge-blend zones of the current slice,
// typed into its parameters or dragged from the handles at the middle of
// its edges, the blend curve of the selected slices, and a switch that
// draws the adjusting pattern over every slice. An edge that lies on an
// edge of another slice is linked to it: dragging its handle gives both
// the same zone and makes both overlap.
class BlendTool : public BaseTool
{
    Q_OBJECT

public:
    BlendTool();
    ~BlendTool() override;

    void setContext(ToolsController *controller) override;
    IToolAgent *currentAgent() override;
    int flags() const override;
    QString statusHint() const override;
    bool isApplicable(MapPrimitive *primitive) override;
    void activate() override;
    void deactivate() override;
    QList<Parameter *> parameters() override;

    // Shows the current slice's widths in the edge parameters, in target
    // pixels.
    void syncFromSlice();
    void setAdjustingPattern(bool on);
    // An edge parameter was changed by the user: the width goes to the
    // current slice and, with the link option, to the linked neighbour.
    void edgeValueChanged(int edge, double width);

    BlendAgent *agent() const { return m_agent.get(); }
    Parameter *edgeParameter(int edge) const { return m_edges[edge].get(); }
    Parameter *linkParameter() const { return m_link.get(); }
    Parameter *adjustingParameter() const { return m_adjusting.get(); }
    Area *currentSlice() const;

public slots:
    void currentAreaChanged();
    void blendingGammaChangeSlot();
    void blendingCorrectionChangeSlot();
    void blendingCurvatureChangeSlot();

private:
    void disconnectBlendCurves();
    // Gives the value of the sending curve parameter to the same parameter
    // of every selected slice, and to its copy in the slice's blend record.
    void copyBlendCurve(Parameter *Area::*member, float AreaBlendRecord::*cached);
    void markBlendChanged();

    std::unique_ptr<BlendAgent> m_agent;
    std::unique_ptr<Parameter> m_edges[4];
    std::unique_ptr<Parameter> m_link;
    std::unique_ptr<Parameter> m_adjusting;
    bool m_linkOption = false;
    bool m_syncing = false;
};

// The slice's edge-blend processor, entered into its chain when it has none
// (a new one blends nothing); null only when no prototype is registered.
// Only for writing a width: the entry is a change of the document.
BlendProcessor *blendProcessorOf(Area *slice);
// The slice's edge-blend processor, or null while it has none (its widths
// are then all 0). What only shows the widths reads them through this, so
// that opening the tool or showing a restored state changes nothing.
BlendProcessor *existingBlendProcessor(const Area *slice);
// The width of a side as the slice blends it: 0 without a processor.
double blendWidthOf(const Area *slice, int edge);
