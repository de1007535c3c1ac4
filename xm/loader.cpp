// SPDX-License-Identifier: GPL-3.0-or-later
#include "xm/loader.h"

#include "common/byte_order.h"
#include "xm/input.h"
#include "xm/song.h"
#include "xm/xm_format.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <limits>

const XmSample emptySample{};
const XmInstrument emptyInstrument{};

namespace {

constexpr std::int64_t kMaxOffset = std::numeric_limits<std::int32_t>::max();

// Reads the input through a small window so that the byte-by-byte pattern
// decoding does not cost three callbacks per byte. The position is our own;
// the input is only moved when the window is refilled. The input's own tell
// tells how many bytes really arrived, since a host's read result carries no
// agreed meaning.
class LoadInput {
public:
    explicit LoadInput(InputFile* file) : file_(file) {}

    std::int64_t tell() const { return pos_; }
    void seek(std::int64_t offset) { pos_ = offset; }
    void skip(std::int64_t count) { pos_ += count; }

    // Copies count bytes; false when the input ends first (the rest of dst is
    // zeroed then).
    bool read(void* dst, std::size_t count) { return readSome(dst, count) == count; }

    // One byte (0 past the end), the pattern decoder's unit: straight from
    // the window when the window holds it.
    std::uint8_t readByte() {
        if (pos_ >= windowStart_ && pos_ < windowStart_ + windowLength_)
            return window_[pos_++ - windowStart_];
        std::uint8_t b = 0;
        read(&b, 1);
        return b;
    }

    // Copies up to count bytes and returns how many the input had.
    // True once any read came short: the input has ended.
    bool ended() const { return ended_; }

    std::size_t readSome(void* dst, std::size_t count) {
        auto* out = static_cast<std::uint8_t*>(dst);
        std::size_t done = 0;
        while (done < count) {
            if (pos_ >= windowStart_ && pos_ < windowStart_ + windowLength_) {
                std::size_t at = std::size_t(pos_ - windowStart_);
                std::size_t n = std::min(count - done, std::size_t(windowLength_) - at);
                std::memcpy(out + done, window_ + at, n);
                done += n;
                pos_ += std::int64_t(n);
                continue;
            }
            std::size_t want = count - done;
            if (want >= sizeof window_) {
                // Large blocks (sample data) go straight to the destination.
                std::size_t n = fetch(out + done, std::min<std::size_t>(want, 1u << 30));
                done += n;
                pos_ += std::int64_t(n);
                if (n == 0) break;
                continue;
            }
            windowStart_ = pos_;
            windowLength_ = std::int64_t(fetch(window_, sizeof window_));
            if (windowLength_ == 0) break;
        }
        if (done < count) {
            std::memset(out + done, 0, count - done);
            ended_ = true;
        }
        return done;
    }

private:
    // Reads up to count bytes at pos_ from the input; returns the bytes that arrived.
    // Once a read has found the end, reads at or past it cost no callbacks:
    // a damaged file can ask for millions of cells beyond its last byte.
    std::size_t fetch(std::uint8_t* dst, std::size_t count) {
        if (pos_ < 0 || pos_ >= end_) return 0;
        count = std::size_t(std::min<std::int64_t>(std::int64_t(count), end_ - pos_));
        seekInput(file_, std::int32_t(pos_), 0);
        std::int64_t arrived = 0;
        if (tellInput(file_) == pos_) { // else the host could not go there: past the end
            readInput(dst, std::int32_t(count), file_);
            arrived =
                std::min<std::int64_t>(std::int64_t(tellInput(file_)) - pos_, std::int64_t(count));
        }
        if (arrived <= 0) {
            end_ = pos_;
            return 0;
        }
        if (std::size_t(arrived) < count) end_ = pos_ + arrived;
        return std::size_t(arrived);
    }

