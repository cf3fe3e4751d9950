/*
 * Loads a scene through the scene import library, fills the camera lists, and repaints a preview
 * of the shown faces whenever the output camera, the input camera, the hiding choice or the
 * preview size changes. On an accepted finish it turns each shown face into a slice and adds the
 * slices to the project. collectPrimitives is the shared step: it hands the cameras to the
 * library, renders, and paints the faces farthest first. makeImport runs it once more before
 * building slices. m_sceneLoaded marks that a scene is held, and the resize paths and makeImport
 * leave the scene alone without it. Texture images are shared per file through m_textureSources,
 * which holds one extra reference to each until the wizard is destroyed.
 */
#include "importfbxwizard.h"
#include "ui_importfbxwizard.h"

#include "primitives/area.h"
#include "project.h"
#include "sources/areasource.h"
#include "sources/sourcesfactory.h"
#include "utils/prompt.h"
#include "utils/workcontext.h"

#include <QDebug>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>

#include <algorithm>

namespace {

// Size of the zero-filled buffers the library writes camera and texture names into.
constexpr int TextBufferSize = 1024;
// Scenes of more faces than this get slices of the lowest mesh quality, so
// that a detailed model does not bring the canvas to its knees.
constexpr int DetailedSceneFaces = 100;

// Library names are read in the local 8-bit encoding, the same one open uses to hand the file name
// to loadFile.
QString localText(const char *buffer)
{
    return QString::fromLocal8Bit(buffer);
}

// Maps view coordinates from -1..1 to 0..1 on both axes, without flipping y: (-1, 1) becomes (0,
// 1) and (0, 0) becomes (0.5, 0.5).
QPointF viewPoint(float x, float y)
{
    return QPointF(x * 0.5 + 0.5, y * 0.5 + 0.5);
}

// Only triangles and quads make slices: points and lines the library may
// also hand out have no area.
bool hasSliceShape(const ScenePrimitive &face)
{
    return face.vertexCount == 3 || face.vertexCount == 4;
}

} // namespace

ImportFBXWizard::ImportFBXWizard(QWidget *parent)
    : QWizard(parent)
    , m_form(std::make_unique<Ui::FBXWizard>())
{
    m_form->setupUi(this);
    // The items are added in the order of FaceHiding, so a combo index is a FaceHiding value,
    // which normalsChanged stores as it is.
    m_form->comboBoxNormals->addItem(tr("Hide backside"));
    m_form->comboBoxNormals->addItem(tr("Hide frontside"));
    m_form->comboBoxNormals->addItem(tr("No hide"));
    m_form->comboBoxNormals->setCurrentIndex(HideBackside);

    // The Ignored size policy lets the layout give the label any size instead of growing it to the
    // pixmap, and the pixmap is then repainted to the label's size.
    auto *scroll = new QScrollArea(m_form->wizardPageOutput);
    scroll->setObjectName(QStringLiteral("scrollArea"));
    scroll->setWidgetResizable(true);
    m_preview = new QLabel(scroll);
    m_preview->setBackgroundRole(QPalette::Base);
    m_preview->setAutoFillBackground(true);
    m_preview->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    m_preview->setScaledContents(false);
    scroll->setWidget(m_preview);
    m_form->outputLayout->addWidget(scroll);
    // Lets eventFilter repaint when the label itself is laid out to a new size.
    m_preview->installEventFilter(this);
}

ImportFBXWizard::~ImportFBXWizard()
{
    // Clearing the flag first stops the resize handlers from rendering the scene from here on.
    m_sceneLoaded.reset();
    // From now on only the slices hold the texture sources.
    for (AreaSource *source : qAsConst(m_textureSources))
        source->release();
}

