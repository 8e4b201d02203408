#pragma once
// The file descriptor a host handle holds on POSIX.
#include "platform/host_handle.h"

namespace keva {

inline int Fd(const THostHandle& handle) { return static_cast<int>(handle.Get()); }

}  // namespace keva
