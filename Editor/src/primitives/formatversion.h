#pragma once

#include <QtGlobal>

// The format versions at which the records of the project body changed. The
// version read from a file reaches every record reader; undo snapshots are
// read with Current.
namespace FormatVersion {

// The last version whose records are all slices with the 168-byte slice
// header and no primitive header of their own.
constexpr quint32 OldSliceLayout = 0x20002;
// The last version whose slices carry their image masks in the slice part.
constexpr quint32 LastSliceMasks = 0x200FF;
// From here on the primitive record holds the group, the members, the masks
// and the two editable flags.
constexpr quint32 PrimitiveMasks = 0x20100;
constexpr quint32 Current = 0x20102;

} // namespace FormatVersion
