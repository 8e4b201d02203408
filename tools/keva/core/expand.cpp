#include "tools/keva/core/expand.h"

#include <algorithm>
#include <cstring>

#include "archive/errors.h"
#include "tools/keva/core/describe.h"

namespace keva {

namespace {

// Memory that takes at most limit bytes; a write past it writes nothing,
// which the coder run's WriteBuffer turns into EWriteError.
class TBoundedMemoryStream : public TStream {
public:
    explicit TBoundedMemoryStream(int64_t limit) : limit_(limit) {}

    int32_t Read(void*, int32_t) override { return 0; }
    int32_t Write(const void* buffer, int32_t count) override {
        if (count <= 0) return 0;
        if (static_cast<int64_t>(bytes.size()) + count > limit_) {
            overflowed = true;
            return 0;
        }
        const auto* from = static_cast<const uint8_t*>(buffer);
        bytes.insert(bytes.end(), from, from + count);
        return count;
    }
    int32_t Seek(int32_t, SeekOrigin) override { return static_cast<int32_t>(bytes.size()); }

    std::vector<uint8_t> bytes;
    bool overflowed = false;

private:
    int64_t limit_;
};

// What an entry says it expands to, or stores: the most it may hold ahead.
int64_t DeclaredSize(const WalkedEntry& entry) {
    return std::max({entry.header.OriginalSize, entry.header.StoredSize, 0});
}

// Expansions ahead report no progress and stay within their stored bytes.
EntrySettings AheadSettings(EntrySettings settings) {
    settings.OnShowProgress = nullptr;
    settings.BoundByInput = true;
    return settings;
}

}  // namespace

std::string Unexpandable(const WalkedEntry& entry) {
    const EntryHeader& h = entry.header;
    if (entry.Truncated())
        return "truncated: " + std::to_string(entry.storedPresent) + " of " +
               std::to_string(h.StoredSize) + " stored bytes present";
    // Custom data only its owner's handler understands; nothing here can expand it.
    if (!HasBuiltInExpansion(h.Method)) return "no expander for method " + MethodName(h.Method);
    return "";
}

void Replay(TStream& dest, const Expansion& expansion) {
    if (!expansion.bytes.empty())
        dest.WriteBuffer(expansion.bytes.data(), static_cast<int32_t>(expansion.bytes.size()));
    if (expansion.raised) std::rethrow_exception(expansion.raised);
}

std::string ExpandWalkedEntry(TStream& dest, TStream& archive, const WalkedEntry& entry,
                              const std::string& methodID, const EntrySettings& settings,
                              const Expansion* ahead) {
    const EntryHeader& h = entry.header;
    if (const std::string reason = Unexpandable(entry); !reason.empty()) return reason;
    EntrySettings bounded = settings;
    bounded.BoundByInput = true;
    try {
        if (ahead != nullptr) {
            Replay(dest, *ahead);
        } else {
            archive.SetPosition(entry.dataOffset);
            ExpandEntry(dest, archive, h.StoredSize, h.OriginalSize, h.Checksum, h.Method, methodID,
                        h.Lock, bounded);
        }
    } catch (const EInvalidKey& error) {
        return error.Message() + (settings.Key == 0 ? NoKeyHint : "");
    } catch (const Exception& error) {
        return error.Message();
    }
    return "";
}

ExpansionsAhead::ExpansionsAhead(TSharedStream& archive, std::vector<const WalkedEntry*> entries,
                                 const std::string& methodID, const EntrySettings& settings,
                                 int jobs)
    : archive_(archive),
      entries_(std::move(entries)),
      methodID_(methodID),
      settings_(AheadSettings(settings)),
      threaded_(jobs > 1),
      ahead_(
          entries_.size(), jobs, [this](size_t i) { return Expand(i); },
          [this](size_t i) { return Held(i); }, BudgetAhead) {}

bool ExpansionsAhead::ExpandsAhead(size_t i) const {
    const WalkedEntry& entry = *entries_[i];
    // What fails before any byte is read is told as the caller finds it.
    return threaded_ && Unexpandable(entry).empty() && DeclaredSize(entry) <= MaxExpandedAhead;
}

int64_t ExpansionsAhead::Held(size_t i) const {
    return ExpandsAhead(i) ? DeclaredSize(*entries_[i]) : 0;
}

std::optional<Expansion> ExpansionsAhead::Expand(size_t i) {
    if (!ExpandsAhead(i)) return std::nullopt;
    const WalkedEntry& entry = *entries_[i];
    const EntryHeader& h = entry.header;
    TSharedStream::Reader reader(archive_);
    // No more than its share of the budget.
    TBoundedMemoryStream memory(Held(i));
    memory.bytes.reserve(static_cast<size_t>(Held(i)));
    Expansion expansion;
    try {
        reader.SetPosition(entry.dataOffset);
        ExpandEntry(memory, reader, h.StoredSize, h.OriginalSize, h.Checksum, h.Method, methodID_,
                    h.Lock, settings_);
    } catch (...) {
        // Damaged data may write past its declared sizes: the caller expands
        // that one itself, into its real destination.
        if (memory.overflowed) return std::nullopt;
        expansion.raised = std::current_exception();
    }
    expansion.bytes = std::move(memory.bytes);
    return expansion;
}

}  // namespace keva
