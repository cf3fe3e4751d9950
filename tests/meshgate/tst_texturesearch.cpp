/*
 * Tests ImageFile, which names an image kind from leading bytes plus a name and decides which
 * paths are image files. It also tests TextureSearch, which resolves a texture name stored in a
 * model against the model's folder and writes embedded textures into a folder beside the model.
 * Each test builds its files in a fresh TempFolder through write(). embedded() wraps bytes as a
 * compressed aiTexture, and found() runs a lookup through std::string. workingFolderNotSearched
 * changes the process's working folder and puts it back before any check that could end the test
 * early.
 */
#include "testsupport.h"

#include "imagefile.h"
#include "texturesearch.h"

#include <assimp/texture.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

using meshgate::ImageFile;
using meshgate::TextureSearch;

namespace {

// The leading bytes that ImageFile::kind reports as png, as the first imageKinds row shows.
const QByteArray kPng = QByteArray::fromHex("89504e470d0a1a0a0000000d49484452");
// An uncompressed true-colour Targa header of a 2 x 2 picture.
const QByteArray kTga = QByteArray::fromHex("000002000000000000000000020002001808");

void write(const QString &path, const QByteArray &bytes)
{
    // Makes the parent folders first, so that nested names such as "scene/maps/rel.png" can be
    // written.
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    // Inside this helper, QVERIFY returns only from write(), so the calling test goes on and fails
    // on a later check.
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A texture the importer found inside a model: compressed file data, as
// the FBX reader delivers embedded images.
std::unique_ptr<aiTexture> embedded(const QByteArray &bytes, const char *hint)
{
    auto texture = std::make_unique<aiTexture>();
    // With a height of 0, assimp treats the texture as compressed file data whose width is its
    // byte count.
    texture->mWidth = unsigned(bytes.size());
    texture->mHeight = 0;
    // aiTexel is four bytes, so this rounds up and adds one element: 16 bytes take 5 texels, or 20
    // bytes.
    texture->pcData = new aiTexel[(bytes.size() + 3) / 4 + 1];
    std::memcpy(texture->pcData, bytes.constData(), std::size_t(bytes.size()));
    // Copies at most one byte fewer than the hint array holds, so a long hint never reaches its
    // last byte.
    std::strncpy(texture->achFormatHint, hint, sizeof texture->achFormatHint - 1);
    return texture;
}

QString found(const TextureSearch &search, const QString &stored)
{
    // An empty result becomes an empty QString, which is what the no-match checks compare against.
    return QString::fromStdString(search.find(stored.toStdString()));
}

} // namespace

class TestTextureSearch : public QObject
{
    Q_OBJECT

private slots:
    void imageKinds_data();
    void imageKinds();
    void onlyRegularImageFiles();
    void searchOrder();
    void workingFolderNotSearched();
    void embeddedWrittenBesideTheModel();
    void embeddedRefused();
};

void TestTextureSearch::imageKinds_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");

    // The name "a" has no extension, so in these rows the content alone decides the kind.
    QTest::newRow("png") << kPng << "a" << "png";
    QTest::newRow("jpeg") << QByteArray::fromHex("ffd8ffe000104a464946") << "a" << "jpg";
    QTest::newRow("gif") << QByteArray("GIF89a\x01\x00\x01\x00", 10) << "a" << "gif";
    QTest::newRow("bmp") << QByteArray("BM").append(30, '\0') << "a" << "bmp";
    QTest::newRow("tiff") << QByteArray("II*\0\x08\0\0\0", 8) << "a" << "tif";
    QTest::newRow("big-endian tiff") << QByteArray("MM\0*\0\0\0\x08", 8) << "a" << "tif";
    QTest::newRow("dds") << QByteArray("DDS |\0\0\0", 8) << "a" << "dds";
    QTest::newRow("psd") << QByteArray("8BPS\0\x01", 6) << "a" << "psd";
    QTest::newRow("webp") << QByteArray("RIFF\x10\0\0\0WEBPVP8 ", 16) << "a" << "webp";
    // Targa needs both a header that passes and a name ending in tga, in any case, or the bare
    // hint "tga"; either one alone gives no kind, as the next two rows show.
    QTest::newRow("targa by name") << kTga << "maps/GRID.TGA" << "tga";
    QTest::newRow("targa by hint") << kTga << "tga" << "tga";
    QTest::newRow("targa header, other name") << kTga << "a.png" << "";
    QTest::newRow("tga name, text inside") << QByteArray("not an image at all") << "a.tga" << "";
    // A png name over text gives no kind: a name never decides by itself.
    QTest::newRow("text") << QByteArray("#!/bin/sh\nrm -rf ~\n") << "a.png" << "";
    // "BM" alone is refused where the 32-byte row above passes, so a few bytes of signature are
    // not enough.
    QTest::newRow("short bmp") << QByteArray("BM") << "a" << "";
    QTest::newRow("empty") << QByteArray() << "a" << "";
}

