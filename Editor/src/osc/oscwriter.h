#pragma once

#include <QByteArray>
#include <QString>

// Appends OSC 1.0 wire data (big-endian numbers, zero-padded strings) to a
// byte array that the caller owns.
class OSCWriter
{
public:
    explicit OSCWriter(QByteArray *target);

    void writeInt32(qint32 value);
    void writeInt64(qint64 value);
    // UTF-8 bytes, then 1 to 4 zero bytes so that the string ends on a
    // multiple of 4.
    void writeString(const QString &text);
    void writeChar(char c);
    // 1 to 4 zero bytes, so that the target's size becomes a multiple of 4.
    void pad();
    void writeRaw(const QByteArray &bytes);

private:
    QByteArray *m_target;
};
