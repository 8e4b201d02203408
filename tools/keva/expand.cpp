/*
 * Expands one walked entry, or says in words why it cannot; failures come back as text, never as
 * exceptions. Unexpandable is checked first, from the walk's facts alone. ExpandWalkedEntry then
 * seeks to the entry's data and runs ExpandEntry with BoundByInput forced on.
 */
#include "tools/keva/expand.h"

#include "archive/errors.h"
#include "tools/keva/describe.h"

namespace keva {

std::string Unexpandable(const WalkedEntry& entry) {
    const EntryHeader& h = entry.header;
    if (entry.Truncated())
        return "truncated: " + std::to_string(entry.storedPresent) + " of " +
               std::to_string(h.StoredSize) + " stored bytes present";
    // Custom data only its owner's handler understands; nothing here can expand it.
    if (!HasBuiltInExpansion(h.Method)) return "no expander for method " + MethodName(h.Method);
    return "";
}

std::string ExpandWalkedEntry(TStream& dest, TStream& archive, const WalkedEntry& entry,
                              const std::string& methodID, const EntrySettings& settings) {
    const EntryHeader& h = entry.header;
    if (const std::string reason = Unexpandable(entry); !reason.empty()) return reason;
    archive.SetPosition(entry.dataOffset);
    EntrySettings bounded = settings;
    // Set on a copy, so the caller's settings keep whatever BoundByInput they held.
    bounded.BoundByInput = true;
    try {
        ExpandEntry(dest, archive, h.StoredSize, h.OriginalSize, h.Checksum, h.Method, methodID,
                    h.Lock, bounded);
    } catch (const EInvalidKey& error) {
        // The hint is added only when the key is 0, the value meaning that no key was given.
        return error.Message() + (settings.Key == 0 ? NoKeyHint : "");
    } catch (const Exception& error) {
        return error.Message();
    }
    return "";
}

}  // namespace keva
