#pragma once

#include <QList>
#include <QPolygonF>
#include <QWizard>

#include <memory>

class Area;
class MapPrimitive;
class QPainter;
class VectorFigure;
class WorkContext;

namespace Ui {
class WizardExportSVG;
}

// Writes the outlines of the project's slices, and the shapes of their
// vector masks, black on transparent at the project's target size, as an
// SVG drawing or a PNG picture, for painting content that fits the slices.
// It draws the side the canvas edits: the input side in input mode.
class ExportSVGWizard : public QWizard
{
    Q_OBJECT

public:
    explicit ExportSVGWizard(QWidget *parent = nullptr);
    ~ExportSVGWizard() override;

    // Runs the wizard and, when accepted, the save dialog, and writes the
    // file. A file that cannot be written is reported.
    void openWizard(WorkContext *context);
    void drawOutlines(QPainter *painter);
    void drawSlice(QPainter *painter, MapPrimitive *primitive, bool contour, bool masks);
    // Normalised coordinates (y up) to target pixels (y down).
    QPolygonF toTargetPixels(const QPolygonF &polygon) const;

    // Writes the drawing as SVG or PNG to path; false when the file cannot
    // be written.
    bool writeSvg(const QString &path);
    bool writePng(const QString &path);

    Ui::WizardExportSVG *form() const { return m_form.get(); }
    void setWorkContext(WorkContext *context) { m_context = context; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void reportWriteFailure(const QString &path);
    bool inputSide() const;
    const QList<VectorFigure> &editedFigures(const Area *slice) const;

    std::unique_ptr<Ui::WizardExportSVG> m_form;
    WorkContext *m_context = nullptr;
};

// Makes the wizard with the parent, runs it and destroys it.
void runExportSVGWizard(WorkContext *context, QWidget *parent);
