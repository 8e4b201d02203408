#pragma once
// Runs an expander inside a coder run and records everything a caller can
// observe: the bytes and the sizes of the writes to the destination, the
// checksum, the error (class and message), the source's read requests and
// final position (the input consumed), and each progress event with how
// much output had reached the destination by then. The differential fuzz
// targets and the tests run the product's and the reference expanders this
// way and compare the outcomes.
#include <exception>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "archive/coder_io.h"
#include "tests/support/test_streams.h"

namespace keva {

struct ExpanderOutcome {
    std::vector<uint8_t> output;
    std::vector<int32_t> writes;
    std::vector<int32_t> requests;
    std::vector<std::pair<int32_t, size_t>> events;  // percentage, output bytes written by then
    int32_t sourcePosition = 0;
    uint32_t checksum = 0;
    std::string error;

    bool operator==(const ExpanderOutcome&) const = default;
};

// How the run is set up around the stored data.
struct RunShape {
    int32_t expandedSize = 0;
    int32_t key = 0;
    bool scrambled = false;
    int32_t abortAt = 0;  // the progress event (1, 2, ...) that aborts the input; 0: none
    int32_t chunk = CoderRun::BufferSize;  // most bytes the source delivers per read
};

template <typename Expander>
ExpanderOutcome RunExpander(const std::vector<uint8_t>& stored, const RunShape& shape,
                            Expander expand) {
    ExpanderOutcome outcome;
    ShortReadStream source(stored, shape.chunk);
    RecordingStream destination;
    int32_t events = 0;
    TShowProgressEvent progress = [&](int32_t& percentageDone) {
        outcome.events.emplace_back(percentageDone, destination.Bytes().size());
        if (++events == shape.abortAt) percentageDone = -1;
    };
    try {
        CoderRun run(source, destination, static_cast<int32_t>(stored.size()), shape.key,
                     shape.scrambled, progress);
        expand(run, shape.expandedSize);
        outcome.checksum = run.EndCoderRun();
    } catch (const std::exception& e) {
        outcome.error = std::string(typeid(e).name()) + ": " + e.what();
    }
    outcome.output = destination.Bytes();
    outcome.writes = std::move(destination.writes);
    outcome.requests = std::move(source.requests);
    outcome.sourcePosition = source.Position();
    return outcome;
}

}  // namespace keva
