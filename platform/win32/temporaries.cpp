// The temporaries on Win32: nothing is noted (see temporaries.h).
#include "platform/temporaries.h"

namespace keva {

bool TTemporaryNote::Make(const THostHandle&, const std::string&,
                          const std::function<bool()>& make) {
    return make();
}

void TTemporaryNote::Forget() {}

void RemoveTemporariesAtEndSignals() {}

void KeepEndSignalsFromThisThread() {}

}  // namespace keva
