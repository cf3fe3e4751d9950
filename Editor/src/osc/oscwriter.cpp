/*
 * Serialises OSC values by appending big-endian numbers, UTF-8 text and zero padding straight onto
 * the caller's byte array; the writer keeps no state but that pointer.
 */
#include "oscwriter.h"

#include <QtEndian>

OSCWriter::OSCWriter(QByteArray *target)
    : m_target(target)
{
}

void OSCWriter::writeInt32(qint32 value)
{
    char bytes[4];
    qToBigEndian(value, bytes);
    m_target->append(bytes, sizeof bytes);
}

void OSCWriter::writeInt64(qint64 value)
{
    char bytes[8];
    qToBigEndian(value, bytes);
    m_target->append(bytes, sizeof bytes);
}

void OSCWriter::writeString(const QString &text)
{
    m_target->append(text.toUtf8());
    pad();
}

void OSCWriter::writeChar(char c)
{
    m_target->append(c);
}

void OSCWriter::pad()
{
    // Size 5 gives 3 zeros (to 8); size 8 gives 4, not 0.
    const int zeros = 4 - (m_target->size() % 4);
    m_target->append(zeros, '\0');
}

void OSCWriter::writeRaw(const QByteArray &bytes)
{
    m_target->append(bytes);
}
