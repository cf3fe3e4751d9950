/*
 * Tests texture sharing in two settings: within this process, and against a second process driven
 * through SenderProcess commands such as "fill", "split", "size" and "peek". Each test starts from
 * init, which gives it its own sender list and a new current GL context. A picture goes into a
 * PictureTexture, is sent, is received into a second PictureTexture and is read back through
 * received(), and the test then compares single pixel colours. forgeHeader writes straight into a
 * sender's shared frame header, so the tests can check that the receiver refuses frames whose
 * header no longer matches the segment or the sender list.
 */
#include "glreadback.h"
#include "senderprocess.h"
#include "testsupport.h"

#include "textureshare/sharedframesegment.h"
#include "textureshare/texturesharerecords.h"
#include "textureshare/texturesharereceiver.h"
#include "textureshare/textureshareregistry.h"
#include "textureshare/texturesharesender.h"
#include "utils/imageconversion.h"

#include <QOpenGLFunctions>
#include <QPainter>
#include <QSharedMemory>

#include <cstring>

using orbeltest::SenderProcess;

namespace {

const QColor Red(255, 0, 0);
const QColor Green(0, 255, 0);
const QColor Blue(0, 0, 255);

// Transparent black, so a target that was never written reads back as (0, 0, 0, 0), which
// forgedHeadersAreRefused checks.
QImage cleared(QSize size)
{
    QImage image(size, QImage::Format_RGBA8888);
    image.fill(Qt::transparent);
    return image;
}

// A texture of the current context holding the picture the GL way up (the
// picture's top row at t = 1), as a framebuffer would hold it.
class PictureTexture
{
public:
    // mirrored() puts the picture's top row last, and glTexImage2D stores that last row at t = 1.
    // The min filter must be set because the GL default uses mipmaps, and a texture without mipmap
    // levels would be incomplete under it.
    explicit PictureTexture(const QImage &picture)
    {
        const QImage rows = ImageConversion::converted(picture, QImage::Format_RGBA8888).mirrored();
        glGenTextures(1, &id);
        glBindTexture(GL_TEXTURE_2D, id);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, rows.width(), rows.height(), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     rows.constBits());
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    // Blank target of the given size for a receiver to write into.
    explicit PictureTexture(QSize size) : PictureTexture(cleared(size)) {}
    // Deletes the name in whichever context is current, so an instance must not outlive the test's
    // GL context.
    ~PictureTexture() { glDeleteTextures(1, &id); }

    GLuint id = 0;
};

// The top colour gets height / 2 rows and the bottom colour the rest. For height 6, rows 0–2 are
// top and 3–5 are bottom; for height 5, two rows are top and three are bottom.
QImage split(QSize size, const QColor &top, const QColor &bottom)
{
    QImage image(size, QImage::Format_RGBA8888);
    QPainter painter(&image);
    painter.fillRect(0, 0, size.width(), size.height() / 2, top);
    painter.fillRect(0, size.height() / 2, size.width(), size.height() - size.height() / 2, bottom);
    return image;
}

// The received texture as an image, its first row (t = 0) on top.
QImage received(const PictureTexture &texture, QSize size)
{
    return orbeltest::readTexture(texture.id, size);
}

// Walks every index below senderCount() and keeps only the names senderNameInfo reports, so an
// entry that reads as gone is left out even while its slot exists.
QStringList senderNames()
{
    QStringList names;
    for (int i = 0; i < TextureShareReceiver::senderCount(); ++i) {
        QString name;
        if (TextureShareReceiver::senderNameInfo(i, &name, nullptr, nullptr))
            names << name;
    }
    return names;
}

// Writes into the header of a sender's frame segment, as a hostile or
// broken sender could.
void forgeHeader(const TextureShareRegistry::Sender &sender, const std::function<void(textureshare::FrameHeader &)> &edit)
{
    // The segment's QSharedMemory lock is held around the edit, so the write does not interleave
    // with anyone who locks the same segment.
    QSharedMemory memory(TextureShareRegistry::segmentKey(sender));
    QVERIFY(memory.attach());
    memory.lock();
    edit(*static_cast<textureshare::FrameHeader *>(memory.data()));
    memory.unlock();
}

} // namespace

