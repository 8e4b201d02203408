/*
 * Builds the parts of keva's JSON documents on a JsonWriter. BeginJsonDocument opens the top
 * object and writes its first members; the command's own code then adds archive, digest and entry
 * members through the writers here, and closes the object. RunReportingFailure wraps a command's
 * work, and WriteFailureJson writes a complete document, opened and closed, for a failure.
 * StringOrNull shows an absent text the same way everywhere: an empty string is written as null.
 */
#include "tools/keva/commands/json_report.h"

#include <iostream>

#include "platform/text_codec.h"
#include "tools/keva/core/codepage.h"
#include "tools/keva/core/describe.h"

namespace keva {

// Leaves the object open, so each caller must close it with EndObject.
void BeginJsonDocument(JsonWriter& json, const std::string& command, const std::string& file) {
    json.BeginObject();
    json.Field("jsonVersion", JsonVersion);
    json.Field("command", command);
    json.Field("file", Utf8FileName(file));
}

int RunReportingFailure(bool json, const std::string& command, const std::string& file,
                        const std::function<int()>& work) {
    try {
        return work();
    } catch (const std::exception& error) {
        // The failure document goes to standard output, where a report would have gone. throw;
        // rethrows the same exception, so the caller still prints it and chooses the exit status.
        if (json) WriteFailureJson(command, file, error.what());
        throw;
    }
}

void WriteFailureJson(const std::string& command, const std::string& file,
                      const std::string& problem) {
    JsonWriter json(std::cout);
    BeginJsonDocument(json, command, file);
    json.Field("problem", problem);
    json.EndObject();
}

void StringOrNull(JsonWriter& json, const char* name, const std::string& value) {
    json.Key(name);
    if (value.empty())
        json.Null();
    else
        json.String(value);
}

void WriteArchiveJson(JsonWriter& json, const ArchiveInput& input, const ArchiveWalk* walk,
                      const std::string& problem) {
    json.Key("archive").BeginObject();
    json.Field("embedded", input.Payload() != nullptr);
    json.Field("offset", input.ArchiveOffset());
    json.Field("readable", walk != nullptr);
    // Twenty bytes or fewer hold no header: its fields are null then.
    const bool header = walk && walk->headerPresent;
    // With no walk the header is built by default. Its values are passed to number, but number
    // writes them as null.
    const ArchiveHeader& h = walk ? walk->header : ArchiveHeader{};
    const auto number = [&](const char* name, int64_t value) {
        json.Key(name);
        if (header)
            json.Number(value);
        else
            json.Null();
    };
    // size, entryCount and endOffset are null only when there is no walk; a walk without a header
    // still gives them.
    json.Key("size");
    if (walk)
        json.Number(int64_t{walk->archiveSize});
    else
        json.Null();
    json.Field("headerPresent", header);
    StringOrNull(json, "signature", header ? HexBytes(h.Signature.data(), h.Signature.size()) : "");
    StringOrNull(json, "methodID", header ? AnsiToUtf8(walk->methodID) : "");
    number("totalSize", h.TotalSize);
    number("archiveType", h.ArchiveType);
    number("reserved", h.Reserved);
    number("archiveLock", h.ArchiveLock);
    json.Key("entryCount");
    if (walk)
        json.Number(static_cast<int64_t>(walk->entries.size()));
    else
        json.Null();
    json.Key("endOffset");
    if (walk)
        json.Number(int64_t{walk->endOffset});
    else
        json.Null();
    StringOrNull(json, "problem", problem);
    json.EndObject();
}

void WriteDigestJson(JsonWriter& json, const DigestCheck& check) {
    json.Key("digest");
    if (check.state == DigestState::Absent) {
        json.Null();
        return;
    }
    json.BeginObject();
    json.Field("offset", check.block.offset);
    json.Field("stored", DigestHex(check.block.digest));
    // A payload the file does not hold whole has no digest of its own.
    const bool computed = check.configOffset <= check.block.offset;
    StringOrNull(json, "computed", computed ? DigestHex(check.computed) : "");
    json.Field("matches", check.state == DigestState::Matches);
    json.EndObject();
}

void WriteEntryFields(JsonWriter& json, const WalkedEntry& entry) {
    const EntryHeader& h = entry.header;
    json.Field("name", AnsiNameToUtf8(entry.name));
    json.Field("hostName", HostName(entry.name));
    json.Field("size", h.OriginalSize);
    json.Field("storedSize", h.StoredSize);
    json.Field("method", MethodName(h.Method));
    json.Field("methodCode", int32_t{h.Method});
    // A date or time that no calendar or clock holds is null; the raw value stays.
    StringOrNull(json, "date", IsValidDosDate(h.DateTime) ? DosDateText(h.DateTime) : "");
    StringOrNull(json, "time", IsValidDosTime(h.DateTime) ? DosTimeText(h.DateTime) : "");
    json.Field("dosDateTime", h.DateTime);
    json.Field("attributes", int32_t{h.Attributes});
    json.Field("attributeLetters", AttributeLetters(h.Attributes));
    json.Field("lock", h.Lock);
    json.Field("lockState", LockName(h.Lock));
    json.Field("checksum", static_cast<uint32_t>(h.Checksum));
    json.Field("offset", entry.headerOffset);
    json.Field("truncated", entry.Truncated());
}

}  // namespace keva
