/*
 * Tests the image source: a PNG written to a temporary folder is loaded through the sources
 * factory, uploaded to a GL texture and read back. The tests also check its parameters, info text,
 * saved record, editor widget, and the open and add helpers that bind it to selected slices.
 * ImageFixture gives each test a GL context, a temp folder and a sources fixture. SelectionFixture
 * adds a canvas with two slices and answers the file dialog through Prompt. A failed load or
 * upload is expected to show a one-pixel transparent picture in place of the file.
 */
#include "GUI/imageparameterwidget.h"
#include "canvas.h"
#include "history.h"
#include "primitives/area.h"
#include "utils/prompt.h"
#include "GUI/parametersview.h"
#include "glreadback.h"
#include "processors/parameter.h"
#include "sources/imageparameter.h"
#include "sources/imagesource.h"
#include "sourcesfixture.h"
#include "testsource.h"
#include "testsupport.h"

#include <QBuffer>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>

using orbeltest::SourcesFixture;

namespace {

// Version handed to the factory when restoring a section written by the current code;
// restoreVersions shows that this version reads the duration, both fades and smoothing.
constexpr quint32 CurrentFormatVersion = 0x20004;

// Four distinct opaque colours in each row, three rows.
QImage testPicture()
{
    // Each pixel's colour depends on both x and y, for example (2, 1) is (120, 100, 135), so a
    // mirrored or shifted upload fails the per-pixel comparison.
    QImage image(4, 3, QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixelColor(x, y, QColor(60 * x, 100 * y, 255 - 60 * x));
    return image;
}

// An image source on a file that the test writes, in a real GL context.
class ImageFixture
{
public:
    ImageSource *open(const QString &path)
    {
        // createAndLoad returns the base AreaSource; the cast relies on the IMAGE type asked for.
        return static_cast<ImageSource *>(fx.factory->createAndLoad(AreaSource::IMAGE, path, QVariant()));
    }

    QString savePicture(const QImage &image, const QString &name = QStringLiteral("picture.png"))
    {
        const QString path = folder.file(name);
        // Always saved as PNG, whatever suffix the name has.
        image.save(path, "PNG");
        return path;
    }

    // The texture's texels, top row of the picture first.
    static QImage shownPicture(AreaSource *source, QSize size)
    {
        // The frame is swapped before the readback, and the result is mirrored because the
        // texture's rows run bottom first.
        source->swapFrame();
        return orbeltest::readTexture(source->currentTexture(), size).mirrored();
    }

    orbeltest::GLTestContext gl;
    orbeltest::TempFolder folder;
    SourcesFixture fx;
};

// Binds the texture to GL_TEXTURE_2D only to read one parameter, then binds zero again so later GL
// calls see no leftover binding.
GLint textureParameter(GLuint texture, GLenum name)
{
    QOpenGLFunctions *gl = QOpenGLContext::currentContext()->functions();
    GLint value = 0;
    gl->glBindTexture(GL_TEXTURE_2D, texture);
    gl->glGetTexParameteriv(GL_TEXTURE_2D, name, &value);
    gl->glBindTexture(GL_TEXTURE_2D, 0);
    return value;
}

} // namespace

class TestImageSource : public QObject
{
    Q_OBJECT

private slots:
    void pictureBecomesTexture();
    void unreadableFile_data();
    void unreadableFile();
    void pictureGoneOrBackAtAReloadShowsAsRead();
    void pictureBeyondTextureLimit();
    void smoothSwitchesToMipmaps();
    void infoText_data();
    void infoText();
    void recordRoundTripsThroughSection();
    void restoreVersions_data();
    void restoreVersions();
    void editorInParametersView();
    void openBindsToSelectedSlices();
    void cancelledOpenChangesNothing();
    void slicesShowingAPlaylist_data();
    void slicesShowingAPlaylist();
    void changeOrRemoveFromPlaylist_data();
    void changeOrRemoveFromPlaylist();
};

void TestImageSource::pictureBecomesTexture()
{
    ImageFixture f;
    QVERIFY(f.gl.isValid());
    const QImage picture = testPicture();
    const QString path = f.savePicture(picture);
    ImageSource *source = f.open(path);
    QVERIFY(source);
    QCOMPARE(source->type(), int(AreaSource::IMAGE));
    QVERIFY(source->isLoaded());
    QCOMPARE(source->frameSize(), QSize(4, 3));
    QCOMPARE(source->displayName(), QStringLiteral("picture.png"));
    // The thumbnail keeps the picture's 4:3 aspect: 196 wide gives 196 * 3 / 4 = 147 high.
    QCOMPARE(source->preview()->size(), QSize(46, 46));
    QCOMPARE(source->imageParameter()->thumbnail().size(), QSize(196, 147));
    QCOMPARE(source->parameters().size(), 5);
    QCOMPARE(source->parameters().first()->name(), QStringLiteral("Image file"));
    // Shared by path.
    QCOMPARE(f.fx.factory->createAndLoad(AreaSource::IMAGE, path, QVariant()), source);

    source->initGL(f.gl.context());
    QVERIFY(source->isReady());
    QCOMPARE(source->textureTarget(), GLenum(GL_TEXTURE_2D));
    // Image textures are not flipped, so shownPicture's mirror brings the top row first and the
    // pixels compare one to one.
    QVERIFY(!source->isTextureFlipped());
    const QImage shown = ImageFixture::shownPicture(source, picture.size());
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            QCOMPARE(shown.pixelColor(x, y), picture.pixelColor(x, y));

    // Unloading drops the texture as well as the picture, so texture() reads zero.
    source->unload();
    QVERIFY(!source->isLoaded());
    QVERIFY(!source->isReady());
    QCOMPARE(source->texture(), GLuint(0));
}

void TestImageSource::unreadableFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("exists");
    // Three ways a file fails to load: no file at all, a file whose content is not a valid
    // picture, and a zero-byte file.
    QTest::newRow("missing") << QByteArray() << false;
    QTest::newRow("broken") << QByteArray("\x89PNG\r\n\x1a\nnot really a picture") << true;
    QTest::newRow("empty") << QByteArray() << true;
}

