/*
 * Writes each sample text to a temporary scene.fbx and checks what EmbeddedContentCheck::sound
 * says of it. Only the base64 strings after a "Content:" key are judged, by their letters, where
 * padding sits and the length left over after whole groups of four. Text after the content, the
 * key inside other text, a binary file and a missing file all pass. A text that fails must come
 * with a reason, and one that passes with none.
 */
#include "testsupport.h"

#include "embeddedcontentcheck.h"

#include <QFile>

using meshgate::EmbeddedContentCheck;

class TestEmbeddedContentCheck : public QObject
{
    Q_OBJECT

private slots:
    void texts_data();
    void texts();
    void strayLetterAcrossReadPieces();
};

void TestEmbeddedContentCheck::texts_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("sound");

    QTest::newRow("one string") << QByteArray("Video: 1 {\n\t\tContent: ,\"iVBORw0KGgo=\"\n\t}\n") << true;
    QTest::newRow("strings over lines") << QByteArray("\t\tContent: ,\n \"iVBORw0K\",\n \"R2dv+/==\"\n\t}\n") << true;
    QTest::newRow("empty string") << QByteArray("Content: ,\"\"\n") << true;
    QTest::newRow("stray blank") << QByteArray("Content: ,\"iVBO Rw0K\"\n") << false;
    QTest::newRow("stray letter") << QByteArray("Content: ,\"iVBO-Rw0K\"\n") << false;
    QTest::newRow("padding inside") << QByteArray("Content: ,\"iVB=Rw0K\"\n") << false;
    QTest::newRow("three padding letters") << QByteArray("Content: ,\"iV===\"\n") << false;
    // Six letters are one group of four plus two, which still encode one byte, so no padding is
    // needed.
    QTest::newRow("unpadded, two over") << QByteArray("Content: ,\"QUJDRA\"\n") << true;
    QTest::newRow("unpadded, three over") << QByteArray("Content: ,\"QUJDREU\"\n") << true;
    // Five letters leave one over, which cannot encode a whole byte.
    QTest::newRow("unpadded, one over") << QByteArray("Content: ,\"QUJDR\"\n") << false;
    // Seven letters with padding make no whole group of four.
    QTest::newRow("padded, one short") << QByteArray("Content: ,\"QUJDRE=\"\n") << false;
    QTest::newRow("padded, one over") << QByteArray("Content: ,\"QUJDREUF=\"\n") << false;
    QTest::newRow("stray in a later line") << QByteArray("\tContent: ,\n \"iVBORw0K\",\n \"R2d<\"\n") << false;
    QTest::newRow("non-ascii byte") << QByteArray("Content: ,\"iVBO\xe6Rw0K\"\n") << false;
    // Only the content's strings are base64: what follows it, and the key
    // inside other text, are not looked at.
    QTest::newRow("after the content") << QByteArray("Content: ,\"QUJD\"\n}\nP: \"a b\", \"-<>\"\n") << true;
    QTest::newRow("key inside a line") << QByteArray("P: \"Note\", \"KString\", \"\", \"\", \"Content: ,\"bad -\"\n")
                                       << true;
    QTest::newRow("another key") << QByteArray("Contents: ,\"bad -\"\n") << true;
    static const char binary[] = "Kaydara FBX Binary  \0\x1a\0\nContent: ,\"bad -\"\n";
    // The size minus one keeps the header's zero bytes inside the array, so the check sees a
    // binary file and passes it.
    QTest::newRow("binary file") << QByteArray(binary, sizeof binary - 1) << true;
}

void TestEmbeddedContentCheck::texts()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, sound);
    orbeltest::TempFolder folder;
    QFile file(folder.file("scene.fbx"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
    file.close();
    std::string why;
    QCOMPARE(EmbeddedContentCheck::sound(file.fileName().toStdString(), why), sound);
    // The reason is filled exactly when the text is refused.
    QCOMPARE(why.empty(), sound);
}

// The file is read in pieces: a string that runs over a piece's end is
// still checked to its end.
void TestEmbeddedContentCheck::strayLetterAcrossReadPieces()
{
    orbeltest::TempFolder folder;
    QFile file(folder.file("scene.fbx"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The blank sits past 200000 letters, beyond the end of the first piece read.
    file.write("Content: ,\"" + QByteArray(200000, 'A') + "A A\"\n");
    file.close();
    std::string why;
    QVERIFY(!EmbeddedContentCheck::sound(file.fileName().toStdString(), why));
    // A file that does not exist is reported as sound.
    QVERIFY(EmbeddedContentCheck::sound(folder.file("missing.fbx").toStdString(), why));
}

ORBEL_TEST_MAIN(TestEmbeddedContentCheck)
#include "tst_embeddedcontentcheck.moc"
