// A window drawable as the first make-current sees it, with helpers to read
// what it asked of video memory and what the screen shows; and a recording
// generation that enters through the DrawablePrivate's operation words.
#pragma once

#include <cstring>
#include <vector>

#include "include/rqm_records.h"
#include "opengl/shell/drawable_buffers.h"
#include "opengl/shell/geometry.h"
#include "opengl/shell/presentation.h"
#include "opengl/shell/swap.h"
#include "opengl/shell/tests/context_fixture.h"
#include "opengl/shell/video_memory.h"

namespace hlxtest {

// Records every copy the presentation hands to the generation, answers
// `answer`, and stamps each copy with the next of `stamps` (none left: no stamp).
class RecordingGeneration {
public:
    struct Copy {
        const char* op;
        SurfaceDesc source, destination;
        uint32_t flags;
        bool stampSlotGiven;
        HDC primaryDC;  // the display the copy's escapes would reach
    };
    explicit RecordingGeneration(DrawablePrivate* d, bool withFlip = false) : d_(d) {
        active_ = this;
        d->copyRect = &CopyRect;
        d->blitRect = &BlitRect;
        d->blitRectAlt = &BlitRectAlt;
        if (withFlip) d->swapRegisterProc = &SwapRegisterWords;
    }
    ~RecordingGeneration() {
        d_->copyRect = d_->blitRect = d_->blitRectAlt = nullptr;
        d_->swapRegisterProc = nullptr;
        active_ = nullptr;
    }
    RecordingGeneration(const RecordingGeneration&) = delete;
    RecordingGeneration& operator=(const RecordingGeneration&) = delete;

    std::vector<Copy> copies;
    std::vector<uint64_t> stamps;
    bool answer = true;
    // Flip words written per call, and how many calls there were.
    std::vector<uint32_t> flipWords{0x80000086u, 0x1234u};
    int flips = 0;

private:
    static bool Record(const char* op, DrawablePrivate* d, CopyRequest* r) {
        Copy c{op, *r->source, *r->destination, r->flags, r->stampSlot != nullptr, d->device.primaryDC};
        active_->copies.push_back(c);
        if (r->stampSlot && !active_->stamps.empty()) {
            *r->stampSlot = active_->stamps.front();
            active_->stamps.erase(active_->stamps.begin());
        }
        return active_->answer;
    }
    static bool CopyRect(DrawablePrivate* d, CopyRequest* r) { return Record("copyRect", d, r); }
    static bool BlitRect(DrawablePrivate* d, CopyRequest* r) { return Record("blitRect", d, r); }
    static bool BlitRectAlt(DrawablePrivate* d, CopyRequest* r) { return Record("blitRectAlt", d, r); }
    static uint32_t* SwapRegisterWords(DrawablePrivate*, uint32_t* block) {
        ++active_->flips;
        for (uint32_t w : active_->flipWords) *block++ = w;
        return block;
    }
    static inline RecordingGeneration* active_ = nullptr;
    DrawablePrivate* d_;
};

class DrawableTest : public ContextTest {
protected:
    // The drawable of the context's format (or of `format` when given), not yet sized.
    DrawableRecord* Create(PixelFormatRecord* format = nullptr) {
        if (!context() && !Build()) return nullptr;
        record_.drawable = icdCreateDrawable(dc_, window_, format ? format : record_.pixelFormatRecord);
        return record_.drawable;
    }
    // Sizes the buffers for the window, as the first make-current does.
    bool Size() { return icdValidateDrawableGeometry(record_.drawable), record_.drawable->priv.geometryValid; }
    DrawablePrivate& priv() { return record_.drawable->priv; }

    std::vector<rqm::RqmAllocRequest> allocations() const {
        std::vector<rqm::RqmAllocRequest> out;
        for (const EscapeCall& c : const_cast<DrawableTest*>(this)->fake().calls())
            if (c.function == kQsMemAllocBlock) out.push_back(c.inputAs<rqm::RqmAllocRequest>(16));
        return out;
    }
    // The screen as the display scans it out.
    uint32_t screenPixel(int x, int y) {
        const auto* primary = fake().block(0);
        if (!primary) return 0xDEADBEEF;
        const uint8_t* base = Ulong32ToPtr<uint8_t>(primary->reply.clientAddress);
        uint32_t v = 0;
        std::memcpy(&v, base + static_cast<size_t>(y) * primary->reply.pitch + static_cast<size_t>(x) * 4, 4);
        return v;
    }
    static void FillBuffer(DrawableBuffer* b, uint32_t value) {
        for (int32_t y = 0; y < b->height; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(b->address + static_cast<intptr_t>(y) * b->pitchBytes);
            for (int32_t x = 0; x < b->width; ++x) row[x] = value;
        }
    }
    static uint32_t PixelOf(const DrawableBuffer* b, int x, int y) {
        uint32_t v = 0;
        std::memcpy(&v, b->address + static_cast<intptr_t>(y) * b->pitchBytes + x * 4, 4);
        return v;
    }
};

}  // namespace hlxtest