    InputFile* file_;
    std::int64_t pos_ = 0;
    std::int64_t windowStart_ = 0;
    std::int64_t windowLength_ = 0;
    std::int64_t end_ = kMaxOffset; // first offset known to lie past the input
    bool ended_ = false;
    std::uint8_t window_[8192];
};

bool fail(XmSong* song, XmLoadError error) {
    song->loadError = error;
    return false;
}

std::uint8_t patternNote(std::uint8_t note) {
    return note == 97 ? kXmKeyOff : note;
}
std::uint8_t patternInstrument(std::uint8_t instrument) {
    return instrument > 128 ? 0 : instrument;
}

void decodeCell(LoadInput& in, XmCell& cell) {
    const std::uint8_t b = in.readByte();
    std::uint8_t fields[5] = {0, 0, 0, 0, 0};
    if (b & 0x80) {
        for (int f = 0; f < 5; ++f)
            if (b & (1 << f)) fields[f] = in.readByte();
    } else {
        fields[0] = b;
        in.read(fields + 1, 4);
    }
    cell.note = patternNote(fields[0]);
    cell.instrument = patternInstrument(fields[1]);
    cell.volumeColumn = fields[2];
    cell.effect = fields[3];
    cell.parameter = fields[4];
}

bool allocateCells(XmSong* song, XmPattern& pattern, std::uint64_t& totalCells) {
    std::uint64_t cells = std::uint64_t(pattern.rowCount) * song->channelCount;
    totalCells += cells;
    if (totalCells > kXmMaxTotalCells) return fail(song, kLoadTooLarge);
    pattern.cells = static_cast<XmCell*>(std::calloc(std::size_t(cells), sizeof(XmCell)));
    if (!pattern.cells) return fail(song, kLoadOutOfMemory);
    return true;
}

bool readPattern(XmSong* song, LoadInput& in, XmPattern& pattern, std::uint64_t& totalCells) {
    std::uint8_t header[9];
    if (!in.read(header, sizeof header)) return fail(song, kLoadTruncated);
    pattern.rowCount = le16(header + 5);
    std::uint16_t packedSize = le16(header + 7);
    if (pattern.rowCount == 0) {
        // The engine needs at least one row to stand on; play such a pattern
        // like one the file does not have at all.
        pattern.rowCount = 64;
        song->loaderRepairs |= kRepairEmptyPattern;
        return allocateCells(song, pattern, totalCells);
    }
    if (!allocateCells(song, pattern, totalCells)) return false;
    if (packedSize == 0) return true;
    // The packed size is only a hint: exactly rows x channels cells follow.
    std::size_t count = std::size_t(pattern.rowCount) * song->channelCount;
    // A pattern cut short by the end of the input is damage we cannot tell
    // from intent, so the file is refused.
    for (std::size_t i = 0; i < count; ++i) {
        decodeCell(in, pattern.cells[i]);
        if (in.ended()) return fail(song, kLoadTruncated);
    }
    return true;
}

// Point counts above the 12 the file stores, and sustain or loop points past
// the last point, would send the envelope walk beyond its table.
void repairEnvelope(XmSong* song, EnvelopePoint* points, std::uint8_t& count, std::uint8_t& type,
                    std::uint8_t sustain, std::uint8_t loopStart, std::uint8_t loopEnd) {
    bool repaired = false;
    if (count > kXmEnvelopeFilePoints) {
        count = kXmEnvelopeFilePoints;
        repaired = true;
    }
    if ((type & kEnvelopeSustain) && sustain >= count) {
        type &= std::uint8_t(~kEnvelopeSustain);
        repaired = true;
    }
    if ((type & kEnvelopeLoop) && (loopStart >= count || loopEnd >= count)) {
        type &= std::uint8_t(~kEnvelopeLoop);
        repaired = true;
    }
    // Values are volumes (0..64); larger ones would overflow the 16.16 walk.
    for (int i = 0; i < kXmEnvelopeFilePoints; ++i) {
        if (points[i].value > 64) {
            points[i].value = 64;
            repaired = true;
        }
    }
    if (repaired) song->loaderRepairs |= kRepairEnvelope;
}

void readEnvelope(const std::uint8_t* bytes, EnvelopePoint* points) {
    for (int i = 0; i < kXmEnvelopeFilePoints; ++i) {
        points[i].tick = le16(bytes + 4 * i);
        points[i].value = le16(bytes + 4 * i + 2);
    }
}

// Header offsets 29 to 240 of an instrument with samples.
void readInstrumentBody(XmSong* song, XmInstrument& ins, const std::uint8_t* b) {
    std::memcpy(ins.sampleMap, b + 4, kXmNoteCount);
    readEnvelope(b + 100, ins.volumeEnvelope);
    readEnvelope(b + 148, ins.panningEnvelope);
    ins.volumePointCount = b[196];
    ins.panningPointCount = b[197];
    ins.volumeSustainPoint = b[198];
    ins.volumeLoopStart = b[199];
    ins.volumeLoopEnd = b[200];
    ins.panningSustainPoint = b[201];
    ins.panningLoopStart = b[202];
    ins.panningLoopEnd = b[203];
    ins.volumeType = b[204];
    ins.panningType = b[205];
    ins.vibratoType = b[206];
    ins.vibratoSweep = b[207];
    ins.vibratoDepth = b[208];
    ins.vibratoRate = b[209];
    ins.fadeout = std::uint16_t(le16(b + 210) * 2);
    if (ins.volumePointCount < 2) ins.volumeType = 0;
    if (ins.panningPointCount < 2) ins.panningType = 0;
    repairEnvelope(song, ins.volumeEnvelope, ins.volumePointCount, ins.volumeType,
                   ins.volumeSustainPoint, ins.volumeLoopStart, ins.volumeLoopEnd);
    repairEnvelope(song, ins.panningEnvelope, ins.panningPointCount, ins.panningType,
                   ins.panningSustainPoint, ins.panningLoopStart, ins.panningLoopEnd);
}

// Keeps the loop inside the sample so the mixer and the guard frame stay in
// the frames that exist; a loop of no length plays as no loop.
void fitLoop(XmSong* song, XmSample& s) {
    if (s.loopType != kLoopNone) {
        if (s.loopStart >= s.length) {
            s.loopType = kLoopNone;
            s.loopStart = 0;
            s.loopLength = s.length;
            song->loaderRepairs |= kRepairSampleLoop;
        } else if (std::uint64_t(s.loopStart) + s.loopLength > s.length) {
            s.loopLength = s.length - s.loopStart;
            song->loaderRepairs |= kRepairSampleLoop;
        }
    } else if (s.loopStart != 0 || s.loopLength != s.length) {
        s.loopStart = 0;
        s.loopLength = s.length;
    }
    if (s.loopLength == 0) {
        s.loopStart = 0;
        s.loopLength = s.length;
        s.loopType = kLoopNone;
    }
}

void readSampleHeader(XmSong* song, const std::uint8_t* h, XmSample& s) {
    s.length = le32(h);
    s.loopStart = le32(h + 4);
    s.loopLength = le32(h + 8);
    std::uint8_t type = h[14];
    s.loopType = kLoopNone;
    s.bits = 8;
    if (type & 1) s.loopType = kLoopForward;
    if (type & 2) s.loopType = kLoopPingPong;
    if (type & 0x10) s.bits = 16;
    if (s.loopType == kLoopNone) {
        s.loopStart = 0;
        s.loopLength = s.length;
    }
    if (s.bits == 16) {
        s.length >>= 1;
        s.loopStart >>= 1;
        s.loopLength >>= 1;
    }
    if (s.loopLength == 0) {
        s.loopStart = 0;
        s.loopLength = s.length;
        s.loopType = kLoopNone;
    }
    fitLoop(song, s);
    s.panning = h[15];
    s.relativeNote = std::int8_t(h[16]);
    s.volume = h[12];
    s.finetune = std::int8_t(h[13]);
    if (s.volume > 64) {
        // Volumes past 64 would push the voice gain beyond its 8 bits.
        s.volume = 64;
        song->loaderRepairs |= kRepairSampleVolume;
    }
}

// Grows a frame block to hold frames plus the 8 spare frames. The new room
// is left as it is: the reads fill it, and readFrames clears the spare
// frames after the last one that arrived.
bool growFrames(std::int16_t*& data, std::size_t& capacity, std::size_t frames) {
    std::size_t want = frames + 8;
    if (want <= capacity) return true;
    std::size_t next = std::max(want, capacity * 2);
    auto* grown = static_cast<std::int16_t*>(std::realloc(data, next * sizeof(std::int16_t)));
    if (!grown) return false;
    data = grown;
    capacity = next;
    return true;
}

// Reads the sample's frames as stored (deltas unless a hook delivers them).
// The block grows as bytes arrive, so a length field far beyond the input
// costs no more memory than the input has. Returns the frames that arrived.
bool readFrames(XmSong* song, LoadInput& in, XmSample& s, std::size_t& frames) {
    const std::size_t bytesPerFrame = s.bits / 8;
    std::size_t capacity = 0;
    std::int16_t* data = nullptr;
    frames = 0;
    std::uint8_t chunk[65536];
    const std::size_t chunkFrames = sizeof chunk / bytesPerFrame;
    while (frames < s.length) {
        std::size_t want = std::min<std::size_t>(s.length - frames, chunkFrames);
        if (!growFrames(data, capacity, frames + want)) {
            std::free(data);
            return fail(song, kLoadOutOfMemory);
        }
        std::size_t got = 0;
        if (bytesPerFrame == 2 && std::endian::native == std::endian::little) {
            // Stored as they are kept: straight into the block.
            got = in.readSome(data + frames, want * 2) / 2;
        } else if (bytesPerFrame == 2) {
            got = in.readSome(chunk, want * 2) / 2;
            for (std::size_t i = 0; i < got; ++i)
                data[frames + i] = std::int16_t(le16(chunk + 2 * i));
        } else {
            got = in.readSome(chunk, want);
            for (std::size_t i = 0; i < got; ++i)
                data[frames + i] = std::int16_t(std::uint16_t(chunk[i] << 8));
        }
        frames += got;
        if (got < want) break;
    }
    // The spare frames (and the odd byte of a frame cut in half) are zero.
    if (data) std::memset(data + frames, 0, 8 * sizeof(std::int16_t));
    s.data = data;
    return true;
}

// The host's hook hands the frames over itself; the input only skips them.
bool readFramesFromHook(XmSong* song, LoadInput& in, XmSample& s, int instrumentIndex,
                        int sampleIndex) {
    const std::uint64_t bytes = std::uint64_t(s.bits / 8) * s.length;
    if (bytes > std::uint64_t(std::numeric_limits<std::int32_t>::max()))
        return fail(song, kLoadTooLarge);
    auto* buffer = static_cast<std::uint8_t*>(std::calloc(std::size_t(s.length) * 2 + 16, 1));
    if (!buffer) return fail(song, kLoadOutOfMemory);
    song->sampleDataReader(buffer, std::int32_t(bytes), s.bits, instrumentIndex, sampleIndex);
    in.skip(std::int64_t(bytes));
    if (s.bits == 8) {
        auto* frames = static_cast<std::int16_t*>(std::calloc(std::size_t(s.length) + 8, 2));
        if (!frames) {
            std::free(buffer);
            return fail(song, kLoadOutOfMemory);
        }
        for (std::uint32_t i = 0; i < s.length; ++i)
            frames[i] = std::int16_t(std::uint16_t(buffer[i] << 8));
        std::free(buffer);
        s.data = frames;
    } else {
        s.data = reinterpret_cast<std::int16_t*>(buffer);
        if constexpr (std::endian::native == std::endian::big) {
            for (std::uint32_t i = 0; i < s.length; ++i)
                s.data[i] = std::int16_t(le16(buffer + 2 * i));
        }
    }
    return true;
}

void deltaDecode(XmSample& s) {
    std::uint16_t sum = 0;
    for (std::uint32_t i = 0; i < s.length; ++i) {
        sum = std::uint16_t(sum + std::uint16_t(s.data[i]));
        s.data[i] = std::int16_t(sum);
    }
}

// The mixer interpolates towards the frame after the loop end, so that frame
// repeats where the loop continues: the loop start, or for ping-pong the
// frame the direction turns on.
void writeGuardFrame(XmSample& s) {
    std::uint32_t end = s.loopStart + s.loopLength;
    s.data[end] = s.loopType == kLoopPingPong ? s.data[end - 1] : s.data[s.loopStart];
}

bool readSampleData(XmSong* song, LoadInput& in, XmSample& s, int instrumentIndex,
                    int sampleIndex) {
    if (s.length == 0) return true;
    const bool hook = song->sampleDataReader != nullptr;
    if (hook) {
        if (!readFramesFromHook(song, in, s, instrumentIndex, sampleIndex)) return false;
    } else {
        std::size_t frames = 0;
        if (!readFrames(song, in, s, frames)) return false;
        if (frames < s.length) {
            // The input ends inside this sample: keep what arrived.
            song->loaderRepairs |= kRepairTruncatedSample;
            s.length = std::uint32_t(frames);
            fitLoop(song, s);
            if (frames == 0) {
                std::free(s.data);
                s.data = nullptr;
                s.bits = 16;
                return true;
            }
        }
    }
    s.bits = 16;
    if (!hook) deltaDecode(s);
    writeGuardFrame(s);
    return true;
}

bool readInstrument(XmSong* song, LoadInput& in, XmInstrument& ins, int index) {
    const std::int64_t start = in.tell();
    std::uint8_t head[29];
    if (!in.read(head, sizeof head)) return fail(song, kLoadTruncated);
    const std::uint32_t size = le32(head);
    const std::uint16_t sampleCount = le16(head + 27);
    if (sampleCount > kXmMaxSamples) return fail(song, kLoadTooManySamples);
    if (start + std::int64_t(size) > kMaxOffset) return fail(song, kLoadTooLarge);
    for (auto& slot : ins.samples) slot = emptySampleSlot();
    if (sampleCount == 0) {
        in.seek(start + size);
        return true;
    }
    std::uint8_t body[212];
    if (!in.read(body, sizeof body)) return fail(song, kLoadTruncated);
    readInstrumentBody(song, ins, body);
    in.seek(start + size);

    // Slots are filled one by one so that a failure leaves exactly the
    // samples made so far for the caller to free.
    ins.sampleCount = sampleCount;
    for (int i = 0; i < sampleCount; ++i) ins.samples[i] = nullptr;
    for (int i = 0; i < sampleCount; ++i) {
        std::uint8_t header[40];
        if (!in.read(header, sizeof header)) return fail(song, kLoadTruncated);
        auto* s = static_cast<XmSample*>(std::calloc(1, sizeof(XmSample)));
        if (!s) return fail(song, kLoadOutOfMemory);
        ins.samples[i] = s;
        readSampleHeader(song, header, *s);
    }
    for (int i = 0; i < sampleCount; ++i)
        if (!readSampleData(song, in, *ins.samples[i], index, i)) return false;
    return true;
}

// Brings header values the engine indexes with into range.
bool checkHeader(XmSong* song) {
    if (song->channelCount == 0 || song->channelCount > kXmMaxChannels)
        return fail(song, kLoadBadChannelCount);
    if (song->songLength == 0 || song->songLength > 256) {
        song->songLength = std::uint16_t(std::clamp<int>(song->songLength, 1, 256));
        song->loaderRepairs |= kRepairSongLength;
    }
    if (song->restartPosition >= song->songLength) {
        song->restartPosition = 0;
        song->loaderRepairs |= kRepairRestartPosition;
    }
    if (std::int16_t(song->defaultBpm) < 1) {
        song->defaultBpm = 125;
        song->loaderRepairs |= kRepairDefaultBpm;
    }
    if (song->instrumentCount > kXmMaxInstruments) {
        song->instrumentCount = kXmMaxInstruments;
        song->loaderRepairs |= kRepairInstrumentCount;
    }
    return true;
}

} // namespace

