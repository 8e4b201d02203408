#pragma once
// The build side's failures: input the archive format cannot hold. Part of
// the one family every caller catches as Exception.
#include "platform/exceptions.h"

namespace keva {

KEVA_DECLARE_EXCEPTION(EPackError, Exception)

}  // namespace keva