void TestImageSource::unreadableFile()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, exists);

    ImageFixture f;
    QVERIFY(f.gl.isValid());
    const QString path = f.folder.file(QStringLiteral("bad.png"));
    if (exists) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    // Each failure must log a debug message naming the file; the test fails if it does not arrive,
    // and the message is kept out of the output.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^Image loading is failed: .*bad\\.png")));
    ImageSource *source = f.open(path);
    QVERIFY(source);
    const QImage picture = source->imageParameter()->picture();
    // A failed load still leaves a 1 x 1 fully transparent picture, and that is what initGL
    // uploads.
    QCOMPARE(picture.size(), QSize(1, 1));
    QCOMPARE(picture.pixelColor(0, 0).alpha(), 0);
    QVERIFY(!source->isLoaded());

    source->initGL(f.gl.context());
    const QImage shown = ImageFixture::shownPicture(source, QSize(1, 1));
    QCOMPARE(shown.pixelColor(0, 0).alpha(), 0);
}

// A project opened again reads its pictures again into the sources it holds:
// one whose file went meanwhile no longer shows from its former texture, and
// shows again once its file is back.
void TestImageSource::pictureGoneOrBackAtAReloadShowsAsRead()
{
    ImageFixture f;
    QVERIFY(f.gl.isValid());
    const QString path = f.savePicture(testPicture());
    const QString aside = f.folder.file(QStringLiteral("aside.png"));
    ImageSource *source = f.open(path);
    source->initGL(f.gl.context());
    QVERIFY(source->isReady());
    // Column 3 of the first row is opaque, so the real picture is shown before the file is moved
    // away.
    QCOMPARE(ImageFixture::shownPicture(source, QSize(4, 3)).pixelColor(3, 0).alpha(), 255);

    // The rename stands for a file gone between two loads: load() then fails, the source is no
    // longer ready, and the next initGL uploads the transparent pixel in place of the former
    // texture.
    QVERIFY(QFile::rename(path, aside));
    source->load();
    QVERIFY(!source->isLoaded());
    QVERIFY(!source->isReady());
    source->initGL(f.gl.context());
    QCOMPARE(ImageFixture::shownPicture(source, QSize(1, 1)).pixelColor(0, 0).alpha(), 0);

    QVERIFY(QFile::rename(aside, path));
    // With the file back the load succeeds, but the source stays not ready until initGL uploads
    // the picture again.
    source->load();
    QVERIFY(source->isLoaded());
    QVERIFY(!source->isReady());
    source->initGL(f.gl.context());
    QCOMPARE(ImageFixture::shownPicture(source, QSize(4, 3)).pixelColor(3, 0), testPicture().pixelColor(3, 0));
}