bool readXmSong(XmSong* song, InputFile* input) {
    LoadInput in(input);
    song->loadError = kLoadOk;
    song->loaderRepairs = 0;
    char magic[kXmMagicLength];
    if (!in.read(magic, sizeof magic) || std::memcmp(magic, kXmMagic, kXmMagicLength) != 0)
        return fail(song, kLoadBadMagic);
    song->tickHandler = replayTick;
    song->initialGlobalVolume = 64;

    // From the header size field to the end of the order table.
    std::uint8_t header[kXmOrderTableOffset + 256 - kXmHeaderSizeOffset];
    in.seek(kXmHeaderSizeOffset);
    if (!in.read(header, sizeof header)) return fail(song, kLoadTruncated);
    auto field = [&](std::size_t offset) { return header + (offset - kXmHeaderSizeOffset); };
    const std::uint32_t headerSize = le32(field(kXmHeaderSizeOffset));
    song->songLength = le16(field(kXmSongLengthOffset));
    song->restartPosition = le16(field(kXmRestartOffset));
    song->channelCount = le16(field(kXmChannelCountOffset));
    const std::uint16_t patternCount = le16(field(kXmPatternCountOffset));
    song->instrumentCount = le16(field(kXmInstrumentCountOffset));
    song->flags = le16(field(kXmFlagsOffset));
    song->defaultSpeed = le16(field(kXmSpeedOffset));
    song->defaultBpm = le16(field(kXmBpmOffset));
    std::memcpy(song->orderTable, field(kXmOrderTableOffset), 256);
    constexpr auto kHeaderStart = std::int64_t{kXmHeaderSizeOffset};
    if (kHeaderStart + std::int64_t(headerSize) > kMaxOffset) return fail(song, kLoadTooLarge);
    if (!checkHeader(song)) return false;
    in.seek(kHeaderStart + std::int64_t(headerSize));

    song->usedPatternCount = 0;
    for (int i = 0; i < song->songLength; ++i)
        if (song->orderTable[i] >= song->usedPatternCount)
            song->usedPatternCount = song->orderTable[i] + 1;
    song->allocatedPatternCount = std::max<std::int32_t>(patternCount, song->usedPatternCount);
    song->patterns = static_cast<XmPattern*>(
        std::calloc(std::size_t(song->allocatedPatternCount), sizeof(XmPattern)));
    if (!song->patterns) return fail(song, kLoadOutOfMemory);

    std::uint64_t totalCells = 0;
    for (int i = 0; i < patternCount; ++i)
        if (!readPattern(song, in, song->patterns[i], totalCells)) return false;
    for (int i = patternCount; i < song->usedPatternCount; ++i) {
        song->patterns[i].rowCount = 64;
        if (!allocateCells(song, song->patterns[i], totalCells)) return false;
    }

    if (song->instrumentCount > 0) {
        song->instruments =
            static_cast<XmInstrument*>(std::calloc(song->instrumentCount, sizeof(XmInstrument)));
        if (!song->instruments) return fail(song, kLoadOutOfMemory);
    }
    for (int i = 0; i < song->instrumentCount; ++i)
        if (!readInstrument(song, in, song->instruments[i], i)) return false;
    return true;
}