void TestTextureSearch::imageKinds()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, name);
    QFETCH(QString, kind);
    // kind() returns null for no kind, which is mapped to "" for the comparison.
    const char *got = ImageFile::kind(reinterpret_cast<const uint8_t *>(bytes.constData()), std::size_t(bytes.size()),
                                      name.toStdString());
    QCOMPARE(QString(got ? got : ""), kind);
}

// Devices and pipes are never read (a pipe would hold the import forever),
// folders and text files are no images; a link to an image is one.
void TestTextureSearch::onlyRegularImageFiles()
{
    orbeltest::TempFolder folder;
    write(folder.file("a.png"), kPng);
    write(folder.file("notes.png"), "plain text");
    // A named pipe with an image name; opening it for reading would wait for a writer.
    QVERIFY(::mkfifo(folder.file("pipe.png").toLocal8Bit().constData(), 0600) == 0);
    QVERIFY(QFile::link(folder.file("a.png"), folder.file("link.png")));
    QDir(folder.path()).mkdir("dir.png");

    QVERIFY(ImageFile::isImage(folder.file("a.png").toStdString()));
    QVERIFY(ImageFile::isImage(folder.file("link.png").toStdString()));
    QVERIFY(!ImageFile::isImage(folder.file("notes.png").toStdString()));
    QVERIFY(!ImageFile::isImage(folder.file("pipe.png").toStdString()));
    QVERIFY(!ImageFile::isImage(folder.file("dir.png").toStdString()));
    QVERIFY(!ImageFile::isImage(folder.file("missing.png").toStdString()));
    // A device with an image-free name that would never end if read.
    QVERIFY(!ImageFile::isImage("/dev/zero"));
}

// The stored name if absolute, then the model's folder with the name, then
// with its last part; Windows separators are folders too; a file that is
// no image is passed over.
void TestTextureSearch::searchOrder()
{
    orbeltest::TempFolder folder;
    const QString model = folder.file("scene/model.fbx");
    write(model, "scene");
    write(folder.file("elsewhere/abs.png"), kPng);
    write(folder.file("scene/abs.png"), kPng);
    write(folder.file("scene/maps/rel.png"), kPng);
    write(folder.file("scene/rel.png"), kPng);
    write(folder.file("scene/bare.jpg"), QByteArray::fromHex("ffd8ffe0"));
    write(folder.file("scene/maps/text.png"), "text");
    write(folder.file("scene/text.png"), kPng);

    const TextureSearch search(model.toStdString());
    // The model's folder is stored as an absolute path.
    QCOMPARE(QString::fromStdString(search.modelFolder()), folder.file("scene"));
    QCOMPARE(found(search, folder.file("elsewhere/abs.png")), folder.file("elsewhere/abs.png"));
    // An absolute name that is missing falls back to its last part inside the model's folder.
    QCOMPARE(found(search, "/gone/abs.png"), folder.file("scene/abs.png"));
    QCOMPARE(found(search, "maps/rel.png"), folder.file("scene/maps/rel.png"));
    QCOMPARE(found(search, "maps\\rel.png"), folder.file("scene/maps/rel.png"));
    // A drive-letter path with backslashes shrinks to "bare.jpg", which is found directly in the
    // model's folder.
    QCOMPARE(found(search, "D:\\art\\maps\\bare.jpg"), folder.file("scene/bare.jpg"));
    // The "." and ".." parts are resolved, so this reaches the same file as "maps/rel.png".
    QCOMPARE(found(search, "../scene/./maps/rel.png"), folder.file("scene/maps/rel.png"));
    // maps/text.png holds text and is skipped; the last-part match scene/text.png holds image
    // bytes and is taken.
    QCOMPARE(found(search, "maps/text.png"), folder.file("scene/text.png"));
    QCOMPARE(found(search, "nothing.png"), QString());
    // Empty names and a bare ".." find nothing.
    QCOMPARE(found(search, ""), QString());
    QCOMPARE(found(search, ".."), QString());
}

