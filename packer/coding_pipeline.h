#pragma once
// Entries coded side by side on several threads and written in order, a
// large LH5 entry cut into pieces that are coded at once: the same bytes
// whatever the number of threads.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>

#include "packer/encoders.h"
#include "packer/lh5_pieces.h"

namespace keva {

// Where an entry's coded bytes go: begin before the first (even when there
// are none), sink, end after the last. Either hook may be empty.
struct CodedOutput {
    std::function<void()> begin;
    ByteSink sink;
    std::function<void()> end;
};

class TCodingPipeline {
public:
    // jobs: the threads (1: none, the caller codes); pieceSize: LH5's cut,
    // LH5PieceSize but in tests.
    TCodingPipeline(int jobs, size_t pieceSize);
    ~TCodingPipeline();
    TCodingPipeline(const TCodingPipeline&) = delete;
    TCodingPipeline& operator=(const TCodingPipeline&) = delete;

    // Reads source to its end now, on this thread, and codes it by method
    // (0, 1, 2, 3 or 4; the level counts for LH5 only). output's hooks are
    // called on this thread in the order the entries were added: from this
    // call, a later one or Flush. What source raises passes as it comes,
    // when entries added before may still be unwritten.
    void Add(uint8_t method, int level, const ByteSource& source, CodedOutput output);

    // Writes every entry added; raises what coding or output raised.
    void Flush();

private:
    class Coders;
    struct Entry;
    // A unit queued, as the caller writes it.
    struct Unit {
        std::shared_ptr<Entry> entry;
        int64_t cost = 0;  // input bytes
        bool first = false;
        bool last = false;
    };
    // A unit's coding: an LH5 piece, or a whole entry of another method.
    using Work = std::function<lh5::CodedPiece()>;

    // Queues a unit of entry, writing the oldest first until there is room.
    void Queue(const std::shared_ptr<Entry>& entry, int64_t cost, Work work);
    void WriteOldest();
    void AddLH5(int level, const ByteSource& source, const std::shared_ptr<Entry>& entry);
    void AddWhole(uint8_t method, int level, const ByteSource& source,
                  const std::shared_ptr<Entry>& entry);

    const size_t pieceSize_;
    const size_t window_;             // units queued at most
    const int64_t budget_;            // their input bytes at most
    int64_t held_ = 0;                // input bytes of the units queued
    std::deque<Unit> units_;          // queued, oldest first
    std::unique_ptr<Coders> coders_;  // last: its threads end before the rest goes
};

}  // namespace keva