const char* describeRepair(std::uint32_t repairBit) {
    switch (repairBit) {
    case kRepairSongLength:
        return "song length brought into 1..256";
    case kRepairRestartPosition:
        return "restart position beyond the song set to 0";
    case kRepairDefaultBpm:
        return "default BPM below 1 replaced by 125";
    case kRepairEmptyPattern:
        return "pattern of 0 rows given 64 empty rows";
    case kRepairEnvelope:
        return "envelope points, sustain or loop brought into the stored points";
    case kRepairSampleLoop:
        return "sample loop reaching past the sample end cut back";
    case kRepairInstrumentCount:
        return "instruments beyond 128 ignored";
    case kRepairTruncatedSample:
        return "sample data cut short by the end of the file";
    case kRepairSampleVolume:
        return "sample volume above 64 set to 64";
    default:
        return nullptr;
    }
}

const char* describeLoadError(std::uint8_t error) {
    switch (error) {
    case kLoadOk:
        return "no error";
    case kLoadBadMagic:
        return "not an Extended Module (wrong magic)";
    case kLoadTooManySamples:
        return "an instrument has more than 16 samples";
    case kLoadBadChannelCount:
        return "channel count is 0 or above 256";
    case kLoadTruncated:
        return "file ends inside a header or pattern";
    case kLoadTooLarge:
        return "sizes beyond what the player can hold";
    case kLoadOutOfMemory:
        return "out of memory";
    default:
        return "unknown error";
    }
}
