#pragma once

#include <QMap>
#include <QSize>
#include <QString>
#include <QWizard>

#include <memory>

#include "meshgate.h"

class Area;
class AreaSource;
class QLabel;
class QPainter;
class WorkContext;

namespace Ui {
class FBXWizard;
}

// Turns the faces of a 3D scene, seen through one of its cameras, into
// slices: the user picks the output camera (the projector's view), which
// faces to hide and how the slices' input side is mapped (another camera's
// view, or the faces' texture coordinates with their texture images as
// sources), and watches a preview of the faces as the output camera sees
// them. The scene comes from the scene import library, which holds one
// scene at a time.
class ImportFBXWizard : public QWizard
{
    Q_OBJECT

public:
    // Indices of "Hide faces:".
    enum FaceHiding { HideBackside = 0, HideFrontside = 1, NoHide = 2 };

    explicit ImportFBXWizard(QWidget *parent = nullptr);
    ~ImportFBXWizard() override;

    using QWizard::open;
    void setWorkContext(WorkContext *context) { m_context = context; }
    // Loads the scene and prepares the pages; false (after telling the
    // user and the log why) when the file cannot be loaded or its scene has
    // nothing to import: no camera to see it through, no faces.
    bool open(const QString &fileName);

    Ui::FBXWizard *form() const { return m_form.get(); }
    QLabel *previewLabel() const { return m_preview; }

    // The faces a hiding choice keeps. A face whose corners the output
    // camera sees counter-clockwise (as the scene winds its faces seen from
    // the front) is seen from the front, one it sees clockwise from the
    // back; a face seen edge-on is always kept. Its normal would not tell:
    // through a perspective camera a face turned aside from the view axis
    // may still be seen from behind (the sides of a box seen from the
    // front).
    static bool isHidden(int hiding, const ScenePrimitive &face);

public slots:
    void makeImport(int result);
    void cameraChanged(int index);
    void cameraChangedIn(int index);
    void normalsChanged(int index);

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool populateCameras();
    void collectPrimitives();
    QList<ScenePrimitive> depthOrderedPrimitives() const;
    // The faces the preview shows and the import adds, nearest first.
    QList<ScenePrimitive> shownFaces() const;
    // Tells the user and the log that nothing is imported, and why.
    void refuse(const QString &why);
    QList<Area *> buildSlices();
    Area *sliceOf(const ScenePrimitive &face, bool lowQuality);
    void bindTexture(Area *slice, const ScenePrimitive &face);
    QString textureFile(const ScenePrimitive &face) const;

    std::unique_ptr<QObject> m_sceneLoaded;
    QPainter *m_previewPainter = nullptr;
    QLabel *m_preview = nullptr;
    QString m_fileName;
    WorkContext *m_context = nullptr;
    QSize m_previewSize = QSize(-1, -1);
    int m_outputCamera = -1;
    int m_inputCamera = -1;
    int m_faceHiding = HideBackside;
    QMap<QString, AreaSource *> m_textureSources;
    std::unique_ptr<Ui::FBXWizard> m_form;
};
