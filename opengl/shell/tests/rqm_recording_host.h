// A host record for the command-queue client library that keeps every block
// it hands out (so a test sees a leak, a double or foreign free), can refuse
// the n-th allocation, and collects the command words in a stream it decodes
// into packets.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <map>
#include <vector>

#include "opengl/shell/rqm/rqm_client.h"

namespace hlxtest {

class RqmRecordingHost {
public:
    static constexpr uint32_t kStreamDwords = 1u << 16;

    RqmRecordingHost() : stream_(kStreamDwords, 0xDEADDEAD) {}
    ~RqmRecordingHost() {
        for (auto& [block, bytes] : live_) std::free(block);
    }
    RqmRecordingHost(const RqmRecordingHost&) = delete;
    RqmRecordingHost& operator=(const RqmRecordingHost&) = delete;

    RqmHostRecord record() {
        RqmHostRecord r{};
        r.version = kRqmInterfaceVersion;
        r.family = 50;
        r.subFamily = 0;
        r.hostTag = 6;
        r.host = this;
        r.allocHost = &AllocHost;
        r.freeHost = &FreeHost;
        r.reserveDwords = &ReserveDwords;
        r.advanceDwords = &AdvanceDwords;
        r.stateCopied = &StateCopied;
        r.hookA = &Hook;
        r.hookB = &Hook;
        return r;
    }

    // Allocations.
    size_t liveBlocks() const { return live_.size(); }
    uint32_t allocations() const { return allocations_; }
    uint32_t badFrees() const { return badFrees_; }
    // The allocation with this number (0 = the next one) and every later one fail.
    void failFrom(uint32_t n) { failFrom_ = allocations_ + n; }
    void allowAll() { failFrom_ = UINT32_MAX; }

    // The command stream.
    void refuseRoom(bool refuse) { refuseRoom_ = refuse; }
    const std::vector<uint32_t>& reserves() const { return reserves_; }
    const std::vector<uint32_t>& advances() const { return advances_; }
    uint32_t stateCopiedCalls() const { return stateCopied_; }
    RqmStateObject* lastCopiedTarget() const { return lastCopied_; }
    // Words committed since the last clearStream.
    std::vector<uint32_t> written() const {
        return std::vector<uint32_t>(stream_.begin(), stream_.begin() + cursor_);
    }
    void clearStream() {
        cursor_ = 0;
        reserves_.clear();
        advances_.clear();
    }

private:
    static RqmRecordingHost* Self(void* host) { return static_cast<RqmRecordingHost*>(host); }

    static void* AllocHost(void* host, uint32_t bytes) {
        RqmRecordingHost* self = Self(host);
        if (self->allocations_++ >= self->failFrom_) return nullptr;
        void* block = std::calloc(1, bytes ? bytes : 1);
        self->live_[block] = bytes;
        return block;
    }
    static uint32_t FreeHost(void* host, void* block) {
        RqmRecordingHost* self = Self(host);
        auto it = self->live_.find(block);
        if (it == self->live_.end()) {
            ++self->badFrees_;
            return 0;
        }
        self->live_.erase(it);
        std::free(block);
        return 0;
    }
    static uint32_t* ReserveDwords(void* host, uint32_t count) {
        RqmRecordingHost* self = Self(host);
        self->reserves_.push_back(count);
        if (self->refuseRoom_ || self->cursor_ + count > kStreamDwords) return nullptr;
        return self->stream_.data() + self->cursor_;
    }
    static uint32_t AdvanceDwords(void* host, uint32_t count) {
        RqmRecordingHost* self = Self(host);
        self->advances_.push_back(count);
        self->cursor_ += count;
        return 1;
    }
    static void StateCopied(void* host, RqmStateObject* target) {
        ++Self(host)->stateCopied_;
        Self(host)->lastCopied_ = target;
    }
    static void Hook(void*) {}

    std::map<void*, uint32_t> live_;
    uint32_t allocations_ = 0;
    uint32_t failFrom_ = UINT32_MAX;
    uint32_t badFrees_ = 0;
    std::vector<uint32_t> stream_;
    uint32_t cursor_ = 0;
    bool refuseRoom_ = false;
    std::vector<uint32_t> reserves_;
    std::vector<uint32_t> advances_;
    uint32_t stateCopied_ = 0;
    RqmStateObject* lastCopied_ = nullptr;
};

// One command packet: its header and the dwords after it.
struct RqmPacket {
    uint32_t header;
    std::vector<uint32_t> body;
};

// Splits command words into packets: a header's count field (bits 16-29)
// gives the dwords after it, less one, for type-0 and type-3 alike.
inline std::vector<RqmPacket> DecodeRqmPackets(const std::vector<uint32_t>& words) {
    std::vector<RqmPacket> packets;
    for (size_t i = 0; i < words.size();) {
        uint32_t header = words[i];
        size_t n = ((header >> 16) & 0x3FFF) + 1;
        if (i + 1 + n > words.size()) n = words.size() - i - 1;
        packets.push_back({header, std::vector<uint32_t>(words.begin() + long(i) + 1, words.begin() + long(i + 1 + n))});
        i += 1 + n;
    }
    return packets;
}

}  // namespace hlxtest
