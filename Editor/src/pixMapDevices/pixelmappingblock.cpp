#include "pixMapDevices/pixelmappingblock.h"

#include "pixMapDevices/pixeldevicecontroller.h"

#include <QHash>
#include <QtEndian>

#include <algorithm>

const QString PixelMappingBlock::Key = QStringLiteral("PIXMAP_CONF");

namespace {

// Bytes of an entry without bindings (id, binding count) and of a binding
// without pixels (six numbers, one of them 64 bits, and the pixel count).
constexpr int MinEntryBytes = 8;
constexpr int MinBindingBytes = 32;
// Readings of the entries kept side by side while orphans leave the layout
// open.
constexpr int MaxReadings = 64;

// Big-endian reading over the block's bytes; every count is checked
// against what is left before anything is sized by it.
class Cursor
{
public:
    Cursor(const QByteArray &bytes, int pos)
        : m_data(reinterpret_cast<const uchar *>(bytes.constData()))
        , m_size(bytes.size())
        , m_pos(pos)
    {
    }

    int pos() const { return m_pos; }
    int left() const { return m_size - m_pos; }

    bool int32(qint32 &value)
    {
        if (left() < 4)
            return false;
        value = qFromBigEndian<qint32>(m_data + m_pos);
        m_pos += 4;
        return true;
    }

    bool int64(qint64 &value)
    {
        if (left() < 8)
            return false;
        value = qFromBigEndian<qint64>(m_data + m_pos);
        m_pos += 8;
        return true;
    }

    // Qt's stream form of a vector of int32: a uint32 count, then the values.
    bool vector(QVector<qint32> *values)
    {
        qint32 raw = 0;
        if (!int32(raw))
            return false;
        const quint32 count = quint32(raw);
        if (count > quint32(left() / 4))
            return false;
        if (values) {
            values->resize(int(count));
            for (quint32 i = 0; i < count; ++i)
                int32((*values)[int(i)]);
        } else {
            m_pos += int(count) * 4;
        }
        return true;
    }

private:
    const uchar *m_data;
    int m_size;
    int m_pos;
};

// A controller type the editor writes: an element without a controller,
// or one of the device kinds.
bool isWrittenType(qint32 type)
{
    return type == PixelDeviceController::NoType || type == 0 || type == PixelDeviceController::PixelPusherType
        || type == PixelDeviceController::DMXType;
}

bool readBinding(Cursor &cursor, PixelMappingBinding *binding, int *oddBindings)
{
    PixelMappingBinding b;
    if (!cursor.int32(b.controllerType) || !cursor.int32(b.pixelCount) || !cursor.int64(b.deviceKey)
        || !cursor.int32(b.index) || !cursor.int32(b.startPixel) || !cursor.int32(b.wrapOrder))
        return false;
    if (b.pixelCount < 0)
        return false;
    if (!cursor.vector(binding ? &b.pixels : nullptr))
        return false;
    if (oddBindings && !isWrittenType(b.controllerType))
        ++*oddBindings;
    if (binding)
        *binding = b;
    return true;
}

// The entry up to its toggled-pixel vector. entry may be null to only walk;
// oddBindings, when given, counts the bindings of a type the editor does not
// write (a misaligned reading yields them; a real block need not be free of
// them, so they only rank readings).
bool readEntryHead(Cursor &cursor, PixelMappingSensorEntry *entry, int *oddBindings = nullptr)
{
    qint32 id = 0;
    qint32 count = 0;
    if (!cursor.int32(id) || !cursor.int32(count))
        return false;
    if (count < 0 || qint64(count) * MinBindingBytes > cursor.left())
        return false;
    if (entry) {
        entry->sensorId = id;
        entry->bindings.reserve(count);
    }
    for (qint32 i = 0; i < count; ++i) {
        PixelMappingBinding binding;
        if (!readBinding(cursor, entry ? &binding : nullptr, oddBindings))
            return false;
        if (entry)
            entry->bindings.append(binding);
    }
    return true;
}

qint32 peekId(const QByteArray &bytes, int pos)
{
    Cursor cursor(bytes, pos);
    qint32 id = 0;
    cursor.int32(id);
    return id;
}

// Whether the devices panel's data can begin at pos: a count within the
// bytes, nothing after a count of 0, a known type code after a larger one.
bool panelCanBeginAt(const QByteArray &bytes, int pos)
{
    Cursor cursor(bytes, pos);
    qint32 count = 0;
    if (!cursor.int32(count) || count < 0 || count > cursor.left() / 4)
        return false;
    if (count == 0)
        return cursor.left() == 0;
    qint32 type = 0;
    return cursor.int32(type)
        && (type == PixelDeviceController::PixelPusherType || type == PixelDeviceController::DMXType);
}

struct Step
{
    int parent;
    bool withToggled;
};

struct Reading
{
    int pos;
    int known;
    // Bindings read so far whose controller type the editor never writes.
    int odd;
    // The last step of this reading, -1 before the first entry.
    int step;
};

// Naming more of the project's sensors first; among readings that name as
// many (every sensor gone, say), the one with fewer odd bindings.
bool morePlausible(const Reading &a, const Reading &b)
{
    if (a.known != b.known)
        return a.known > b.known;
    return a.odd < b.odd;
}

// Sorts readings by plausibility, ties in their order, and keeps at most
// MaxReadings. Where ties go past the limit, the readings furthest ahead are
// dropped: a reading gets ahead of the others by taking a later sensor's id
// for the length of a vector, and such a reading rarely comes out whole.
void keepMostPlausible(std::vector<Reading> &readings)
{
    if (readings.size() > size_t(MaxReadings)) {
        std::vector<size_t> order(readings.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
            const Reading &x = readings[a];
            const Reading &y = readings[b];
            if (x.known != y.known || x.odd != y.odd)
                return morePlausible(x, y);
            return x.pos < y.pos;
        });
        order.resize(MaxReadings);
        std::sort(order.begin(), order.end());
        std::vector<Reading> kept;
        kept.reserve(order.size());
        for (size_t i : order)
            kept.push_back(readings[i]);
        readings = std::move(kept);
    }
    std::stable_sort(readings.begin(), readings.end(), morePlausible);
}

} // namespace