void TestImageSource::pictureBeyondTextureLimit()
{
    ImageFixture f;
    QVERIFY(f.gl.isValid());
    GLint maxSide = 0;
    f.gl.context()->functions()->glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSide);
    QVERIFY(maxSide > 0);
    // One texel wider than GL_MAX_TEXTURE_SIZE, so the file loads but cannot become a texture.
    QImage wide(maxSide + 1, 1, QImage::Format_RGB32);
    wide.fill(Qt::white);
    ImageSource *source = f.open(f.savePicture(wide));
    QVERIFY(source->isLoaded());

    // The upload is refused with a warning, and the transparent 1 x 1 picture is shown instead.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("exceeds the GL maximum texture size")));
    source->initGL(f.gl.context());
    const QImage shown = ImageFixture::shownPicture(source, QSize(1, 1));
    QCOMPARE(shown.pixelColor(0, 0).alpha(), 0);
}

void TestImageSource::smoothSwitchesToMipmaps()
{
    ImageFixture f;
    QVERIFY(f.gl.isValid());
    ImageSource *source = f.open(f.savePicture(testPicture()));
    source->initGL(f.gl.context());
    // Without smoothing the minifying filter is plain linear.
    QCOMPARE(textureParameter(source->texture(), GL_TEXTURE_MIN_FILTER), GLint(GL_LINEAR));

    // Turning Smooth on changes the same texture in place: the minifying filter becomes mipmapped,
    // the magnifying filter stays linear, and the texels are unchanged.
    orbeltest::parameterNamed(source, QStringLiteral("Smooth"))->setValue(true);
    QCOMPARE(textureParameter(source->texture(), GL_TEXTURE_MIN_FILTER), GLint(GL_LINEAR_MIPMAP_LINEAR));
    QCOMPARE(textureParameter(source->texture(), GL_TEXTURE_MAG_FILTER), GLint(GL_LINEAR));
    QCOMPARE(ImageFixture::shownPicture(source, QSize(4, 3)).pixelColor(3, 0), testPicture().pixelColor(3, 0));
}

void TestImageSource::infoText_data()
{
    QTest::addColumn<double>("duration");
    QTest::addColumn<QString>("info");
    // The info is an optional duration line followed by the frame size; a zero duration leaves the
    // first line empty, and 3725 s becomes 01:02:05 because 3725 = 3600 + 2 * 60 + 5.
    QTest::newRow("no duration") << 0.0 << QStringLiteral("\n640 x 480");
    QTest::newRow("75 s") << 75.0 << QStringLiteral("Duration: 00:01:15\n640 x 480");
    QTest::newRow("over an hour") << 3725.0 << QStringLiteral("Duration: 01:02:05\n640 x 480");
}

void TestImageSource::infoText()
{
    QFETCH(double, duration);
    QFETCH(QString, info);
    ImageFixture f;
    QImage picture(640, 480, QImage::Format_RGB32);
    picture.fill(Qt::black);
    ImageSource *source = f.open(f.savePicture(picture));
    orbeltest::parameterNamed(source, QStringLiteral("Duration, sec"))->setValue(duration);
    QCOMPARE(source->info(), info);
}