bool ImportFBXWizard::open(const QString &fileName)
{
    // Set before populateCameras, which lists cameras only while a scene is marked as held; each
    // failure below clears it again.
    m_sceneLoaded = std::make_unique<QObject>();
    if (loadFile(fileName.toLocal8Bit().constData()) != 0) {
        m_sceneLoaded.reset();
        refuse(tr("Unable to load a 3D model from %1. Nothing is imported.").arg(QDir::toNativeSeparators(fileName)));
        return false;
    }
    m_fileName = fileName;
    if (!populateCameras()) {
        m_sceneLoaded.reset();
        return false;
    }
    // Renders the first view and fills the preview before the faces are counted.
    collectPrimitives();
    // Only triangles and quads count, before any hiding: a scene of points and lines alone is
    // refused here.
    if (depthOrderedPrimitives().isEmpty()) {
        m_sceneLoaded.reset();
        refuse(tr("Not found faces in the scene. Nothing is imported."));
        return false;
    }
    // The slots are connected only after a successful load, so they never run without a scene;
    // populateCameras also fills the combos under signal blockers, so filling them triggers no
    // render.
    connect(this, &QDialog::finished, this, &ImportFBXWizard::makeImport);
    connect(m_form->comboCameraOut, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &ImportFBXWizard::cameraChanged);
    connect(m_form->comboCameraIn, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &ImportFBXWizard::cameraChangedIn);
    connect(m_form->comboBoxNormals, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &ImportFBXWizard::normalsChanged);
    return true;
}

void ImportFBXWizard::refuse(const QString &why)
{
    Prompt::message(Prompt::Critical, this, tr("Import error"), why, QMessageBox::Close);
    qWarning().noquote() << "Import error:" << why;
}

bool ImportFBXWizard::populateCameras()
{
    QComboBox *in = m_form->comboCameraIn;
    QComboBox *out = m_form->comboCameraOut;
    const QSignalBlocker blockIn(in);
    const QSignalBlocker blockOut(out);
    in->clear();
    out->clear();
    // Item 0 of the input list carries -1, meaning the input follows the output camera; camera i
    // carries data i in both lists.
    in->addItem(tr("The same as in the Output"), -1);
    const int count = m_sceneLoaded ? camerasCount() : 0;
    if (count > 0) {
        for (int i = 0; i < count; ++i) {
            char buffer[TextBufferSize] = {};
            // A camera whose name the library cannot hand out is still listed, with an empty name.
            if (cameraName(i, buffer, TextBufferSize) != 0)
                buffer[0] = '\0';
            const QString name = localText(buffer);
            out->addItem(name, i);
            in->addItem(name, i);
        }
        // Both start at camera 0, the output list's first item; the input combo stays on its -1
        // entry, which resolves to the same camera.
        m_outputCamera = 0;
        m_inputCamera = 0;
        return true;
    }
    // Reported here rather than through refuse; open then returns false without a second message.
    Prompt::message(Prompt::Critical, this, tr("Import error"), tr("Not found camera in the scene. Unable to continue."),
                    QMessageBox::Close);
    qDebug() << "Predefined camera is not found.";
    return false;
}

QList<ScenePrimitive> ImportFBXWizard::depthOrderedPrimitives() const
{
    QList<ScenePrimitive> faces;
    const int count = primitivesCount();
    for (int i = 0; i < count; ++i) {
        ScenePrimitive face;
        if (getPrimitive(i, &face) == 0 && hasSliceShape(face))
            faces.append(face);
    }
    // The stable sort keeps library order for equal depths; the preview paints this list from its
    // end, so the first face ends up on top.
    std::stable_sort(faces.begin(), faces.end(), [](const ScenePrimitive &a, const ScenePrimitive &b) {
        return double(a.meanDepth) < double(b.meanDepth);
    });
    return faces;
}

bool ImportFBXWizard::isHidden(int hiding, const ScenePrimitive &face)
{
    // Twice the signed area of the corners as the output camera sees them:
    // positive counter-clockwise (y up).
    double area = 0.0;
    // Shoelace sum over the edges, wrapping the last corner to the first. For corners (0,0),
    // (1,0), (1,1), (0,1) it gives 0 + 1 + 1 + 0 = 2: counter-clockwise, kept by HideBackside and
    // hidden by HideFrontside. A zero sum is kept by every choice, and NoHide or any other value
    // hides nothing.
    for (int k = 0; k < face.vertexCount; ++k) {
        const ScenePrimitiveVertex &a = face.vertices[k];
        const ScenePrimitiveVertex &b = face.vertices[(k + 1) % face.vertexCount];
        area += double(a.output[0]) * double(b.output[1]) - double(b.output[0]) * double(a.output[1]);
    }
    switch (hiding) {
    case HideBackside: return area < 0;
    case HideFrontside: return area > 0;
    default: return false;
    }
}

