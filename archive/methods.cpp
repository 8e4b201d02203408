#include "archive/methods.h"

#include <algorithm>

#include "archive/decoders/lh5.h"
#include "archive/decoders/lzh.h"
#include "archive/decoders/rle.h"

namespace keva {

namespace {

// Run-length streams end with their input, so the expanded size is not used.
void DecodeRLE(CoderRun& run, int32_t) { ExpandRLE(run); }

constexpr bool InCodeOrder(const std::array<Method, kMethodCount>& methods) {
    for (size_t i = 0; i < methods.size(); ++i)
        if (methods[i].code != i) return false;
    return true;
}

}  // namespace

constexpr std::array<Method, kMethodCount> kMethods = {{
    {mcStored, "NON", nullptr, false, 1, 1},
    // A marker and a count give at most 254 copies: 127 per byte.
    {mcRLE, "RLE", DecodeRLE, true, 1, 127},
    // A match gives at most 60 bytes for at least 10 bits (a 1-bit symbol
    // and a 9-bit offset), a literal 1 byte for 1 bit.
    {mcLZH, "LZH", ExpandLZH, true, 1, 48},
    {mcCustom, "CUS", nullptr, false, 0, 0},
    // A block's codes can take no bits at all, but each block spends at
    // least its 16-bit size field and holds at most 65536 symbols of at most
    // 256 bytes.
    {mcLH5, "LH5", ExpandLH5, true, 2, 65536 * 256},
}};
static_assert(InCodeOrder(kMethods), "row i of the method table holds MethodCode i");

const Method* FindMethod(uint8_t code) {
    return code < kMethods.size() ? &kMethods[code] : nullptr;
}

std::string MethodID(uint8_t code) {
    const Method* method = FindMethod(code);
    return method != nullptr ? method->id : "";
}

bool HasBuiltInExpansion(uint8_t code) {
    const Method* method = FindMethod(code);
    return method != nullptr && (method->code == mcStored || method->decode != nullptr);
}

int64_t MostOutputOf(uint8_t code, int32_t storedSize) {
    const Method* method = FindMethod(code);
    if (method == nullptr || method->boundBytes == 0) return -1;
    const int64_t groups =
        (int64_t{std::max(storedSize, 0)} + method->boundBytes - 1) / method->boundBytes;
    return groups * method->boundOutput;
}

}  // namespace keva
