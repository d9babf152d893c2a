// Test support: the board's 2D engine as far as the pixel paths need it.
// Each submitted buffer is read back through the Gen1 decoder and every
// blit (opcode 0x1B) in it copies 32-bit pixels between the memories its
// offset words (or offset-pitch words) name: a test-filled surface at a GPU offset of the test's
// choosing, the recording service's video blocks and locked client ranges.
#pragma once

#include <cstring>
#include <vector>

#include "include/kvl_escape.h"
#include "opengl/tests/fake_escape_service.h"
#include "opengl/tests/gen1_decoder.h"

namespace hlxtest {

class BlitBoard {
public:
    // A 32-bit surface of `width` x `height` at `gpu`, pixel (x, y) holding
    // blue x, green y, red 0x77, alpha 0xEE (the low bytes of x and y).
    void FillSurface(uint32_t gpu, int32_t width, int32_t height) {
        gpu_ = gpu;
        pitch_ = static_cast<uint32_t>(width) * 4;
        pixels_.assign(static_cast<size_t>(pitch_) * static_cast<size_t>(height), 0);
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) {
                uint8_t* p = &pixels_[static_cast<size_t>(y) * pitch_ + static_cast<size_t>(x) * 4];
                p[0] = static_cast<uint8_t>(x);
                p[1] = static_cast<uint8_t>(y);
                p[2] = 0x77;
                p[3] = 0xEE;
            }
    }
    uint32_t pitch() const { return pitch_; }
    // Runs the blits of every buffer the service is handed from now on.
    void Attach(FakeEscapeService& service) {
        service_ = &service;
        service.setOverride(kQsSubmitBuffer, [this](const EscapeCall& call, void*, int) -> std::optional<int> {
            const auto r = call.inputAs<QsRequest>(16);
            if (const uint32_t* w = service_->bufferWords(r.buffer)) {
                submitted_.insert(submitted_.end(), w, w + r.bytes / 4);
                Run(w, r.bytes / 4);
            }
            return std::nullopt;
        });
    }
    size_t blits() const { return blits_; }
    // Every word submitted so far, and those submitted since a count of them.
    size_t submitted() const { return submitted_.size(); }
    Gen1Stream SubmittedSince(size_t first) const {
        return DecodeGen1(submitted_.data() + first, submitted_.size() - first);
    }
    // The test surface's pixel (x, y): blue, green, red, alpha.
    const uint8_t* Pixel(int32_t x, int32_t y) const {
        return &pixels_[static_cast<size_t>(y) * pitch_ + static_cast<size_t>(x) * 4];
    }
    size_t unresolved() const { return unresolved_; }

    // The test surface's bytes as they are now.
    std::vector<uint8_t> Snapshot() const { return pixels_; }

private:
    static void SplitOffsetPitch(uint32_t word, uint32_t* offset, uint32_t* pitch) {
        *offset = (word & 0x3FFFFF) << 10;
        *pitch = ((word >> 22) & 0xFF) << 6;
    }
    uint8_t* At(uint32_t gpu, uint32_t bytes) {
        if (gpu >= gpu_ && uint64_t{gpu} + bytes <= uint64_t{gpu_} + pixels_.size()) return &pixels_[gpu - gpu_];
        return static_cast<uint8_t*>(service_->cpuAt(gpu, bytes));
    }
    void Run(const uint32_t* words, size_t count) {
        const Gen1Stream s = DecodeGen1(words, count);
        uint32_t sourceOffset = 0, sourcePitch = 0, destinationOffset = 0, destinationPitch = 0;
        for (const Gen1Item& i : s.items) {
            if (i.kind == Gen1Item::Write) {
                if (i.reg == 0x56B) sourceOffset = i.value;
                if (i.reg == 0x56C) sourcePitch = i.value;
                if (i.reg == 0x501) destinationOffset = i.value;
                if (i.reg == 0x502) destinationPitch = i.value;
                // The offset-pitch form: pitch in 64-byte units in bits
                // 22-29, the offset in kilobytes below.
                if (i.reg == 0x50A) SplitOffsetPitch(i.value, &sourceOffset, &sourcePitch);
                if (i.reg == 0x50B) SplitOffsetPitch(i.value, &destinationOffset, &destinationPitch);
                continue;
            }
            if (i.kind != Gen1Item::Packet || i.value != 0x1B || i.words.size() != 3) continue;
            ++blits_;
            const uint32_t sx = i.words[0] >> 16, sy = i.words[0] & 0xFFFF;
            const uint32_t dx = i.words[1] >> 16, dy = i.words[1] & 0xFFFF;
            const uint32_t w = i.words[2] >> 16, h = i.words[2] & 0xFFFF;
            for (uint32_t row = 0; row < h; ++row) {
                uint8_t* from = At(sourceOffset + (sy + row) * sourcePitch + sx * 4, w * 4);
                uint8_t* to = At(destinationOffset + (dy + row) * destinationPitch + dx * 4, w * 4);
                if (!from || !to) {
                    ++unresolved_;
                    continue;
                }
                std::memmove(to, from, w * 4);
            }
        }
    }
    FakeEscapeService* service_ = nullptr;
    std::vector<uint8_t> pixels_;
    std::vector<uint32_t> submitted_;
    uint32_t gpu_ = 0, pitch_ = 0;
    size_t blits_ = 0, unresolved_ = 0;
};

}  // namespace hlxtest