class TestTextureShare : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void frameTravelsTopDownInOneProcess();
    void namesAreCheckedAndUnique_data();
    void namesAreCheckedAndUnique();
    void framesOfASecondProcessFollowColourAndSize();
    void framesOfThisProcessReachASecondProcess();
    void killedSenderIsStaleAndItsMemoryIsReclaimed();
    void forgedHeadersAreRefused_data();
    void forgedHeadersAreRefused();

private:
    // Recreated for each test function by init().
    std::unique_ptr<orbeltest::GLTestContext> m_gl;
};

void TestTextureShare::init()
{
    orbeltest::useOwnSenderList();
    // The old context goes first: its release would leave none current.
    m_gl.reset();
    // Creating the new context makes it current for the whole test function.
    m_gl = std::make_unique<orbeltest::GLTestContext>();
    QVERIFY(m_gl->isValid());
}

void TestTextureShare::frameTravelsTopDownInOneProcess()
{
    const QSize size(8, 6);
    TextureShareSender sender;
    QVERIFY(sender.initSender(QStringLiteral("Cam A"), 8, 6));
    QCOMPARE(senderNames(), QStringList{QStringLiteral("Cam A")});
    quint32 width = 0;
    quint32 height = 0;
    // A null name pointer asks for the size only.
    QVERIFY(TextureShareReceiver::senderNameInfo(0, nullptr, &width, &height));
    QCOMPARE(QSize(int(width), int(height)), size);

    // Red over blue. Sent with the default orientation, the receiver's first row is red and its
    // last row is blue.
    PictureTexture picture(split(size, Red, Blue));
    QVERIFY(sender.sendTexture(picture.id, GL_TEXTURE_2D, 8, 6));

    TextureShareReceiver receiver;
    width = height = 0;
    QVERIFY(receiver.initReceiver(QStringLiteral("Cam A"), width, height));
    QCOMPARE(QSize(int(width), int(height)), size);
    PictureTexture target(size);
    QVERIFY(receiver.receiveTexture(QStringLiteral("Cam A"), target.id, GL_TEXTURE_2D, width, height));
    const QImage image = received(target, size);
    QCOMPARE(image.pixelColor(0, 0), Red);
    QCOMPARE(image.pixelColor(7, 5), Blue);

    // The texture as it is, without turning it over.
    QVERIFY(sender.sendTexture(picture.id, GL_TEXTURE_2D, 8, 6, false));
    QVERIFY(receiver.receiveTexture(QStringLiteral("Cam A"), target.id, GL_TEXTURE_2D, width, height));
    // Sent without turning, the texture's t = 0 row holds the picture's bottom row, so the
    // receiver's first row is blue.
    QCOMPARE(received(target, size).pixelColor(0, 0), Blue);

    sender.releaseSender();
    QVERIFY(senderNames().isEmpty());
    // After release the name is gone from the list, and receiving from it fails.
    QVERIFY(!receiver.receiveTexture(QStringLiteral("Cam A"), target.id, GL_TEXTURE_2D, width, height));
}

void TestTextureShare::namesAreCheckedAndUnique_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("empty") << QString() << false;
    // The limit is 255 bytes, with 255 accepted and 256 refused.
    QTest::newRow("255 bytes") << QString(255, QLatin1Char('n')) << true;
    QTest::newRow("256 bytes") << QString(256, QLatin1Char('n')) << false;
    // 128 letters of U+00E9 take two UTF-8 bytes each, 256 bytes in all, so the length is counted
    // in encoded bytes, not characters.
    QTest::newRow("two-byte letters over 255 bytes") << QString(128, QChar(0x00E9)) << false;
    QTest::newRow("NUL inside") << QStringLiteral("a") + QChar(0) + QStringLiteral("b") << false;
}

void TestTextureShare::namesAreCheckedAndUnique()
{
    QFETCH(QString, name);
    QFETCH(bool, accepted);
    TextureShareSender sender;
    QCOMPARE(sender.initSender(name, 4, 4), accepted);
    QCOMPARE(senderNames(), accepted ? QStringList{name} : QStringList());
    if (!accepted)
        return;
    // A second sender is refused the name already taken, and also an oversized side; the list
    // keeps only the first sender.
    TextureShareSender second;
    QVERIFY(!second.initSender(name, 4, 4));
    QVERIFY(!second.initSender(QStringLiteral("huge"), textureshare::MaxSide + 1, 4));
    QCOMPARE(senderNames(), QStringList{name});
}

