/*
 * Adds the editor's plug-in folder to the plug-in list in FFGL hosts' config.xml files and drops
 * entries that earlier installations wrote there. initFFGLAgents reads the hosts folder and the
 * remembered folders from the settings and calls initResolumeConfig for each host whose file
 * exists. That decodes the bytes while keeping the byte-order mark and codec, lets scanConfig walk
 * the text with an XML reader and record edits as character ranges, splices them into the original
 * text with applyEdits, and hands the result to writeConfig. Because only the recorded ranges
 * change, the rest of the text is written back as it was read.
 */
#include "ffglregistration.h"

#include "editorsettings.h"
#include "utils/atomicfile.h"
#include "utils/prompt.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextCodec>
#include <QXmlStreamReader>

#include <algorithm>

namespace {

const QString hostsFolderKey = QStringLiteral("ffglHostsFolder");
const QString registeredFoldersKey = QStringLiteral("ffglRegisteredFolders");

struct FFGLHost
{
    const char *name;
    const char *configPath; // below the hosts' documents folder
};

// Each config path is appended to the hosts folder, and a host whose file does not exist is
// skipped.
const FFGLHost hosts[] = {
    {"Resolume Avenue 3", "/Resolume Avenue 3/preferences/config.xml"},
    {"Resolume Avenue 4", "/Resolume Avenue 4/preferences/config.xml"},
    {"Resolume Arena 4", "/Resolume Arena 4/preferences/config.xml"},
};

// Folder paths compare as the file system does: exactly, but without a
// trailing separator or "." parts making a difference.
bool sameFolder(const QString &a, const QString &b)
{
    // An empty path never matches, and the comparison is case-sensitive: "C:/x/" and "C:/x/./"
    // both clean to "C:/x" and match, while "C:/X" does not.
    return !a.isEmpty() && !b.isEmpty() && QDir::cleanPath(a) == QDir::cleanPath(b);
}

QString attributeEscaped(const QString &text)
{
    // toHtmlEscaped covers &, <, > and the double quote but not the apostrophe, which is replaced
    // here.
    QString out = text.toHtmlEscaped();
    out.replace(QLatin1Char('\''), QStringLiteral("&apos;"));
    return out;
}

bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

// The file's text and what it takes to turn the text back into the same
// bytes: the byte-order mark as it stood and the codec of the rest.
struct DecodedFile
{
    QByteArray bom;
    QTextCodec *codec = nullptr;
    QString text;

    static DecodedFile decode(const QByteArray &bytes)
    {
        DecodedFile file;
        file.codec = QTextCodec::codecForUtfText(bytes, QTextCodec::codecForName("UTF-8"));
        const QByteArray name = file.codec->name();
        // For a UTF-16 or UTF-32 codec the leading 2 or 4 bytes are kept as the mark; a UTF-8 file
        // keeps 3 bytes only when they are the mark itself, otherwise bom stays empty.
        int bomLength = 0;
        if (name == "UTF-8" && bytes.startsWith("\xEF\xBB\xBF"))
            bomLength = 3;
        else if (name.startsWith("UTF-16"))
            bomLength = 2;
        else if (name.startsWith("UTF-32"))
            bomLength = 4;
        file.bom = bytes.left(bomLength);
        // The mark is already cut off and kept apart, so the decoder is told not to look for one.
        QTextDecoder decoder(file.codec, QTextCodec::IgnoreHeader);
        file.text = decoder.toUnicode(bytes.mid(bomLength));
        return file;
    }

