// The global settings' camera name as FBX text files of version 7 and 6
// state it; anything else leaves the format's default.
#include "testsupport.h"

#include "fbxdefaultcamerareader.h"

using meshgate::FbxDefaultCameraReader;

class TestFbxDefaultCameraReader : public QObject
{
    Q_OBJECT

private slots:
    void nameOfTheSettings_data();
    void nameOfTheSettings();
};

void TestFbxDefaultCameraReader::nameOfTheSettings_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("name");
    // Rows where the reader should find no name in the settings expect kFormatDefault, read as
    // Latin-1, so these rows follow whatever that constant holds.
    const QString fallback = QString::fromLatin1(FbxDefaultCameraReader::kFormatDefault);
    QTest::newRow("version 7") << QByteArray("GlobalSettings:  {\n\tProperties70:  {\n"
                                             "\t\tP: \"UpAxis\", \"int\", \"Integer\", \"\",1\n"
                                             "\t\tP: \"DefaultCamera\", \"KString\", \"\", \"\", \"Producer Left\"\n"
                                             "\t}\n}\n")
                               << "Producer Left";
    // Version 6 writes a Property: line with one field fewer before the value. The é travels as
    // UTF-8 bytes and is compared after fromStdString decodes the reader's string as UTF-8.
    QTest::newRow("version 6") << QByteArray("GlobalSettings:  {\n\tProperties60:  {\n"
                                             "\t\tProperty: \"DefaultCamera\", \"KString\", \"\", \"Caméra 1\"\n"
                                             "\t}\n}\n")
                               << QString::fromUtf8("Caméra 1");
    QTest::newRow("not stated") << QByteArray("GlobalSettings:  {\n\tProperties70:  {\n\t}\n}\n") << fallback;
    // The value 7 is unquoted, so the row expects it not to be taken as a name.
    QTest::newRow("a number, not a name")
        << QByteArray("GlobalSettings:  {\n\tProperties70:  {\n\t\tP: \"DefaultCamera\", \"KString\", \"\", \"\",7\n"
                      "\t}\n}\n")
        << fallback;
    // The same property inside a camera's NodeAttribute under Objects must not count; only the one
    // under GlobalSettings does.
    QTest::newRow("a camera's own property, not the settings'")
        << QByteArray("Objects:  {\n\tNodeAttribute: 1, \"NodeAttribute::C\", \"Camera\" {\n\t\tProperties70:  {\n"
                      "\t\t\tP: \"DefaultCamera\", \"KString\", \"\", \"\", \"Producer Top\"\n\t\t}\n\t}\n}\n")
        << fallback;
    // The text ends mid-line before any value, so the row expects the fallback and no reading past
    // the given size.
    QTest::newRow("cut off before the value") << QByteArray("GlobalSettings:  {\n\tProperties70:  {\n"
                                                            "\t\tP: \"DefaultCamera\", \"KString\"")
                                              << fallback;
}

void TestFbxDefaultCameraReader::nameOfTheSettings()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, name);
    FbxDefaultCameraReader reader;
    // The size is passed apart from the pointer; for the cut-off row it marks where the text ends.
    reader.read(text.constData(), std::size_t(text.size()));
    QCOMPARE(QString::fromStdString(reader.name()), name);
}

ORBEL_TEST_MAIN(TestFbxDefaultCameraReader)
#include "tst_fbxdefaultcamerareader.moc"
