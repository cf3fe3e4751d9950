#pragma once

// The exclusive button group shared by the device panels of the pixel
// mapping: pushing a strip or fixture button releases any other. The
// number is the smallest free group number at the first request and stays
// the same afterwards; -1 while every number is taken (the next request
// then searches again). GUI thread.
int deviceSelectionGroup();
