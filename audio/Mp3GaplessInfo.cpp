/*
 * Builds a LAME-style Info or Xing frame for an MP3 and inserts it between the ID3v2 tag and the
 * first audio frame. insert() skips the tag with id3Bytes() and walks every frame with
 * readHeader(), requiring that all frames share the first one's version, rate and mono flag and
 * that the last one ends exactly at the end of the data. From the coded sample count it derives
 * the end padding. It then picks the smallest bitrate whose frame holds the Xing and LAME fields
 * and fills in the frame count, the byte total, a 100-step seek table, the delay and padding
 * field, and two CRC-16s. Whenever a check fails, the input comes back unchanged.
 */
#include "audio/Mp3GaplessInfo.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>
#include <vector>

namespace kb {

namespace {

constexpr std::size_t kId3HeaderBytes = 10;
constexpr unsigned char kId3FooterFlag = 0x10;
constexpr int kSyncSafeBits = 7;

constexpr std::size_t kFrameHeaderBytes = 4;
constexpr int kReservedVersion = 1;
constexpr int kVersion1 = 3;
constexpr int kVersion2 = 2;
constexpr int kLayer3 = 1;
constexpr int kMonoMode = 3;
constexpr int kFreeBitrate = 0;
constexpr int kBadBitrate = 15;
constexpr int kReservedRate = 3;
constexpr std::array<int, 16> kKbpsVersion1 = {0,   32,  40,  48,  56,  64,  80,  96,
                                               112, 128, 160, 192, 224, 256, 320, 0};
constexpr std::array<int, 16> kKbpsVersion2 = {0,  8,  16, 24,  32,  40,  48,  56,
                                               64, 80, 96, 112, 128, 144, 160, 0};
constexpr std::array<int, 3> kRatesVersion1Hz = {44100, 48000, 32000};
constexpr int kSamplesPerFrameVersion1 = 1152;
constexpr int kSamplesPerFrameVersion2 = 576;
// Frame bytes = samples per frame / 8 bits × bitrate / rate.
constexpr int kBytesPerKbpsVersion1 = 144000;
constexpr int kBytesPerKbpsVersion2 = 72000;

// The Xing layout: "Info" (constant bitrate) or "Xing", flags, frames, bytes, 100 steps of
// the table of contents, a quality; then LAME's 36 bytes.
constexpr std::uint32_t kXingFlags = 0x0F; // frames, bytes, table of contents, quality
constexpr std::size_t kTocEntries = 100;
constexpr std::size_t kXingBytes = 4 + 4 + 4 + 4 + kTocEntries + 4;
constexpr std::size_t kLameBytes = 36;
constexpr std::string_view kLameVersion = "LAME3.100"; // Debian 12's, which made the frames
constexpr unsigned char kTagRevision = 0x10;
constexpr unsigned char kMethodConstant = 1;
constexpr unsigned char kMethodUnknown = 0;
constexpr int kMaxByteKbps = 255;
constexpr int kFieldBits = 12;
constexpr std::uint64_t kMaxField = (1u << kFieldBits) - 1;
constexpr unsigned char kProtectionAbsent = 0x01;
constexpr unsigned char kPaddingBit = 0x02;
constexpr std::uint16_t kCrc16Polynomial = 0xA001; // CRC-16 as LAME's header uses it, bits reversed

struct FrameHeader {
    bool version1 = true;
    int bitrateIndex = 0;
    int rateHz = 0;
    bool mono = true;
    std::size_t bytes = 0;

