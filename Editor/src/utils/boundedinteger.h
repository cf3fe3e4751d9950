#pragma once

#include <cmath>
#include <limits>
#include <type_traits>

// A real number that came from outside (a file, the network, a media
// library) as an integer: a plain conversion of a value beyond the
// integer's range is undefined, and in practice turns into a wrong number
// of either sign. Values beyond the range give its nearest end, NaN gives
// `otherwise`; the rest are truncated toward zero, as a conversion does.
template <typename Integer>
Integer boundedInteger(double x, Integer otherwise = 0)
{
    static_assert(std::is_integral<Integer>::value, "an integer type");
    using Limits = std::numeric_limits<Integer>;
    if (std::isnan(x))
        return otherwise;
    // The largest value of a 64-bit type is not a double: its double is one
    // above it, so equality counts as beyond.
    if (x >= double(Limits::max()))
        return Limits::max();
    if (x <= double(Limits::lowest()))
        return Limits::lowest();
    return Integer(x);
}

// The same, rounded to the nearest (halves away from zero).
template <typename Integer>
Integer boundedRound(double x, Integer otherwise = 0)
{
    return boundedInteger<Integer>(std::round(x), otherwise);
}