PixelMappingBinding PixelMappingBinding::of(const PixelMappingElement &element)
{
    PixelMappingBinding b;
    b.controllerType = element.controller ? element.controller->type() : 0;
    b.pixelCount = element.pixelCount;
    b.deviceKey = element.deviceKey;
    b.index = element.index;
    b.startPixel = element.startPixel;
    b.wrapOrder = element.wrapOrder;
    b.pixels = element.pixels;
    return b;
}

PixelMappingElement PixelMappingBinding::toElement(PixelDeviceController *controller) const
{
    PixelMappingElement element;
    element.controller = controller;
    element.pixels = pixels;
    element.pixelCount = pixelCount;
    element.deviceKey = deviceKey;
    element.index = index;
    element.startPixel = startPixel;
    element.wrapOrder = wrapOrder;
    return element;
}

void PixelMappingBlock::writeHeader(QDataStream &stream, int entryCount)
{
    stream << Version << qint32(entryCount);
}

void PixelMappingBlock::writeEntry(QDataStream &stream, const PixelMappingSensorEntry &entry)
{
    stream << entry.sensorId << qint32(entry.bindings.size());
    for (const PixelMappingBinding &b : entry.bindings)
        stream << b.controllerType << b.pixelCount << b.deviceKey << b.index << b.startPixel << b.wrapOrder
               << b.pixels;
    if (entry.hasToggledPixels)
        stream << entry.toggledPixels;
}

bool PixelMappingBlock::read(const QByteArray &bytes, const LayoutOf &layoutOf)
{
    version = 0;
    entries.clear();
    panelOffset = -1;
    problem.clear();

    Cursor header(bytes, 0);
    qint32 count = 0;
    if (!header.int32(version) || !header.int32(count)) {
        problem = QStringLiteral("the block is shorter than its header");
        return false;
    }
    if (count < 0 || qint64(count) * MinEntryBytes > header.left()) {
        problem = QStringLiteral("its sensor count %1 does not fit the block").arg(count);
        return false;
    }

    // Every reading advances entry by entry; an entry of a sensor that is
    // gone splits a reading in two (with and without a toggled vector).
    std::vector<Step> steps;
    std::vector<Reading> readings{{header.pos(), 0, 0, -1}};
    std::vector<Reading> deepest = readings;
    int deepestCount = 0;
    for (qint32 i = 0; i < count && !readings.empty(); ++i) {
        std::vector<Reading> next;
        for (const Reading &reading : readings) {
            Cursor cursor(bytes, reading.pos);
            const qint32 id = peekId(bytes, reading.pos);
            int odd = reading.odd;
            if (!readEntryHead(cursor, nullptr, &odd))
                continue;
            const Layout layout = layoutOf ? layoutOf(id) : Layout::Unknown;
            const int known = reading.known + (layout == Layout::Unknown ? 0 : 1);
            if (layout != Layout::WithoutToggledPixels) {
                Cursor withVector = cursor;
                if (withVector.vector(nullptr)) {
                    steps.push_back({reading.step, true});
                    next.push_back({withVector.pos(), known, odd, int(steps.size()) - 1});
                }
            }
            if (layout != Layout::WithToggledPixels) {
                steps.push_back({reading.step, false});
                next.push_back({cursor.pos(), known, odd, int(steps.size()) - 1});
            }
        }
        // One reading per position (the first, or a more plausible one), and
        // only the most plausible ones. Ties keep their order: the better
        // reading first, and within one reading the layout with a toggled
        // vector (line and matrix sensors are the common kind).
        std::vector<Reading> unique;
        QHash<int, size_t> atPosition;
        for (const Reading &r : next) {
            const auto found = atPosition.constFind(r.pos);
            if (found == atPosition.constEnd()) {
                atPosition.insert(r.pos, unique.size());
                unique.push_back(r);
            } else if (morePlausible(r, unique[*found])) {
                unique[*found] = r;
            }
        }
        keepMostPlausible(unique);
        readings = std::move(unique);
        if (!readings.empty()) {
            deepest = readings;
            deepestCount = i + 1;
        }
    }

    const Reading *chosen = nullptr;
    bool whole = !readings.empty();
    if (whole) {
        for (const Reading &reading : readings) {
            if (panelCanBeginAt(bytes, reading.pos)) {
                chosen = &reading;
                break;
            }
        }
        if (!chosen)
            chosen = &readings.front();
    } else {
        chosen = &deepest.front();
        problem = QStringLiteral("sensor entry %1 of %2 is damaged").arg(deepestCount + 1).arg(count);
    }

    // Walk the chosen reading again, this time keeping what it reads.
    std::vector<bool> layouts;
    for (int step = chosen->step; step >= 0; step = steps[size_t(step)].parent)
        layouts.push_back(steps[size_t(step)].withToggled);
    std::reverse(layouts.begin(), layouts.end());
    Cursor cursor(bytes, 8);
    entries.reserve(int(layouts.size()));
    for (bool withToggled : layouts) {
        PixelMappingSensorEntry entry;
        readEntryHead(cursor, &entry);
        entry.hasToggledPixels = withToggled;
        if (withToggled)
            cursor.vector(&entry.toggledPixels);
        entries.append(entry);
    }
    if (whole)
        panelOffset = cursor.pos();
    return whole;
}
