/*
 * Only the exact value "true" counts; an unset CI or a value such as "1" gives false.
 */
#include "ci.h"

#include <cstdlib>
#include <string_view>

namespace keva {

bool InCi() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::string_view(ci) == "true";
}

}  // namespace keva
