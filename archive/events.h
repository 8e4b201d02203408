#pragma once
// The component's five events, the whole of what a handler is given.
#include <cstdint>
#include <functional>
#include <string>

namespace keva {

class TStream;

// Which way the component works; expansion passes cpmExpand (ordinal 1).
enum class TCProcessMode : uint8_t { cpmCompress = 0, cpmExpand = 1 };

// OnCompress: compression is not part of this system; never invoked.
using TCompressEvent = std::function<void(TStream& dest, TStream& source, std::string& CompressID,
                                          int32_t& Outputsize, int32_t& checksum)>;

// OnExpand: expands entries of MethodCode 3.
using TExpandEvent =
    std::function<void(TStream& dest, TStream& source, int32_t Sourcesize, int32_t Destsize,
                       const std::string& CompressID, int32_t& checksum)>;

// OnCheckFile: may change the output path; "" passes the entry over, "*"
// stops the walk.
using TFilenameCheckEvent = std::function<void(std::string& filepath, TCProcessMode mode)>;

// OnRecognize: may accept a method ID that no method of kMethods has.
using TRecognizeEvent = std::function<void(const std::string& CompressID, bool& recognized)>;

// OnShowProgress: PercentageDone may be set to -1 to stop the input.
using TShowProgressEvent = std::function<void(int32_t& PercentageDone)>;

}  // namespace keva
