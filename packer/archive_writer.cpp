#include "packer/archive_writer.h"

#include <array>
#include <chrono>
#include <numeric>

#include "packer/errors.h"
#include "platform/short_string.h"

namespace keva {

uint32_t DosDateTimeUtc(int64_t unixTime) {
    using namespace std::chrono;
    constexpr int64_t First = 315532800;    // 1980-01-01 00:00:00
    constexpr int64_t Beyond = 4354819200;  // 2108-01-01 00:00:00
    if (unixTime < First) return (0u << 9 | 1u << 5 | 1u) << 16;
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
static_assert(kEncoders.size() == kMethodCount && MatchesMethods(kEncoders),
              "every method of kMethods has its encoder row, in code order");

const Encoder& EncoderFor(uint8_t method) {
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
    return std::accumulate(data.begin(), data.end(), uint32_t{0});
}

void ScrambleWithKey(Bytes& stored, int32_t key) {
    const uint32_t bits = static_cast<uint32_t>(key);
    for (size_t i = 0; i < stored.size(); ++i)
        stored[i] ^= static_cast<uint8_t>(bits >> (8 * (i & 3)));
}

namespace {

int32_t CheckedSize(size_t size, const char* what) {
    if (size > size_t{INT32_MAX})
        throw EPackError(std::string(what) + " does not fit a signed 32-bit size");
    return static_cast<int32_t>(size);
}

bool ReadsThroughCoderRun(uint8_t method) {
    return method == mcRLE || method == mcLZH || method == mcLH5;
}

}  // namespace

RawEntry MakeRawEntry(const PackEntry& entry, const PackOptions& options) {
    if (entry.name.size() > kMaxShortString)
        throw EPackError("entry name longer than " + std::to_string(kMaxShortString) +
                         " bytes: " + entry.name.substr(0, 40));
    RawEntry raw;
    raw.name = entry.name;
    raw.stored = EncodeForMethod(entry.method, entry.data);
    EntryHeader& header = raw.header;
    header.NameLength = static_cast<int16_t>(entry.name.size());
    header.DateTime = entry.dateTime;
    header.Attributes = entry.attributes;
    header.OriginalSize = CheckedSize(entry.data.size(), "entry data");
    header.StoredSize = CheckedSize(raw.stored.size(), "stored data");
    header.Method = entry.method;
    const uint32_t keyPart = entry.checksumWithKey ? static_cast<uint32_t>(options.key) : 0;
    header.Checksum = static_cast<int32_t>(ByteSum(entry.data) + keyPart);
    header.Lock = entry.lock;
    // Only the coded methods are unscrambled on reading, and only with a key.
    if (entry.lock == 2 && options.key != 0 && ReadsThroughCoderRun(entry.method))
        ScrambleWithKey(raw.stored, options.key);
    return raw;
}

Bytes WriteArchive(const std::vector<PackEntry>& entries, const PackOptions& options) {
    std::vector<RawEntry> raw;
    raw.reserve(entries.size());
    for (const PackEntry& entry : entries) raw.push_back(MakeRawEntry(entry, options));
    return WriteRawArchive(raw, options);
}

Bytes WriteRawArchive(const std::vector<RawEntry>& entries, const PackOptions& options) {
    uint32_t total = 0;  // longint sum, wrapping like the reader's
    for (const RawEntry& entry : entries) total += static_cast<uint32_t>(entry.header.OriginalSize);
    const ArchiveHeader header =
        MakeArchiveHeader(options.methodID, caMulti, static_cast<int32_t>(total), options.key);
    const auto headerBytes = EncodeArchiveHeader(header);
    Bytes out(headerBytes.begin(), headerBytes.end());
    for (const RawEntry& entry : entries) {
        const auto entryBytes = EncodeEntryHeader(entry.header);
        out.insert(out.end(), entryBytes.begin(), entryBytes.end());
        out.insert(out.end(), entry.name.begin(), entry.name.end());
        out.insert(out.end(), entry.stored.begin(), entry.stored.end());
    }
    return out;
}

}  // namespace keva
