#pragma once
// The byte string every pre-setup program carries, so that keva build can
// tell a stub from any other program. Only the pre-setup's own main spells
// it out (KEVA_STUB_MARK); whatever looks for it builds it at run time from
// the reversed form, so that the searching program does not carry the mark
// itself and pass for a stub.
#include <string>
#include <string_view>

#define KEVA_STUB_MARK "\x7FKEVA-PRESETUP-STUB/1\x7F"

namespace keva {

inline constexpr std::string_view StubMarkReversed =
    "\x7F"
    "1/BUTS-PUTESERP-AVEK"
    "\x7F";

// The mark, read through a volatile pointer so that no compiler folds it back
// into a constant.
inline std::string StubMark() {
    const char* volatile reversed = StubMarkReversed.data();
    const std::string text(reversed, StubMarkReversed.size());
    return {text.rbegin(), text.rend()};
}

namespace stub_mark_detail {
constexpr bool IsReversedMark() {
    constexpr std::string_view mark = KEVA_STUB_MARK;
    if (mark.size() != StubMarkReversed.size()) return false;
    for (size_t i = 0; i < mark.size(); ++i)
        if (mark[i] != StubMarkReversed[mark.size() - 1 - i]) return false;
    return true;
}
static_assert(IsReversedMark());
}  // namespace stub_mark_detail

}  // namespace keva