QList<ScenePrimitive> ImportFBXWizard::shownFaces() const
{
    QList<ScenePrimitive> faces = depthOrderedPrimitives();
    // Erase-remove keeps the depth order of the faces that remain.
    faces.erase(std::remove_if(faces.begin(), faces.end(),
                               [this](const ScenePrimitive &face) { return isHidden(m_faceHiding, face); }),
                faces.end());
    return faces;
}

void ImportFBXWizard::collectPrimitives()
{
    // Recorded first so that eventFilter repaints only when the label reaches a size other than
    // the one painted.
    m_previewSize = m_preview->size();
    // The cameras go to the library before the render whose faces are read next.
    selectCamera(m_inputCamera, m_outputCamera);
    renderState();
    const QList<ScenePrimitive> faces = shownFaces();

    // A label that is not laid out yet may be empty, so the pixmap is at least 1 x 1.
    const int width = qMax(1, m_previewSize.width());
    const int height = qMax(1, m_previewSize.height());
    QPixmap pixmap(width, height);
    pixmap.fill(Qt::black);
    QPainter painter(&pixmap);
    // Points at the stack painter only while this function runs, and is nulled before that painter
    // goes away.
    m_previewPainter = &painter;
    painter.setPen(QPen(Qt::white, 0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.setBrush(QColor(60, 60, 60, 233));
    painter.setRenderHint(QPainter::Antialiasing);
    // Maps -1..1 view coordinates onto the pixmap with y up: for a width of 200, x = 0.5 lands at
    // 100 + 50 = 150, and y = 1 lands on the top row.
    painter.translate(width / 2.0, height / 2.0);
    painter.scale(width / 2.0, -height / 2.0);
    // Farthest face first, so nearer faces cover it.
    for (auto it = faces.crbegin(); it != faces.crend(); ++it) {
        QPolygonF polygon;
        for (int k = 0; k < it->vertexCount; ++k)
            polygon << QPointF(it->vertices[k].output[0], it->vertices[k].output[1]);
        painter.drawPolygon(polygon, Qt::OddEvenFill);
    }
    // The frame is drawn in pixels; width - 2 and height - 2 keep the cosmetic pen's right and
    // bottom edges inside the pixmap.
    painter.resetTransform();
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(QPointF(0, 0), QPointF(width - 2, height - 2)));
    painter.end();
    m_previewPainter = nullptr;
    m_preview->setPixmap(pixmap);
}

void ImportFBXWizard::resizeEvent(QResizeEvent *event)
{
    QWizard::resizeEvent(event);
    if (m_sceneLoaded)
        collectPrimitives();
}

// The preview label is laid out after the wizard's own resize (and first
// when the wizard is shown): the preview follows the label's size.
bool ImportFBXWizard::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_preview && event->type() == QEvent::Resize && m_sceneLoaded && m_preview->size() != m_previewSize)
        collectPrimitives();
    return QWizard::eventFilter(watched, event);
}

void ImportFBXWizard::cameraChanged(int index)
{
    // The item data is the camera number, not the combo index.
    m_outputCamera = m_form->comboCameraOut->itemData(index).toInt();
    collectPrimitives();
}

void ImportFBXWizard::cameraChangedIn(int index)
{
    m_inputCamera = m_form->comboCameraIn->itemData(index).toInt();
    // The -1 entry follows the output camera. While no output camera is set, nothing is rendered.
    if (m_inputCamera == -1 && m_outputCamera >= 0)
        m_inputCamera = m_outputCamera;
    if (m_inputCamera == -1)
        return;
    collectPrimitives();
}

void ImportFBXWizard::normalsChanged(int index)
{
    m_faceHiding = index;
    collectPrimitives();
}