    QByteArray encode(const QString &newText) const
    {
        // The encoder must not add a mark of its own: the stored bom is put in front as it stood,
        // so an unchanged text encodes to the original bytes.
        QTextEncoder encoder(codec, QTextCodec::IgnoreHeader);
        return bom + encoder.fromUnicode(newText);
    }
};

// One change of the text: the characters [from, to) replaced by text.
struct Edit
{
    int from;
    int to;
    QString text;
};

// What a walk through the file found, with the edits that register the
// plug-in folder.
struct ConfigScan
{
    // parsed is true only when the reader reached the end without an error; present means
    // pluginFolder is already listed, staleFound that an entry naming a previous folder was marked
    // for removal.
    bool parsed = false;
    bool listFound = false;
    bool present = false;
    bool staleFound = false;
    QVector<Edit> edits;
};

// The removal of an element that stands on a line of its own takes the
// line's indentation and line break with it.
int widenToLine(const QString &text, int from)
{
    // For example, with "x\r\n    <directory/>" and from at the '<', the walk passes the four
    // blanks and then the "\n" and "\r", so the removal starts right after "x".
    int start = from;
    while (start > 0 && isBlank(text.at(start - 1)))
        --start;
    if (start > 0 && text.at(start - 1) == QLatin1Char('\n')) {
        --start;
        if (start > 0 && text.at(start - 1) == QLatin1Char('\r'))
            --start;
        return start;
    }
    // When anything other than blanks stands before the element on its line, only the element
    // itself is removed.
    return from;
}

// The indentation in front of position at, when only blanks stand between
// it and the line break before it; null otherwise.
QString lineIndent(const QString &text, int at)
{
    int start = at;
    while (start > 0 && isBlank(text.at(start - 1)))
        --start;
    // At the start of the text, or with other text before it on the line, the result is null; an
    // element at column 0 after a line break yields an empty string that is not null.
    if (start == 0 || text.at(start - 1) != QLatin1Char('\n'))
        return QString();
    return text.mid(start, at - start);
}

QString lineBreakBefore(const QString &text, int at)
{
    int i = at;
    while (i > 0 && text.at(i - 1) != QLatin1Char('\n'))
        --i;
    // Looks at the break that ends the previous line and copies its style; on the first line it is
    // "\n".
    return i > 1 && text.at(i - 2) == QLatin1Char('\r') ? QStringLiteral("\r\n") : QStringLiteral("\n");
}

ConfigScan scanConfig(const QString &text, const QString &pluginFolder, const QStringList &previousFolders)
{
    ConfigScan scan;
    QXmlStreamReader reader(text);
    // inVideo is set by any video element and cleared only when the list ends; completed limits
    // the work to the first pluginDirectories list found inside a video element.
    bool inVideo = false;
    bool inList = false;
    bool completed = false;
    int listDepth = 0;          // element depth inside the plug-in list
    int staleDepth = -1;        // depth at which a stale entry being dropped began
    int staleFrom = 0;
    QString childIndent;        // the indentation of the list's first entry
    int listStartFrom = 0, listStartTo = 0;
    QString listName;

    // The reader's offsets mark where it stopped reading, which after text
    // is a character into the next tag; an element's tag therefore starts at
    // the last '<' before its end (no '<' stands inside a tag).
    int previousStartEnd = -1;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        const int after = int(reader.characterOffset());
        // A self-closed element yields its end token without the offset moving, so an end token at
        // the previous start's offset is self-closed and both its positions equal that offset.
        const bool selfClosed = token == QXmlStreamReader::EndElement && after == previousStartEnd;
        const int before = selfClosed ? after : text.lastIndexOf(QLatin1Char('<'), after - 1);
        previousStartEnd = token == QXmlStreamReader::StartElement ? after : -1;
        if (token == QXmlStreamReader::StartElement) {
            const QStringRef name = reader.name();
            if (name == QLatin1String("video"))
                inVideo = true;
            if (inList) {
                ++listDepth;
                // Only direct children named directory are looked at; the first one, stale or not,
                // sets the indentation the new entry gets.
                if (listDepth == 1 && name == QLatin1String("directory") && staleDepth < 0) {
                    if (childIndent.isNull())
                        childIndent = lineIndent(text, before);
                    const QString path = reader.attributes().value(QLatin1String("path")).toString();
                    // The own folder is checked first, so an entry that equals it is never marked
                    // for removal.
                    if (sameFolder(path, pluginFolder)) {
                        scan.present = true;
                    } else if (std::any_of(previousFolders.cbegin(), previousFolders.cend(),
                                           [&path](const QString &old) { return sameFolder(path, old); })) {
                        scan.staleFound = true;
                        staleDepth = listDepth;
                        // The removal begins at the entry's '<' and is widened to its line when
                        // its end is reached.
                        staleFrom = before;
                    }
                }
            } else if (inVideo && !completed && name == QLatin1String("pluginDirectories")) {
                inList = true;
                scan.listFound = true;
                listDepth = 0;
                listStartFrom = before;
                listStartTo = after;
                listName = reader.qualifiedName().toString();
            }
        } else if (token == QXmlStreamReader::EndElement) {
            // An end token at depth 0 inside the list is the list's own end tag, since every
            // child's start raised the depth.
            if (inList && listDepth == 0) {
                // The end of the plug-in list: the new entry goes last.
                inList = false;
                completed = true;
                inVideo = false;
                const QString entry = QStringLiteral("<directory path=\"%1\"/>").arg(attributeEscaped(pluginFolder));
                // Here before equals after only for a self-closed list.
                if (before == after) {
                    // <pluginDirectories/>: open it up around the entry.
                    const QString start = text.mid(listStartFrom, listStartTo - listStartFrom);
                    // The part from "/>" to the end of the start tag is replaced, so
                    // "<pluginDirectories/>" becomes "<pluginDirectories>" with the entry and an
                    // end tag after it, written with the qualified name so a prefix survives.
                    const int slash = start.lastIndexOf(QLatin1String("/>"));
                    scan.edits.append({listStartFrom + slash, listStartTo,
                                       QStringLiteral(">%1</%2>").arg(entry, listName)});
                } else {
                    const QString endIndent = lineIndent(text, before);
                    // An end tag with other text before it on its line gets the entry placed
                    // directly in front of it, without a line of its own.
                    if (endIndent.isNull()) {
                        scan.edits.append({before, before, entry});
                    } else {
                        // With no child to copy the indentation from, the entry is indented two
                        // spaces deeper than the end tag: "  </pluginDirectories>" gets "
                        // <directory .../>" plus a line break inserted at the start of its line.
                        const QString indent = childIndent.isNull() ? endIndent + QStringLiteral("  ") : childIndent;
                        const int lineStart = before - endIndent.size();
                        scan.edits.append({lineStart, lineStart, indent + entry + lineBreakBefore(text, before)});
                    }
                }
            } else if (inList) {
                // The stale entry ends at the depth where it began; its removal runs to the end of
                // its end tag, which for a self-closed entry is right after its "/>".
                if (listDepth == staleDepth) {
                    const int from = widenToLine(text, staleFrom);
                    scan.edits.append({from, after, QString()});
                    staleDepth = -1;
                }
                --listDepth;
            }
        }
    }
    // Edits collected before an error stay in the scan, but initResolumeConfig writes nothing when
    // parsed is false.
    scan.parsed = !reader.hasError();
    if (reader.hasError())
        qDebug() << "The FFGL host's configuration does not parse:" << reader.errorString() << "at line"
                 << reader.lineNumber();
    return scan;
}

