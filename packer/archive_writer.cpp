/*
 * Writes archives into a seekable stream, with helpers for DOS times, per-method encoders, the
 * byte checksum and in-memory archives. The archive header is written at construction with
 * TotalSize 0 and rewritten by Finish at start_. AddEntry wraps the entry's source to sum and
 * count the bytes read, and hands the pipeline three callbacks sharing one Pending. Begin records
 * the position and writes a placeholder header and the name. Sink scrambles if needed and writes
 * stored bytes. End rewrites the header with sizes and checksum, then returns to the stream's end.
 */
#include "packer/archive_writer.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <numeric>
#include <utility>

#include "archive/key_scramble.h"
#include "packer/errors.h"
#include "packer/lh5_pieces.h"
#include "platform/short_string.h"

namespace keva {

// Worked example: 315532800 + 86400 + 3661 is 1980-01-02 01:01:01. The date word is 0<<9|1<<5|2 =
// 0x0022 and the time word is 1<<11|1<<5|0 = 0x0820, giving 0x00220820.
uint32_t DosDateTimeUtc(int64_t unixTime) {
    using namespace std::chrono;
    constexpr int64_t First = 315532800;    // 1980-01-01 00:00:00
    constexpr int64_t Beyond = 4354819200;  // 2108-01-01 00:00:00
    // Year field 0, month 1, day 1, time 0: the format's earliest moment.
    if (unixTime < First) return (0u << 9 | 1u << 5 | 1u) << 16;
    // Year field 127 (2107), December 31, 23:59:58, since the seconds field 29 counts two-second
    // steps.
    if (unixTime >= Beyond)
        return (127u << 9 | 12u << 5 | 31u) << 16 | (23u << 11 | 59u << 5 | 29u);
    const sys_seconds time{seconds{unixTime}};
    const sys_days day = floor<days>(time);
    const year_month_day date{day};
    const hh_mm_ss clock{time - day};
    const uint32_t packedDate = static_cast<uint32_t>(static_cast<int>(date.year()) - 1980) << 9 |
                                static_cast<uint32_t>(unsigned{date.month()}) << 5 |
                                static_cast<uint32_t>(unsigned{date.day()});
    const uint32_t packedTime = static_cast<uint32_t>(clock.hours().count()) << 11 |
                                static_cast<uint32_t>(clock.minutes().count()) << 5 |
                                static_cast<uint32_t>(clock.seconds().count() / 2);
    return packedDate << 16 | packedTime;
}

namespace {

// The owner's coding of a custom entry, and stored data: the writer keeps
// the bytes it is given.
Bytes StoreAsIs(std::span<const uint8_t> data, int) { return Bytes(data.begin(), data.end()); }

void StreamAsIs(const ByteSource& source, const ByteSink& sink, int, int) {
    std::array<uint8_t, 64 * 1024> buffer;
    // The source is read until it returns 0, and each chunk goes to the sink unchanged.
    for (size_t n; (n = source(buffer.data(), buffer.size())) > 0;) sink(buffer.data(), n);
}

// The methods without levels or threads take them and leave them.
template <Bytes (*Encode)(std::span<const uint8_t>)>
Bytes AnyLevel(std::span<const uint8_t> data, int) {
    return Encode(data);
}

template <void (*Encode)(const ByteSource&, const ByteSink&)>
void AnyLevel(const ByteSource& source, const ByteSink& sink, int, int) {
    Encode(source, sink);
}

struct Encoder {
    MethodCode code;
    Bytes (*whole)(std::span<const uint8_t> data, int level);
    void (*stream)(const ByteSource& source, const ByteSink& sink, int level, int jobs);
};

// One row per row of kMethods, in the same order.
constexpr auto kEncoders = std::to_array<Encoder>({
    {mcStored, StoreAsIs, StreamAsIs},
    {mcRLE, AnyLevel<EncodeRLE>, AnyLevel<EncodeRLE>},
    {mcLZH, AnyLevel<EncodeLZH>, AnyLevel<EncodeLZH>},
    {mcCustom, StoreAsIs, StreamAsIs},
    {mcLH5, EncodeLH5, EncodeLH5},
});

constexpr bool MatchesMethods(const std::array<Encoder, kMethodCount>& encoders) {
    for (size_t i = 0; i < encoders.size(); ++i)
        if (encoders[i].code != i) return false;
    return true;
}
// Because each row's code equals its index, EncoderFor can index by method number directly.
static_assert(kEncoders.size() == kMethodCount && MatchesMethods(kEncoders),
              "every method of kMethods has its encoder row, in code order");

const Encoder& EncoderFor(uint8_t method) {
    // Any method past the table throws. Within range the static_assert guarantees the matching
    // row.
    if (method >= kEncoders.size())
        throw EPackError("no encoder for method " + std::to_string(method));
    return kEncoders[method];
}

}  // namespace

Bytes EncodeForMethod(uint8_t method, std::span<const uint8_t> data, int level) {
    return EncoderFor(method).whole(data, level);
}

void EncodeForMethod(uint8_t method, const ByteSource& source, const ByteSink& sink, int level,
                     int jobs) {
    EncoderFor(method).stream(source, sink, level, jobs);
}

uint32_t ByteSum(std::span<const uint8_t> data) {
    // Bytes add into a uint32, so the sum wraps modulo 2^32.
    return std::accumulate(data.begin(), data.end(), uint32_t{0});
}

namespace {

// The format's sizes and positions are signed 32-bit.
int32_t CheckedSize(int64_t size) {
    if (size > INT32_MAX) throw EPackError("larger than 2147483647 bytes");
    return static_cast<int32_t>(size);
}

ByteSource SourceOf(std::span<const uint8_t> data) {
    // The lambda is mutable so it can shrink its own copy of the span. Once the span is empty it
    // returns 0, which ends the reader.
    return [data](uint8_t* buffer, size_t count) mutable {
        const size_t n = std::min(count, data.size());
        std::copy_n(data.begin(), n, buffer);
        data = data.subspan(n);
        return n;
    };
}

void AddEntryOf(TArchiveWriter& writer, const PackEntry& entry) {
    EntryHeader header;
    header.Method = entry.method;
    header.DateTime = entry.dateTime;
    header.Attributes = entry.attributes;
    header.Lock = entry.lock;
    // Uses the default LH5 level and no written callback; the entry is written whenever the
    // pipeline gets to it.
    writer.AddEntry(header, entry.name, SourceOf(entry.data), DefaultLH5Level,
                    entry.checksumWithKey, nullptr);
}

}  // namespace

// An entry added and not yet written whole.
struct TArchiveWriter::Pending {
    EntryHeader header;
    std::string name;
    bool checksumWithKey = false;
    Written written;
    KeyScramble scramble;
    uint32_t sum = 0;
    int64_t original = 0;
    int64_t stored = 0;
    int32_t headerAt = 0;
};

TArchiveWriter::TArchiveWriter(TStream& out, const PackOptions& options)
    : out_(out), options_(options), start_(out.Position()), pipeline_(options.jobs, LH5PieceSize) {
    WriteHeader(0);
}

TArchiveWriter::~TArchiveWriter() = default;

void TArchiveWriter::AddEntry(EntryHeader header, const std::string& name, const ByteSource& data,
                              int level, bool checksumWithKey, Written written) {
    if (name.size() > kMaxShortString)
        throw EPackError("entry name longer than " + std::to_string(kMaxShortString) +
                         " bytes: " + name.substr(0, 40));
    header.NameLength = static_cast<int16_t>(name.size());
    // A shared_ptr lets begin, sink and end, which may run during a later call, keep the entry
    // alive.
    const auto entry = std::make_shared<Pending>(
        Pending{header, name, checksumWithKey, std::move(written), KeyScramble(options_.key)});
    // Capturing by reference works because the pipeline reads the source to its end inside Add, on
    // this thread, per the header's contract.
    const ByteSource read = [&](uint8_t* buffer, size_t count) {
        const size_t n = data(buffer, count);
        entry->sum += ByteSum(std::span(buffer, n));
        entry->original += static_cast<int64_t>(n);
        return n;
    };
    const bool scrambled = IsScrambled(header.Method, header.Lock);
    CodedOutput output;
    output.begin = [this, entry] {
        // headerAt lets End come back and overwrite the placeholder once the sizes are known.
        entry->headerAt = out_.Position();
        out_.WriteBuffer(EncodeEntryHeader(entry->header).data(), EntryHeaderSize);
        out_.WriteBuffer(entry->name.data(), static_cast<int32_t>(entry->name.size()));
    };
    output.sink = [this, entry, scrambled](const uint8_t* bytes, size_t count) {
        if (scrambled) {
            // scrambled_ is one buffer reused for every chunk. Each entry has its own KeyScramble
            // built from the key, so entries scramble independently.
            scrambled_.assign(bytes, bytes + count);
            entry->scramble.Apply(scrambled_);
            bytes = scrambled_.data();
        }
        out_.WriteBuffer(bytes, static_cast<int32_t>(count));
        // stored counts bytes as written; scrambling keeps the count.
        entry->stored += static_cast<int64_t>(count);
    };
    output.end = [this, entry] { End(*entry); };
    pipeline_.Add(header.Method, level, read, std::move(output));
}

void TArchiveWriter::End(Pending& entry) {
    EntryHeader& header = entry.header;
    header.OriginalSize = CheckedSize(entry.original);
    header.StoredSize = CheckedSize(entry.stored);
    // Worked example: sum 0xFFFFFFF0 plus key 0x20 wraps to 0x10 in uint32 before the cast to
    // int32.
    const uint32_t keyPart = entry.checksumWithKey ? static_cast<uint32_t>(options_.key) : 0;
    header.Checksum = static_cast<int32_t>(entry.sum + keyPart);
    out_.SetPosition(entry.headerAt);
    out_.WriteBuffer(EncodeEntryHeader(header).data(), EntryHeaderSize);
    // Returning to the end makes the next entry append after this one's data rather than over it.
    out_.Seek(0, SeekOrigin::End);
    // total_ is uint32 and wraps, like the sum read back elsewhere.
    total_ += static_cast<uint32_t>(header.OriginalSize);
    if (entry.written) entry.written(header);
}

EntryHeader TArchiveWriter::WriteEntry(EntryHeader header, const std::string& name,
                                       const ByteSource& data, int level, bool checksumWithKey) {
    EntryHeader written;
    AddEntry(header, name, data, level, checksumWithKey,
             [&written](const EntryHeader& as) { written = as; });
    // Flush makes the callback run before the return, so written holds the header as stored.
    Flush();
    return written;
}

void TArchiveWriter::Flush() { pipeline_.Flush(); }

void TArchiveWriter::WriteRawEntry(const RawEntry& entry) {
    // Pending entries are written first, so the raw entry keeps its place in order.
    Flush();
    out_.WriteBuffer(EncodeEntryHeader(entry.header).data(), EntryHeaderSize);
    out_.WriteBuffer(entry.name.data(), static_cast<int32_t>(entry.name.size()));
    out_.WriteBuffer(entry.stored.data(), static_cast<int32_t>(entry.stored.size()));
    // The raw header's OriginalSize counts toward TotalSize as given, whatever the stored bytes
    // are.
    total_ += static_cast<uint32_t>(entry.header.OriginalSize);
}

void TArchiveWriter::Finish() {
    Flush();
    // The header goes back over the placeholder at start_, and the following seek restores the end
    // position.
    out_.SetPosition(start_);
    WriteHeader(static_cast<int32_t>(total_));
    out_.Seek(0, SeekOrigin::End);
}

void TArchiveWriter::WriteHeader(int32_t totalSize) {
    const ArchiveHeader header =
        MakeArchiveHeader(options_.methodID, caMulti, totalSize, options_.key);
    out_.WriteBuffer(EncodeArchiveHeader(header).data(), ArchiveHeaderSize);
}

RawEntry MakeRawEntry(const PackEntry& entry, const PackOptions& options) {
    TMemoryStream out;
    TArchiveWriter writer(out, options);
    AddEntryOf(writer, entry);
    // Flush, not Finish: only the entry's bytes are wanted, so the archive header's TotalSize does
    // not matter.
    writer.Flush();
    const Bytes& bytes = out.Bytes();
    RawEntry raw;
    // The memory holds the archive header, then the entry header, NameLength name bytes, and the
    // stored data to the end.
    raw.header = DecodeEntryHeader(bytes.data() + ArchiveHeaderSize);
    const auto name = bytes.begin() + ArchiveHeaderSize + EntryHeaderSize;
    raw.name.assign(name, name + raw.header.NameLength);
    raw.stored.assign(name + raw.header.NameLength, bytes.end());
    return raw;
}

Bytes WriteArchive(const std::vector<PackEntry>& entries, const PackOptions& options) {
    TMemoryStream out;
    TArchiveWriter writer(out, options);
    for (const PackEntry& entry : entries) AddEntryOf(writer, entry);
    writer.Finish();
    return std::move(out.Bytes());
}

Bytes WriteRawArchive(const std::vector<RawEntry>& entries, const PackOptions& options) {
    TMemoryStream out;
    TArchiveWriter writer(out, options);
    for (const RawEntry& entry : entries) writer.WriteRawEntry(entry);
    writer.Finish();
    return std::move(out.Bytes());
}

}  // namespace keva