void TestTextureShare::framesOfASecondProcessFollowColourAndSize()
{
    SenderProcess process;
    // The second process gets this test's namespace so that both share one sender list.
    QVERIFY(process.start(TextureShareRegistry::namespaceName(), QStringLiteral("Other program"), QSize(16, 8)));
    QCOMPARE(senderNames(), QStringList{QStringLiteral("Other program")});

    TextureShareReceiver receiver;
    quint32 width = 0;
    quint32 height = 0;
    QVERIFY(receiver.initReceiver(QStringLiteral("Other program"), width, height));
    QCOMPARE(QSize(int(width), int(height)), QSize(16, 8));
    PictureTexture target(QSize(16, 8));
    for (const QColor &colour : {Red, Green}) {
        QVERIFY(process.command(QStringLiteral("fill ") + colour.name().mid(1)));
        QVERIFY(receiver.receiveTexture(QStringLiteral("Other program"), target.id, GL_TEXTURE_2D, width, height));
        // The pixel (8, 4) lies in the bottom half of a 16×8 frame and reads the same for either
        // orientation.
        QCOMPARE(received(target, QSize(16, 8)).pixelColor(8, 4), colour);
    }
    QVERIFY(process.command(QStringLiteral("split ff0000 0000ff")));
    QVERIFY(receiver.receiveTexture(QStringLiteral("Other program"), target.id, GL_TEXTURE_2D, width, height));
    QImage image = received(target, QSize(16, 8));
    QCOMPARE(image.pixelColor(0, 0), Red);
    QCOMPARE(image.pixelColor(15, 7), Blue);

    // A new size is announced first and taken at the next frame.
    QVERIFY(process.command(QStringLiteral("size 32 20")));
    QVERIFY(process.command(QStringLiteral("fill 00ff00")));
    // The first receive after the size change fails, but it writes the new size into width and
    // height; the second call, with those values, succeeds.
    QVERIFY(!receiver.receiveTexture(QStringLiteral("Other program"), target.id, GL_TEXTURE_2D, width, height));
    QCOMPARE(QSize(int(width), int(height)), QSize(32, 20));
    QVERIFY(receiver.receiveTexture(QStringLiteral("Other program"), target.id, GL_TEXTURE_2D, width, height));
    image = received(target, QSize(32, 20));
    QCOMPARE(image.pixelColor(31, 19), Green);
}

void TestTextureShare::framesOfThisProcessReachASecondProcess()
{
    SenderProcess reader;
    QVERIFY(reader.start(TextureShareRegistry::namespaceName(), QStringLiteral("Reader"), QSize(4, 4)));
    // Before any sender of that name exists, the reader answers "none".
    QCOMPARE(reader.ask(QStringLiteral("peek Frame out")), QByteArray("none"));

    // As an output sends its rendered frame: the GL way up, turned over.
    TextureShareSender sender;
    QVERIFY(sender.initSender(QStringLiteral("Frame out"), 24, 12));
    PictureTexture red(split(QSize(24, 12), Red, Blue));
    // Turned over, so the reader sees the picture's top row, red, first.
    QVERIFY(sender.sendTexture(red.id, GL_TEXTURE_2D, 24, 12, true));
    QCOMPARE(reader.ask(QStringLiteral("peek Frame out")), QByteArray("frame 24 12 ff0000 0000ff"));

    // A frame of another size: the reader finds the new size at once.
    PictureTexture green(split(QSize(40, 30), Green, Green));
    QVERIFY(sender.sendTexture(green.id, GL_TEXTURE_2D, 40, 30, true));
    QCOMPARE(reader.ask(QStringLiteral("peek Frame out")), QByteArray("frame 40 30 00ff00 00ff00"));

    sender.releaseSender();
    // After release the reader finds no frame.
    QCOMPARE(reader.ask(QStringLiteral("peek Frame out")), QByteArray("none"));
}

