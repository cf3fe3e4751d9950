#pragma once

#include <QString>

// A number written with at least two digits ("07", "123").
QString twoDigits(qint64 n);

// A time in microseconds as "hh:mm:ss" (hours not wrapped; negative times
// read as 0).
QString timeCode(qint64 microseconds);