void TestImageSource::recordRoundTripsThroughSection()
{
    ImageFixture f;
    const QString path = f.savePicture(testPicture());
    // The saving factory lives only inside this block, so the section is restored into a different
    // factory that starts empty.
    QByteArray section;
    {
        SourcesFixture saved;
        auto *source = static_cast<ImageSource *>(
            saved.factory->createAndLoad(AreaSource::IMAGE, path, QVariant()));
        // The section is written after acquire and all four parameter changes, so it carries the
        // changed values.
        source->acquire();
        orbeltest::parameterNamed(source, QStringLiteral("Duration, sec"))->setValue(12.0);
        orbeltest::parameterNamed(source, QStringLiteral("Fade In, sec"))->setValue(1.5);
        orbeltest::parameterNamed(source, QStringLiteral("Fade Out, sec"))->setValue(2.5);
        orbeltest::parameterNamed(source, QStringLiteral("Smooth"))->setValue(true);
        section = orbeltest::savedSection(*saved.factory);
    }

    QBuffer buffer(&section);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    QDataStream in(&buffer);
    // The stream version must match the one the section was written with; restoreVersions writes
    // with Qt_5_3 too.
    in.setVersion(QDataStream::Qt_5_3);
    QVERIFY(f.fx.factory->restore(in, CurrentFormatVersion));
    // atEnd proves restore consumed the whole section, no more and no less.
    QVERIFY(in.atEnd());
    // The restored source is looked up by keyHash of its path.
    AreaSource *restored = f.fx.factory->findById(SourcesFactory::keyHash(path));
    QVERIFY(restored);
    QCOMPARE(restored->type(), int(AreaSource::IMAGE));
    QCOMPARE(orbeltest::parameterNamed(restored, QStringLiteral("Duration, sec"))->toDouble(), 12.0);
    QCOMPARE(orbeltest::parameterNamed(restored, QStringLiteral("Fade In, sec"))->toDouble(), 1.5);
    QCOMPARE(orbeltest::parameterNamed(restored, QStringLiteral("Fade Out, sec"))->toDouble(), 2.5);
    QCOMPARE(orbeltest::parameterNamed(restored, QStringLiteral("Smooth"))->toBool(), true);
    QCOMPARE(restored->frameSize(), QSize(4, 3));
}

void TestImageSource::restoreVersions_data()
{
    QTest::addColumn<quint32>("version");
    QTest::addColumn<double>("duration");
    QTest::addColumn<bool>("smooth");
    QTest::addColumn<int>("unreadValues");
    // Four values are written in every row; the version decides how many restore reads: 0x20002
    // reads none and leaves 4, 0x20003 reads only the duration and leaves 3, 0x20004 reads all
    // four.
    QTest::newRow("0x20002: nothing") << quint32(0x20002) << 0.0 << false << 4;
    QTest::newRow("0x20003: duration") << quint32(0x20003) << 9.0 << false << 3;
    QTest::newRow("0x20004: all four") << quint32(0x20004) << 9.0 << true << 0;
}

void TestImageSource::restoreVersions()
{
    QFETCH(quint32, version);
    QFETCH(double, duration);
    QFETCH(bool, smooth);
    QFETCH(int, unreadValues);

    ImageFixture f;
    const QString path = f.savePicture(testPicture());
    ImageSource *source = f.open(path);
    QByteArray record;
    {
        QDataStream out(&record, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_3);
        // Written in the order restore reads them: duration 9, fade in 1, fade out 2, smooth true.
        out << QVariant(9.0) << QVariant(1.0) << QVariant(2.0) << QVariant(true);
    }
    QDataStream in(record);
    in.setVersion(QDataStream::Qt_5_3);
    source->restore(in, version);
    QCOMPARE(in.status(), QDataStream::Ok);
    QCOMPARE(orbeltest::parameterNamed(source, QStringLiteral("Duration, sec"))->toDouble(), duration);
    QCOMPARE(orbeltest::parameterNamed(source, QStringLiteral("Smooth"))->toBool(), smooth);
    // Reading out the values restore left and then checking atEnd proves it read exactly as many
    // as its version holds.
    for (int i = 0; i < unreadValues; ++i) {
        QVariant value;
        in >> value;
    }
    QVERIFY(in.atEnd());
}

