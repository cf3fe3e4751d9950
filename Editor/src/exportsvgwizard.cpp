#include "exportsvgwizard.h"
#include "ui_exportsvgwizard.h"

#include "canvas.h"
#include "primitives/area.h"
#include "primitives/mapprimitive.h"
#include "project.h"
#include "utils/prompt.h"
#include "utils/workcontext.h"

#include <QBuffer>
#include <QDebug>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QHash>
#include <QPainter>
#include <QPixmap>
#include <QSaveFile>
#include <QSet>
#include <QSvgGenerator>

namespace {

// A save dialog as the export asks for it; the chosen file, or empty.
QString askFileName(const QString &title, const QString &filter, const QString &suffix)
{
    QFileDialog dialog(nullptr, QString(), QString(), QString());
    dialog.setIconProvider(new QFileIconProvider);
    dialog.setWindowTitle(title);
    dialog.setNameFilter(filter);
    dialog.setDefaultSuffix(suffix);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    if (Prompt::exec(&dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().first();
}

QPalette scopePalette(QPalette palette)
{
    const QColor white(255, 255, 255);
    const QColor lilac(170, 170, 255);
    palette.setColor(QPalette::Active, QPalette::Base, white);
    palette.setColor(QPalette::Inactive, QPalette::Base, white);
    // The marks inside the white buttons are drawn in Text, which a dark
    // colour scheme makes light.
    palette.setColor(QPalette::Active, QPalette::Text, Qt::black);
    palette.setColor(QPalette::Inactive, QPalette::Text, Qt::black);
    palette.setColor(QPalette::Disabled, QPalette::Base, lilac);
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setColor(group, QPalette::Window, lilac);
    return palette;
}

} // namespace

ExportSVGWizard::ExportSVGWizard(QWidget *parent)
    : QWizard(parent, Qt::WindowFlags())
    , m_form(std::make_unique<Ui::WizardExportSVG>())
{
    setModal(true);
    setWizardStyle(QWizard::ClassicStyle);
    m_form->setupUi(this);
    m_form->groupBox->setPalette(scopePalette(m_form->groupBox->palette()));
}

void ExportSVGWizard::showEvent(QShowEvent *event)
{
    // The form's fixed minimum would let the rows be squeezed into each
    // other with larger fonts: the wizard is never smaller than its page
    // needs, with the fonts it is shown with.
    // (The wizard gives no minimum hint of its own; its size hint holds the
    // page's needs.)
    const QSize needed = minimumSize().expandedTo(sizeHint());
    setMinimumSize(needed);
    resize(size().expandedTo(needed));
    QWizard::showEvent(event);
}

ExportSVGWizard::~ExportSVGWizard() = default;

void ExportSVGWizard::openWizard(WorkContext *context)
{
    m_context = context;
    if (Prompt::exec(this) != QDialog::Accepted) {
        qDebug() << "Export canceled.";
        return;
    }
    if (m_form->radioSVG->isChecked()) {
        const QString path = askFileName(tr("Save SVG file"), QStringLiteral("SVG files(*.svg *xml);"),
                                         QStringLiteral("svg"));
        if (!path.isEmpty() && !writeSvg(path))
            reportWriteFailure(path);
    } else if (m_form->radioPNG->isChecked()) {
        const QString path =
            askFileName(tr("Save PNG file"), QStringLiteral("PNG files ( *.png )"), QStringLiteral("png"));
        if (!path.isEmpty() && !writePng(path))
            reportWriteFailure(path);
    }
}

bool ExportSVGWizard::writeSvg(const QString &path)
{
    const QSize size = m_context->project->targetSize;
    // The drawing goes to memory first: the generator does not say whether
    // its device took the bytes, the save file does.
    QBuffer drawing;
    drawing.open(QIODevice::WriteOnly);
    QSvgGenerator generator;
    generator.setOutputDevice(&drawing);
    generator.setSize(size);
    // The size is written in millimetres; at 96 dots per inch, the CSS
    // pixel, readers show the drawing at the target size in pixels.
    generator.setResolution(96);
    generator.setViewBox(QRect(0, 0, size.width(), size.height()));
    generator.setTitle(tr("SVG export from ORBEL"));
    generator.setDescription(tr("An SVG created by the Kordalin ORBEL"));
    QPainter painter;
    if (!painter.begin(&generator))
        return false;
    drawOutlines(&painter);
    painter.end();

    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(drawing.data()) == drawing.data().size() && file.commit();
}

bool ExportSVGWizard::writePng(const QString &path)
{
    const QSize size = m_context->project->targetSize;
    QPixmap picture(size);
    picture.fill(QColor(0, 0, 0, 0));
    QPainter painter(&picture);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    drawOutlines(&painter);
    painter.end();

    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && picture.save(&file, "PNG") && file.commit();
}

void ExportSVGWizard::reportWriteFailure(const QString &path)
{
    qWarning() << "Export: the file" << path << "cannot be written";
    Prompt::message(Prompt::Warning, parentWidget(), tr("Export..."),
                    tr("The file %1 cannot be written.").arg(path));
}

void ExportSVGWizard::drawOutlines(QPainter *painter)
{
    Project *project = m_context ? m_context->project : nullptr;
    if (!project)
        return;
    painter->setPen(QPen(Qt::black, 0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    const bool contour = m_form->checkRenderAreas->isChecked();
    const bool masks = m_form->checkRenderMasks->isChecked();

    if (m_form->radioAll->isChecked()) {
        for (MapPrimitive *primitive : project->slices(false))
            drawSlice(painter, primitive, contour, masks);
    } else if (m_form->radioCurrent->isChecked()) {
        if (project->currentPrimitive)
            drawSlice(painter, project->currentPrimitive, contour, masks);
    } else if (m_form->radioSelected->isChecked()) {
        const Canvas *canvas = canvasOf(m_context);
        if (!canvas)
            return;
        // Distinct points: a point selected twice counts once.
        QHash<MapPrimitive *, QSet<int>> corners;
        QHash<QPair<MapPrimitive *, int>, QSet<int>> maskPoints;
        for (const SelectedPoint &point : canvas->selectedPoints()) {
            if (point.group < 0)
                corners[point.primitive].insert(point.index);
            else
                maskPoints[qMakePair(point.primitive, point.group)].insert(point.index);
        }
        if (contour) {
            for (auto it = corners.cbegin(); it != corners.cend(); ++it) {
                if (it.value().size() == it.key()->cornerCount())
                    drawSlice(painter, it.key(), true, false);
            }
        }
        if (masks) {
            QSet<MapPrimitive *> drawn;
            for (auto it = maskPoints.cbegin(); it != maskPoints.cend(); ++it) {
                Area *slice = qobject_cast<Area *>(it.key().first);
                const QList<VectorFigure> &figures = slice ? editedFigures(slice) : QList<VectorFigure>();
                const int index = it.key().second;
                if (index < figures.size() && it.value().size() == figures.at(index).path.size()
                    && !drawn.contains(slice)) {
                    drawn.insert(slice);
                    drawSlice(painter, slice, false, true);
                }
            }
        }
    }
}

bool ExportSVGWizard::inputSide() const
{
    return m_context && m_context->project && m_context->project->inputMode;
}

const QList<VectorFigure> &ExportSVGWizard::editedFigures(const Area *slice) const
{
    return inputSide() ? slice->inFigures : slice->outFigures;
}

// The drawing shows the side the canvas edits, as the canvas shows it: in
// input mode the slices' input contours and input masks over the source
// picture's frame, else the processed output outlines and output masks. The
// selection of "Selected" is made of that side's points.
void ExportSVGWizard::drawSlice(QPainter *painter, MapPrimitive *primitive, bool contour, bool masks)
{
    if (!primitive || primitive->category != MapPrimitive::CategorySlice)
        return;
    primitive->updateGeometry();
    const bool input = inputSide();
    const QPolygonF outline = toTargetPixels(primitive->inputOutline(input));
    if (contour) {
        painter->setBrush(Qt::NoBrush);
        painter->drawPolygon(outline, Qt::OddEvenFill);
    }
    Area *slice = qobject_cast<Area *>(primitive);
    if (!masks || !slice)
        return;
    painter->setBrush(Qt::black);
    const QList<MeshData> &contours = input ? slice->inContours : slice->outContours;
    const QList<VectorFigure> &figures = editedFigures(slice);
    for (int i = 0; i < contours.size(); ++i) {
        const QPolygonF mask = toTargetPixels(QPolygonF(contours.at(i).points));
        const bool inverted = i < figures.size() && figures.at(i).isInverted();
        painter->drawPolygon(inverted ? outline.subtracted(mask) : mask, Qt::OddEvenFill);
    }
}

QPolygonF ExportSVGWizard::toTargetPixels(const QPolygonF &polygon) const
{
    const QSize size = m_context && m_context->project ? m_context->project->targetSize : QSize(1, 1);
    const double w = size.width() - 1;
    const double h = size.height() - 1;
    QPolygonF result;
    result.reserve(polygon.size());
    for (const QPointF &point : polygon)
        result.append(QPointF(w * point.x(), (1.0 - point.y()) * h));
    return result;
}

void runExportSVGWizard(WorkContext *context, QWidget *parent)
{
    ExportSVGWizard wizard(parent);
    wizard.openWizard(context);
}
