#pragma once

#include <QString>
#include <QtGlobal>

// The values a load takes from a file into one part of the document (a
// strip, a DMX device, the project's volume and opacity), held to what the
// part can use. A value the load changes is told, in the log and in the
// load's report: where it is, what the file held and what it became, so that
// a save that differs from the file is no surprise.
class LoadedValues
{
public:
    // place: the part as a sentence names it after "of" ("the project",
    // "strip 3 of the Pixel Pusher controller with the key f47787bf").
    explicit LoadedValues(const QString &place);

    const QString &place() const { return m_place; }

    // value held to [low, high].
    qint64 held(const QString &what, qint64 value, qint64 low, qint64 high) const;
    int held(const QString &what, qint32 value, int low, int high) const;
    // value held to [low, high]; one that is no finite number becomes
    // fallback.
    double held(const QString &what, double value, double low, double high, double fallback) const;

    // "The <what> of <place> in the file, <given>, is outside <low> to
    // <high>; it is <now> now."
    void tellOutside(const QString &what, const QString &given, const QString &low, const QString &high,
                     const QString &now) const;
    // "The <what> of <place> in the file is no finite number (<given>); it is
    // <now> now."
    void tellNoNumber(const QString &what, double given, const QString &now) const;

    // A number as the sentences show it.
    static QString number(double value);

private:
    QString m_place;
};