void TestImageSource::editorInParametersView()
{
    ImageFixture f;
    ImageSource *source = f.open(f.savePicture(testPicture()));
    ParametersView view;
    view.setParameters(source->parameters());
    QVERIFY(!view.editors().isEmpty());
    IParameterWidget *editor = view.editors().first();
    QCOMPARE(editor->kind(), quint32(0xF0001000u));
    auto *imageEditor = qobject_cast<ImageParameterWidget *>(editor->widget());
    QVERIFY(imageEditor);
    QCOMPARE(imageEditor->nameButton()->text(), QStringLiteral("picture.png"));
    QCOMPARE(imageEditor->thumbnailLabel()->pixmap(Qt::ReturnByValue).size(), QSize(196, 147));

    // The change dialog is cancelled.
    Prompt::setDialogFunction([](QDialog *) { return int(QDialog::Rejected); });
    // With the dialog rejected, each button still emits its signal once; the spies count
    // emissions, not outcomes.
    QSignalSpy changes(source->imageParameter(), &ImageParameter::changeImage);
    QSignalSpy removals(source->imageParameter(), &ImageParameter::deleteImage);
    imageEditor->changeButton()->click();
    imageEditor->deleteButton()->click();
    QCOMPARE(changes.count(), 1);
    QCOMPARE(removals.count(), 1);
    // The dialog hook is reset so that later code sees real dialogs.
    Prompt::setDialogFunction(nullptr);

    // Read-only mode disables the change button.
    editor->setReadOnly(true);
    QVERIFY(editor->isReadOnly());
    QVERIFY(!imageEditor->changeButton()->isEnabled());

    // A new file in the parameter shows in the editor.
    QImage other(10, 20, QImage::Format_RGB32);
    other.fill(Qt::red);
    // Loading another file through the parameter updates the editor's name and thumbnail, the
    // source's frame size, and leaves the source not ready until initGL runs again; the thumbnail
    // keeps 10:20, so 151 high gives 75 wide.
    source->imageParameter()->loadImage(f.savePicture(other, QStringLiteral("other.png")));
    QCOMPARE(imageEditor->nameButton()->text(), QStringLiteral("other.png"));
    QCOMPARE(imageEditor->thumbnailLabel()->pixmap(Qt::ReturnByValue).size(), QSize(75, 151));
    QCOMPARE(source->frameSize(), QSize(10, 20));
    QVERIFY(!source->isReady());
}

namespace {

// Two slices on a canvas with the work context wired to it, and the file
// dialog answered by the test.
struct SelectionFixture : ImageFixture
{
    // Two square slices side by side, x from 0.1 to 0.4 and from 0.6 to 0.9, both y from 0.1 to
    // 0.4, each added to the project.
    SelectionFixture()
        : canvas(&fx.context)
    {
        for (int i = 0; i < 2; ++i) {
            Area *slice = fx.project.createArea();
            slice->setOutputPolygon(QPolygonF({QPointF(0.1 + 0.5 * i, 0.4), QPointF(0.4 + 0.5 * i, 0.4),
                                               QPointF(0.4 + 0.5 * i, 0.1), QPointF(0.1 + 0.5 * i, 0.1)}));
            fx.project.addPrimitive(slice);
            slices << slice;
        }
        // The context's canvas points here so the open and add helpers find the selected slices;
        // updateItems brings the canvas up to date with the new slices.
        fx.context.canvas = &canvas;
        canvas.updateItems(false);
    }

    // Undoes the wiring before the members go: the dialog hook is cleared, and the canvas pointer
    // is reset before the canvas is destroyed, then the project is cleared.
    ~SelectionFixture()
    {
        Prompt::setDialogFunction(nullptr);
        fx.context.canvas = nullptr;
        fx.project.clear();
    }

    // The dialog chooses the file, or is cancelled when it is empty.
    void answerDialog(const QString &file)
    {
        // Captures this and the file by value; the caption is stored only for file dialogs that
        // are accepted.
        Prompt::setDialogFunction([this, file](QDialog *dialog) {
            auto *fileDialog = qobject_cast<QFileDialog *>(dialog);
            if (!fileDialog || file.isEmpty())
                return int(QDialog::Rejected);
            dialogCaption = fileDialog->windowTitle();
            fileDialog->selectFile(file);
            return int(QDialog::Accepted);
        });
    }

    Canvas canvas;
    QList<Area *> slices;
    QString dialogCaption;
};

} // namespace

void TestImageSource::openBindsToSelectedSlices()
{
    SelectionFixture f;
    const QString path = f.savePicture(testPicture());
    f.canvas.selectAll();
    f.answerDialog(path);

    // With both slices selected, opening binds each to the new source, which gives it a reference
    // count of 2.
    AreaSource *source = openImageSource(&f.fx.context, false);
    QVERIFY(source);
    QCOMPARE(f.dialogCaption, QStringLiteral("Open image file..."));
    QCOMPARE(source->type(), int(AreaSource::IMAGE));
    QCOMPARE(source->path(), path);
    QCOMPARE(f.slices.at(0)->source(), source);
    QCOMPARE(f.slices.at(1)->source(), source);
    QCOMPARE(source->refCount(), 2);

    // The same file again finds the same source.
    QCOMPARE(addImageSource(path, &f.fx.context, true), source);
}

