#pragma once
// The component's exception classes: each derives directly from the
// platform's Exception and carries only its message.
#include "platform/exceptions.h"

namespace keva {

KEVA_DECLARE_EXCEPTION(EInvalidHeader, Exception)
KEVA_DECLARE_EXCEPTION(EInvalidHeaderArchiveType, Exception)
KEVA_DECLARE_EXCEPTION(EUnrecognizedCompressionMethod, Exception)
KEVA_DECLARE_EXCEPTION(EInsufficientDiskSpace, Exception)
KEVA_DECLARE_EXCEPTION(EBadChecksum, Exception)
KEVA_DECLARE_EXCEPTION(EInvalidKey, Exception)
KEVA_DECLARE_EXCEPTION(ELZHBadDecodeTable, Exception)
KEVA_DECLARE_EXCEPTION(EUnableToCompress, Exception)
// Not one of the format's: raised only under a bound a caller asks for
// (EntrySettings::BoundByInput), when an entry asks for more than its stored
// data can give.
KEVA_DECLARE_EXCEPTION(EBeyondStoredData, Exception)

namespace messages {
inline constexpr const char* InvalidHeader = "Can't recognize compressed file header";
inline constexpr const char* InvalidArchiveType = "Archive type must be caMulti";
inline constexpr const char* BadChecksum = "Bad checksum during expansion -- data may be invalid";
inline constexpr const char* InvalidKey = "File locked -- valid key required";
inline constexpr const char* BadDecodeTable = "Bad decode table in archive!";
inline constexpr const char* UnableToCompress = "Could not compress data";
inline constexpr const char* InsufficientDiskSpace = "Not enough disk space to expand ";
}  // namespace messages

}  // namespace keva