    int kbps() const { return (version1 ? kKbpsVersion1 : kKbpsVersion2)[std::size_t(bitrateIndex)]; }
    int samplesPerFrame() const { return version1 ? kSamplesPerFrameVersion1 : kSamplesPerFrameVersion2; }
    // The Xing data starts right after the header and this side information, whose size depends on
    // the version and on mono.
    std::size_t sideInfoBytes() const {
        constexpr std::size_t kVersion1Mono = 17, kVersion1Stereo = 32, kVersion2Mono = 9,
                              kVersion2Stereo = 17;
        return version1 ? (mono ? kVersion1Mono : kVersion1Stereo) : (mono ? kVersion2Mono : kVersion2Stereo);
    }
    // For version 1 at 128 kbps and 44100 Hz, 144000 × 128 / 44100 = 417.96, which truncates to
    // 417 bytes, or 418 when padded.
    std::size_t bytesAt(int index, bool padded) const {
        const int rate = (version1 ? kKbpsVersion1 : kKbpsVersion2)[std::size_t(index)];
        return std::size_t((version1 ? kBytesPerKbpsVersion1 : kBytesPerKbpsVersion2) * rate / rateHz) +
               (padded ? 1 : 0);
    }
};

std::optional<FrameHeader> readHeader(std::string_view at) {
    if (at.size() < kFrameHeaderBytes)
        return std::nullopt;
    const auto* p = reinterpret_cast<const unsigned char*>(at.data());
    // Every frame header starts with eleven set bits.
    if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0)
        return std::nullopt;
    const int version = (p[1] >> 3) & 3;
    const int layer = (p[1] >> 1) & 3;
    const int bitrateIndex = p[2] >> 4;
    const int rateIndex = (p[2] >> 2) & 3;
    // Free-format frames and index 15 have no table size, and a rate index of 3 would read past
    // the three-entry rate table, so all of them are rejected.
    if (version == kReservedVersion || layer != kLayer3 || bitrateIndex == kFreeBitrate ||
        bitrateIndex == kBadBitrate || rateIndex == kReservedRate)
        return std::nullopt;
    FrameHeader header;
    header.version1 = version == kVersion1;
    header.bitrateIndex = bitrateIndex;
    // Version 2 halves the rates, 2.5 quarters them.
    header.rateHz = kRatesVersion1Hz[std::size_t(rateIndex)] >> (version == kVersion1   ? 0
                                                                 : version == kVersion2 ? 1
                                                                                        : 2);
    // The channel mode is the top two bits of the fourth byte.
    header.mono = (p[3] >> 6) == kMonoMode;
    header.bytes = header.bytesAt(bitrateIndex, (p[2] & kPaddingBit) != 0);
    return header;
}

// The tag size is four syncsafe bytes, 6 to 9, at seven bits each. For example, 00 00 02 01 gives
// 2 × 128 + 1 = 257, so the tag takes 267 bytes, or 277 with a footer. Without a tag this returns
// 0.
std::size_t id3Bytes(std::string_view mp3) {
    if (mp3.size() < kId3HeaderBytes || !mp3.starts_with("ID3"))
        return 0;
    std::size_t size = 0;
    for (std::size_t i = 6; i < kId3HeaderBytes; ++i)
        size = (size << kSyncSafeBits) | (static_cast<unsigned char>(mp3[i]) & 0x7F);
    const bool footer = (static_cast<unsigned char>(mp3[5]) & kId3FooterFlag) != 0;
    return kId3HeaderBytes + size + (footer ? kId3HeaderBytes : 0);
}

// This is a bit-reversed, table-driven CRC-16 built at compile time; crc16() starts from 0.
constexpr std::array<std::uint16_t, 256> kCrc16Table = [] {
    std::array<std::uint16_t, 256> table{};
    for (std::size_t byte = 0; byte < table.size(); ++byte) {
        auto crc = std::uint16_t(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? std::uint16_t((crc >> 1) ^ kCrc16Polynomial) : std::uint16_t(crc >> 1);
        table[byte] = crc;
    }
    return table;
}();

std::uint16_t crc16(std::string_view bytes) {
    std::uint16_t crc = 0;
    for (const char c : bytes)
        crc = std::uint16_t((crc >> 8) ^ kCrc16Table[(crc ^ static_cast<unsigned char>(c)) & 0xFF]);
    return crc;
}

// Writes the low `bytes` bytes of value, most significant first, into space that `out` must
// already have.
void putBigEndian(std::string& out, std::size_t at, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out[at + std::size_t(i)] = char((value >> (8 * (bytes - 1 - i))) & 0xFF);
}

} // namespace

std::string Mp3GaplessInfo::insert(std::string mp3, std::uint64_t sampleCount) {
    const std::size_t audioAt = id3Bytes(mp3);
    // A tag whose declared size reaches past the data leaves the file unchanged.
    if (audioAt >= mp3.size())
        return mp3;
    const std::string_view audio = std::string_view(mp3).substr(audioAt);
    const std::optional<FrameHeader> first = readHeader(audio);
    if (!first)
        return mp3;
    std::vector<std::size_t> frameStarts;
    bool constantBitrate = true;
    // A byte that does not start a matching frame, such as a trailing tag, or a frame cut short
    // leaves the file unchanged.
    for (std::size_t at = 0; at < audio.size();) {
        const std::optional<FrameHeader> frame = readHeader(audio.substr(at));
        if (!frame || frame->version1 != first->version1 || frame->rateHz != first->rateHz ||
            frame->mono != first->mono || at + frame->bytes > audio.size())
            return mp3;
        // The bitrate counts as constant only if every frame shares the first frame's index. This
        // picks both the "Info" or "Xing" id and the LAME method.
        constantBitrate = constantBitrate && frame->bitrateIndex == first->bitrateIndex;
        frameStarts.push_back(at);
        at += frame->bytes;
    }
    const std::size_t xingAt = kFrameHeaderBytes + first->sideInfoBytes();
    // A file that already starts with such a frame is left alone, so calling insert() twice adds
    // only one frame.
    if (const std::string_view id = audio.substr(xingAt, 4); id == "Info" || id == "Xing")
        return mp3;
    const std::uint64_t frames = frameStarts.size();
    const std::uint64_t coded = frames * std::uint64_t(first->samplesPerFrame());
    // The coded samples must cover the samples plus the delay, and the padding must fit in 12 bits
    // (at most 4095). For example, 100 version-1 frames code 115200 samples; with 113000 samples
    // the padding is 115200 − 113000 − 576 = 1624.
    if (coded < sampleCount + kEncoderDelaySamples || coded - sampleCount - kEncoderDelaySamples > kMaxField)
        return mp3;
    const std::uint64_t padding = coded - sampleCount - kEncoderDelaySamples;

    // The smallest bitrate at which one frame holds it all, as LAME picks it.
    const std::size_t needed = xingAt + kXingBytes + kLameBytes;
    int index = first->bitrateIndex;
    // The search starts at the first frame's bitrate and stops below index 15. For version-1
    // stereo at 44100 Hz, 192 bytes are needed: 32 kbps gives 104 bytes and 64 kbps gives 208.
    while (first->bytesAt(index, false) < needed && index + 1 < kBadBitrate)
        ++index;
    const std::size_t infoBytes = first->bytesAt(index, false);
    if (infoBytes < needed)
        return mp3;
    std::string info(infoBytes, '\0');
    std::copy_n(audio.begin(), kFrameHeaderBytes, info.begin());
    // Setting the protection-absent bit means no CRC follows the header. The bitrate is replaced
    // and the padding bit cleared, while the rate and the lowest bit are kept.
    info[1] = char(static_cast<unsigned char>(info[1]) | kProtectionAbsent);
    info[2] = char((index << 4) | (static_cast<unsigned char>(info[2]) & 0x0F & ~kPaddingBit));
    // The byte total counts the new frame and the audio, not the tag. The stored frame count
    // covers only the audio frames.
    const std::uint64_t totalBytes = infoBytes + audio.size();
    std::size_t at = xingAt;
    info.replace(at, 4, constantBitrate ? "Info" : "Xing");
    putBigEndian(info, at + 4, kXingFlags, 4);
    putBigEndian(info, at + 8, frames, 4);
    putBigEndian(info, at + 12, totalBytes, 4);
    at += 16;
    for (std::size_t step = 0; step < kTocEntries; ++step) {
        // Each step holds the start of the frame at that percentage, scaled to 0 to 255 of the
        // total bytes and capped at 255.
        const std::uint64_t position = infoBytes + frameStarts[step * frames / kTocEntries];
        info[at + step] = char(std::min<std::uint64_t>(0xFF, position * 256 / totalBytes));
    }
    at += kTocEntries + 4; // the quality stays 0: unknown

    info.replace(at, kLameVersion.size(), kLameVersion);
    at += kLameVersion.size();
    info[at] = char(kTagRevision | (constantBitrate ? kMethodConstant : kMethodUnknown));
    // The skipped fields stay zero from the construction of info.
    at += 1 + 1 + 4 + 2 + 2 + 1; // low-pass, peak, the two replay gains, flags: unknown
    // The first frame's bitrate is stored, capped to fit one byte.
    info[at++] = char(std::min(first->kbps(), kMaxByteKbps));
    // The 24-bit field holds the delay in its top 12 bits and the padding in its low 12, so the
    // example gives 576 << 12 | 1624.
    putBigEndian(info, at, (std::uint64_t(kEncoderDelaySamples) << kFieldBits) | padding, 3);
    at += 3 + 1 + 1 + 2; // the delay and padding; misc, MP3Gain, preset: none
    putBigEndian(info, at, totalBytes, 4);
    putBigEndian(info, at + 4, crc16(audio), 2);
    at += 6;
    // The tag's own CRC covers everything before it, including the audio CRC, so it has to be
    // written last.
    putBigEndian(info, at, crc16(std::string_view(info).substr(0, at)), 2);
    // The field widths must sum to the 36 bytes reserved for LAME's extension.
    static_assert(kLameBytes == 9 + 1 + 1 + 4 + 2 + 2 + 1 + 1 + 3 + 1 + 1 + 2 + 4 + 2 + 2);

    mp3.insert(audioAt, info);
    return mp3;
}

} // namespace kb