void TestImageSource::cancelledOpenChangesNothing()
{
    SelectionFixture f;
    f.canvas.selectAll();
    AreaSource *before = f.slices.at(0)->source();
    f.answerDialog(QString());
    // A cancelled dialog returns null and leaves the slices' sources as they were.
    QCOMPARE(openImageSource(&f.fx.context, false), static_cast<AreaSource *>(nullptr));
    QCOMPARE(f.slices.at(0)->source(), before);
}

namespace {

// A playlist stand-in that records what is appended to it.
class RecordingPlaylist : public orbeltest::TestSource
{
public:
    RecordingPlaylist(WorkContext *context)
        : TestSource(context, QStringLiteral("{playlist}"), QString(), PLAYLIST)
    {
    }
    // Records each source in place of adding it, so the test counts appends without a real
    // playlist.
    void addSource(AreaSource *source) override { added << source; }
    QList<AreaSource *> added;
};

} // namespace

void TestImageSource::slicesShowingAPlaylist_data()
{
    QTest::addColumn<bool>("replace");
    QTest::newRow("append once to the playlist") << false;
    QTest::newRow("replace the playlist") << true;
}

void TestImageSource::slicesShowingAPlaylist()
{
    QFETCH(bool, replace);
    SelectionFixture f;
    auto *playlist = new RecordingPlaylist(&f.fx.context);
    for (Area *slice : f.slices)
        slice->setSource(playlist);
    f.canvas.selectAll();

    // For slices showing a playlist: with replace false the image is appended once, not once per
    // slice, and the slices keep the playlist; with replace true the slices are rebound to the
    // image and nothing is appended.
    AreaSource *source = addImageSource(f.savePicture(testPicture()), &f.fx.context, replace);
    QVERIFY(source);
    for (Area *slice : f.slices)
        QCOMPARE(slice->source(), replace ? source : static_cast<AreaSource *>(playlist));
    QCOMPARE(playlist->added.size(), replace ? 0 : 1);
}

void TestImageSource::changeOrRemoveFromPlaylist_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("boundToNewImage");
    QTest::addColumn<int>("undoPoints");
    // Choosing another file binds the slices to it with one undo point; choosing the same file
    // binds nothing new and adds none; remove takes the slices off the playlist with one undo
    // point.
    QTest::newRow("change to another file") << "change other" << true << 1;
    QTest::newRow("change to the same file") << "change same" << false << 0;
    QTest::newRow("remove") << "remove" << false << 1;
}

void TestImageSource::changeOrRemoveFromPlaylist()
{
    QFETCH(QString, action);
    QFETCH(bool, boundToNewImage);
    QFETCH(int, undoPoints);

    SelectionFixture f;
    HistoryStack history;
    QSignalSpy undo(&history, &HistoryStack::addStateDemand);
    const QString path = f.savePicture(testPicture());
    const QString otherPath = f.savePicture(testPicture().mirrored(), QStringLiteral("other.png"));
    ImageSource *image = f.open(path);
    auto *playlist = new RecordingPlaylist(&f.fx.context);
    // The image belongs to the playlist that both slices show, so its change and delete signals
    // act on those slices.
    image->setPlaylist(playlist);
    for (Area *slice : f.slices)
        slice->setSource(playlist);
    f.canvas.selectAll();

    if (action == QLatin1String("remove")) {
        // Emitting the parameter's signals directly stands for clicks on the editor's buttons.
        emit image->imageParameter()->deleteImage();
    } else {
        f.answerDialog(action == QLatin1String("change other") ? otherPath : path);
        emit image->imageParameter()->changeImage();
    }

    for (Area *slice : f.slices) {
        QVERIFY(slice->source() != playlist);
        // In every case the slices leave the playlist and nothing is appended to it; only a
        // different file binds them to a source with that path.
        QCOMPARE(slice->source() && slice->source()->path() == otherPath, boundToNewImage);
    }
    QVERIFY(playlist->added.isEmpty());
    // The spy counts the undo points the action asked the history for.
    QCOMPARE(undo.count(), undoPoints);
}

ORBEL_TEST_MAIN(TestImageSource)
#include "tst_imagesource.moc"