void ImportFBXWizard::makeImport(int result)
{
    // Connected to finished, so this runs on every close; only an accepted finish imports.
    if (result != QDialog::Accepted)
        return;
    // From here on a wizard that adds nothing says so, and finishes as not
    // accepted: the caller must not report an import.
    if (m_form->comboCameraOut->currentIndex() < 0) {
        setResult(QDialog::Rejected);
        return;
    }
    m_outputCamera = m_form->comboCameraOut->currentData().toInt();
    m_inputCamera = m_form->comboCameraIn->currentData().toInt();
    if (m_inputCamera == -1 && m_outputCamera >= 0)
        m_inputCamera = m_outputCamera;
    if (!m_sceneLoaded || primitivesCount() <= 0 || !m_context || !m_context->project) {
        setResult(QDialog::Rejected);
        return;
    }
    // Renders again with the final choice of cameras, so the slices take the coordinates of these
    // cameras.
    collectPrimitives();
    const QList<Area *> slices = buildSlices();
    // Nothing to import leaves the project as it is, also when the user
    // asked to remove the existing slices: a scene whose faces are all
    // hidden must not empty the project.
    if (slices.isEmpty()) {
        refuse(tr("All the faces are hidden. Nothing is imported."));
        setResult(QDialog::Rejected);
        return;
    }
    Project *project = m_context->project;
    // The existing slices are removed only now, after slices were built and found not empty.
    if (m_form->checkBoxRemoveExist->isChecked())
        project->clear();
    project->addPrimitives(QList<MapPrimitive *>(slices.cbegin(), slices.cend()));
    project->allowOutside = true;
}

QList<Area *> ImportFBXWizard::buildSlices()
{
    // A detailed scene is judged by all its faces, the hidden ones too.
    const bool lowQuality = depthOrderedPrimitives().size() > DetailedSceneFaces;
    QList<Area *> slices;
    for (const ScenePrimitive &face : shownFaces())
        slices.append(sliceOf(face, lowQuality));
    return slices;
}

Area *ImportFBXWizard::sliceOf(const ScenePrimitive &face, bool lowQuality)
{
    // Each slice has the face's 3 or 4 corners.
    auto *slice = new Area(m_context, face.vertexCount);
    // UV mapping needs both the face's UV coordinates and the user's choice; otherwise the input
    // corners come from the source camera's view.
    const bool byUV = face.hasUV && m_form->radioUVMap->isChecked();
    QPolygonF input;
    QPolygonF output;
    for (int k = 0; k < face.vertexCount; ++k) {
        const ScenePrimitiveVertex &v = face.vertices[k];
        // UV coordinates are taken as the library gives them; camera coordinates are mapped from
        // -1..1 to 0..1.
        input << (byUV ? QPointF(v.u, v.v) : viewPoint(v.source[0], v.source[1]));
        output << viewPoint(v.output[0], v.output[1]);
    }
    slice->setInputCornerValues(input);
    slice->setOutputCornerValues(output);
    // A texture is bound only with UV mapping, the texture box checked and a texture index on the
    // face.
    if (byUV && m_form->checkBoxUseTexture->isChecked() && face.textureIndex >= 0)
        bindTexture(slice, face);
    if (lowQuality) {
        slice->setMeshQuality(0);
        slice->meshQualityChanged(true);
    }
    return slice;
}

void ImportFBXWizard::bindTexture(Area *slice, const ScenePrimitive &face)
{
    const QString file = textureFile(face);
    if (file.isEmpty())
        return;
    // One source per cleaned path: later faces of the same file share the first face's source.
    if (AreaSource *shared = m_textureSources.value(file)) {
        slice->setSource(shared);
        return;
    }
    AreaSource *source = m_context->sources->createAndLoad(AreaSource::IMAGE, file, QVariant());
    // A file that fails to load is not remembered, so the next face that names it tries again.
    if (!source)
        return;
    slice->setSource(source);
    m_textureSources.insert(file, source);
    // The wizard's own reference, taken once per file and given back in the destructor.
    source->acquire();
}

QString ImportFBXWizard::textureFile(const ScenePrimitive &face) const
{
    char buffer[TextBufferSize] = {};
    // A name the library cannot hand out whole names no file: no texture.
    if (getTextureFile(face.textureIndex, buffer, TextBufferSize) != 0)
        return QString();
    const QString name = localText(buffer);
    if (QFileInfo(name).isAbsolute())
        return QDir::cleanPath(name);
    // Relative names are resolved against the scene file's folder, and cleanPath gives one key per
    // file. Scene /models/room.fbx with texture tex/../wall.png gives /models/wall.png.
    return QDir::cleanPath(QFileInfo(m_fileName).absolutePath() + QLatin1Char('/') + name);
}