// edits is a copy, so sorting it leaves the scan's list untouched.
QString applyEdits(QString text, QVector<Edit> edits, bool withInsertion)
{
    // From the back, so that the positions of earlier edits stay valid.
    std::sort(edits.begin(), edits.end(), [](const Edit &a, const Edit &b) { return a.from > b.from; });
    for (const Edit &edit : edits) {
        // Without insertion only the removals, whose text is empty, are applied; this is the case
        // where the folder is already listed.
        if (!withInsertion && !edit.text.isEmpty())
            continue;
        text.replace(edit.from, edit.to - edit.from, edit.text);
    }
    return text;
}

bool writeConfig(const QString &configPath, const QByteArray &bytes)
{
    // The backup is replaced on each write and so holds the file as it was just before this write;
    // if the copy fails, the file is not written at all.
    const QString backup = configPath + QStringLiteral(".bak");
    QFile::remove(backup);
    if (!QFile::copy(configPath, backup)) {
        qDebug() << "Unable to back up the config file:" << configPath;
        return false;
    }
    QString error;
    if (!AtomicFile::write(configPath, bytes, &error)) {
        qDebug() << "Unable to save the config file:" << configPath << error;
        return false;
    }
    return true;
}

} // namespace

QString ffglPluginFolder()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/ffgl");
}

bool initResolumeConfig(const QString &hostName, const QString &configPath, const QString &pluginFolder,
                        const QStringList &previousFolders, bool initMode)
{
    QFile file(configPath);
    // An unreadable file counts as left unchanged.
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    file.close();

    const DecodedFile decoded = DecodedFile::decode(bytes);
    const ConfigScan scan = scanConfig(decoded.text, pluginFolder, previousFolders);
    if (!scan.parsed)
        return false;
    if (!scan.listFound) {
        qDebug() << "No plug-in folder list in the config file of" << hostName << ":" << configPath;
        return false;
    }
    // Already listed with nothing stale to remove leaves nothing to write.
    if (scan.present && !scan.staleFound)
        return false;
    if (!scan.present)
        qDebug() << "Found: " << hostName << " [config:" << configPath << "]";
    // Only the Ignore answer stops the write; any other answer goes on.
    if (!initMode) {
        const QMessageBox::StandardButton answer = Prompt::message(
            Prompt::Information, nullptr, QStringLiteral("Initialization..."),
            QStringLiteral("Found ") + hostName + QStringLiteral(". ") +
                QStringLiteral("\nDo you want to register ORBEL 2 FFGL plug-in for this application?"),
            QMessageBox::Ok | QMessageBox::Ignore);
        if (answer == QMessageBox::Ignore)
            return false;
    }
    // The new entry is added only when the folder was not found in the list.
    const QString text = applyEdits(decoded.text, scan.edits, !scan.present);
    return writeConfig(configPath, decoded.encode(text));
}

void initFFGLAgents(const QString &pluginFolder, bool initMode)
{
    qDebug() << "Orbel FFGL path: " << pluginFolder;
    QSettings settings = editorSettings();
    const QString hostsFolder = settings.value(hostsFolderKey).toString();
    // Without a hosts folder there is no path to try, so no file is touched and nothing is
    // remembered.
    if (hostsFolder.isEmpty()) {
        qDebug() << "No FFGL host folder is set (" << hostsFolderKey << "): no host is registered";
        return;
    }
    QStringList registered = settings.value(registeredFoldersKey).toStringList();
    QStringList previous;
    // The current folder is left out of the previous folders, so it is never removed from a host's
    // list.
    for (const QString &folder : registered) {
        if (!sameFolder(folder, pluginFolder))
            previous << folder;
    }
    bool written = false;
    for (const FFGLHost &host : hosts) {
        const QString configPath = hostsFolder + QLatin1String(host.configPath);
        if (QFile::exists(configPath))
            written |= initResolumeConfig(QLatin1String(host.name), configPath, pluginFolder, previous, initMode);
    }
    // The folder is remembered only after at least one host file was written, and only once.
    if (written && !registered.contains(pluginFolder)) {
        registered << pluginFolder;
        settings.setValue(registeredFoldersKey, registered);
    }
}