void TestTextureShare::killedSenderIsStaleAndItsMemoryIsReclaimed()
{
    SenderProcess process;
    QVERIFY(process.start(TextureShareRegistry::namespaceName(), QStringLiteral("Crashing"), QSize(8, 8)));
    QVERIFY(process.command(QStringLiteral("fill ff0000")));
    TextureShareRegistry registry;
    const std::optional<TextureShareRegistry::Sender> dead = registry.find(QStringLiteral("Crashing"));
    QVERIFY(dead);

    TextureShareReceiver receiver;
    // No initReceiver is called here, so the caller supplies the size that receiveTexture expects.
    quint32 width = 8;
    quint32 height = 8;
    PictureTexture target(QSize(8, 8));
    QVERIFY(receiver.receiveTexture(QStringLiteral("Crashing"), target.id, GL_TEXTURE_2D, width, height));

    process.kill();
    // Its entry and frame are still in shared memory, but read as gone.
    QVERIFY(senderNames().isEmpty());
    QVERIFY(!registry.find(QStringLiteral("Crashing")));
    // The failed receive leaves the size as it was, and the target keeps the last red frame.
    QVERIFY(!receiver.receiveTexture(QStringLiteral("Crashing"), target.id, GL_TEXTURE_2D, width, height));
    QCOMPARE(QSize(int(width), int(height)), QSize(8, 8));
    QCOMPARE(received(target, QSize(8, 8)).pixelColor(4, 4), Red);

    // The next sender of the name takes the place and frees the old frame.
    TextureShareSender next;
    QVERIFY(next.initSender(QStringLiteral("Crashing"), 4, 4));
    // The dead sender's old segment key no longer attaches: the new sender of the name has removed
    // it.
    QSharedMemory old(TextureShareRegistry::segmentKey(*dead));
    QVERIFY(!old.attach());
    QCOMPARE(old.error(), QSharedMemory::NotFound);
}

void TestTextureShare::forgedHeadersAreRefused_data()
{
    QTest::addColumn<int>("forgery");
    QTest::newRow("more pixels than the segment holds") << 0;
    QTest::newRow("a size the sender list does not announce") << 1;
    QTest::newRow("unknown layout") << 2;
    QTest::newRow("another owner") << 3;
}

void TestTextureShare::forgedHeadersAreRefused()
{
    QFETCH(int, forgery);
    TextureShareSender sender;
    QVERIFY(sender.initSender(QStringLiteral("Forged"), 8, 8));
    PictureTexture picture(split(QSize(8, 8), Red, Red));
    QVERIFY(sender.sendTexture(picture.id, GL_TEXTURE_2D, 8, 8));
    TextureShareRegistry registry;
    // The find result is dereferenced unchecked; the sender has just been announced.
    TextureShareRegistry::Sender announced = *registry.find(QStringLiteral("Forged"));

    forgeHeader(announced, [forgery](textureshare::FrameHeader &header) {
        switch (forgery) {
        // Cases 0 and 1 write the same header; they differ only in whether the list is updated to
        // match below.
        case 0:
        case 1:
            header.width = 64;
            header.height = 64;
            break;
        case 2:
            header.headerSize = 16;
            break;
        default:
            // Any process id other than this sender's.
            header.ownerPid = 1;
            break;
        }
    });
    if (forgery == 0) {
        // The list agrees with the header: only the segment's size tells.
        announced.width = announced.height = 64;
        // In case 0 the list also announces 64×64, so only the segment, which is sized for 8×8,
        // shows the mismatch.
        QVERIFY(registry.update(announced));
    }

    TextureShareReceiver receiver;
    // 64×64 in case 0, 8×8 otherwise.
    quint32 width = announced.width;
    quint32 height = announced.height;
    PictureTexture target {QSize(int(width), int(height))};
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Texture sharing: the frame of \"Forged\" is refused"));
    QVERIFY(!receiver.receiveTexture(QStringLiteral("Forged"), target.id, GL_TEXTURE_2D, width, height));
    QCOMPARE(width, announced.width);
    // The refused frame wrote nothing, so the target stays transparent.
    QCOMPARE(received(target, QSize(int(width), int(height))).pixelColor(0, 0), QColor(0, 0, 0, 0));
}

ORBEL_TEST_MAIN(TestTextureShare)
#include "tst_sharing.moc"