// A relative name is the model's, not the process's: the working folder is
// not where a model keeps its files.
void TestTextureSearch::workingFolderNotSearched()
{
    orbeltest::TempFolder folder;
    write(folder.file("work/here.png"), kPng);
    write(folder.file("scene/model.fbx"), "scene");
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(folder.file("work")));
    // The relative model path is resolved against the working folder while "work" is current; the
    // check on the model's folder below runs after the restore and still expects "scene".
    const TextureSearch search("../scene/model.fbx");
    const QString result = found(search, "here.png");
    // Restored before the QCOMPAREs, because a failing QCOMPARE returns at once and would leave
    // the process in the wrong folder.
    QDir::setCurrent(previous);
    QCOMPARE(result, QString());
    QCOMPARE(QString::fromStdString(search.modelFolder()), folder.file("scene"));
}

// Into "<model>.fbm" beside the model, under the stored name's last part:
// a name cannot climb out of the folder nor hide; a file of the same
// content is kept, another is replaced.
void TestTextureSearch::embeddedWrittenBesideTheModel()
{
    orbeltest::TempFolder folder;
    const QString model = folder.file("model.fbx");
    write(model, "scene");
    const TextureSearch search(model.toStdString());
    const auto png = embedded(kPng, "png");

    // Only the part after the last backslash is kept.
    QCOMPARE(QString::fromStdString(search.writeEmbedded("C:\\maps\\grid.png", *png)), folder.file("model.fbm/grid.png"));
    QFile written(folder.file("model.fbm/grid.png"));
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.readAll(), kPng);

    // The climbing parts are dropped, so the file stays inside model.fbm.
    QCOMPARE(QString::fromStdString(search.writeEmbedded("..\\..\\..\\evil.png", *png)),
             folder.file("model.fbm/evil.png"));
    // The leading dot is stripped, so ".profile" is written as "profile".
    QCOMPARE(QString::fromStdString(search.writeEmbedded("../.profile", *png)), folder.file("model.fbm/profile"));
    // A name of the form "*<n>" becomes "texture<n>", with the hint as its extension.
    QCOMPARE(QString::fromStdString(search.writeEmbedded("*3", *png)), folder.file("model.fbm/texture3.png"));
    // A name with an empty last part falls back to texture0.png.
    QCOMPARE(QString::fromStdString(search.writeEmbedded("maps/", *png)), folder.file("model.fbm/texture0.png"));

    struct stat before, after;
    // An unchanged inode after writing the same bytes shows the existing file was kept, not made
    // anew.
    QVERIFY(::stat(folder.file("model.fbm/grid.png").toLocal8Bit().constData(), &before) == 0);
    search.writeEmbedded("grid.png", *png);
    QVERIFY(::stat(folder.file("model.fbm/grid.png").toLocal8Bit().constData(), &after) == 0);
    QCOMPARE(after.st_ino, before.st_ino);

    const QByteArray other = kPng + "other";
    // Different bytes under the same name replace the file's content.
    search.writeEmbedded("grid.png", *embedded(other, "png"));
    QFile replaced(folder.file("model.fbm/grid.png"));
    QVERIFY(replaced.open(QIODevice::ReadOnly));
    QCOMPARE(replaced.readAll(), other);
    // Five files: grid.png, evil.png, profile, texture3.png and texture0.png.
    QCOMPARE(QDir(folder.file("model.fbm")).entryList(QDir::Files).size(), 5);
}

// Data that is no image, raw texels, or a folder that cannot be made give
// no file.
void TestTextureSearch::embeddedRefused()
{
    orbeltest::TempFolder folder;
    const QString model = folder.file("model.fbx");
    write(model, "scene");
    const TextureSearch search(model.toStdString());
    QCOMPARE(search.writeEmbedded("run.sh", *embedded("#!/bin/sh\n", "")), std::string());
    // A png hint over script bytes is refused as well: the content must pass as an image.
    QCOMPARE(search.writeEmbedded("fake.png", *embedded("#!/bin/sh\n", "png")), std::string());
    auto raw = embedded(kPng, "png");
    // A nonzero height marks raw texels, which are refused even when the bytes would pass as png.
    raw->mHeight = 1;
    QCOMPARE(search.writeEmbedded("raw.png", *raw), std::string());
    QVERIFY(!QFileInfo::exists(folder.file("model.fbm/run.sh")));
    QVERIFY(!QFileInfo::exists(folder.file("model.fbm/fake.png")));

    orbeltest::TempFolder blocked;
    write(blocked.file("model.fbx"), "scene");
    // A plain file sits where the folder must be made, so no folder can be created and no path
    // comes back.
    write(blocked.file("model.fbm"), "a file where the folder would be");
    const TextureSearch blockedSearch(blocked.file("model.fbx").toStdString());
    QCOMPARE(blockedSearch.writeEmbedded("grid.png", *embedded(kPng, "png")), std::string());
}

ORBEL_TEST_MAIN(TestTextureSearch)
#include "tst_texturesearch.moc"
