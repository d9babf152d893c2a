// A small stand-in for the miniport behind EngDeviceIoControl: it owns an
// adapter record with five pools, answers the IOCTLs the memory side sends
// and records them, and plays the engine's driver objects per process.
#pragma once

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "display/rqm/rqm.h"
#include "display/rqm/rqm_os.h"
#include "platform/core/lowmem.h"

namespace rqm::testing {

// A request as door() received it. It is recorded before the refusal check, so refused requests
// are here too, and the input is copied because the caller's buffer may be gone when a test looks.
struct Sent {
    uint32_t code;
    std::vector<uint32_t> in;
};

// Pool sizes are in bytes; a size of 0 leaves that pool's record unfilled.
struct PoolLayout {
    uint32_t agp = 16u << 20;
    uint32_t local = 16u << 20;
    uint32_t gart = 2u << 20;
    uint32_t contig = 8192;
    uint32_t permanentPages = 256;  // one commit chunk at the default multiplier
};

class FakeMiniport {
public:
    static constexpr HANDLE kDevice = 0x1234;
    static constexpr uint32_t kAgpGpu = 0x40000000;
    static constexpr uint32_t kLocalGpu = 0x00000000;
    static constexpr uint32_t kGartGpu = 0x80000000;
    static constexpr uint32_t kContigGpu = 0x90000000;

    // The services start as a copy of those in force, so whatever the three replacements below do
    // not cover behaves as before. current() is set first because the replacements find the fake
    // through it.
    explicit FakeMiniport(PoolLayout layout = {}) : layout_(layout) {
        current() = this;
        adapter = static_cast<RqmAdapter*>(lowmem::Alloc(sizeof(RqmAdapter), "fake-adapter"));
        fill(adapter->pools[kKindAgp], layout.agp, kAgpGpu);
        fill(adapter->pools[kKindLocal], layout.local, kLocalGpu);
        fill(adapter->pools[kKindPciGart], layout.gart, kGartGpu);
        fill(adapter->pools[kKindContig], layout.contig, kContigGpu);
        adapter->pools[kKindPageable].blockChipAddress = 0xFFFFFFFF;
        adapter->agpCommittedPages = layout.permanentPages;
        registers = static_cast<uint32_t*>(lowmem::Alloc(0x10000, "fake-registers"));
        services_ = RqmOs();
        services_.deviceIoControl = &FakeMiniport::door;
        services_.createDriverObj = &FakeMiniport::createObj;
        services_.deleteDriverObj = &FakeMiniport::deleteObj;
        previous_ = RqmSetOsServices(&services_);
    }
    // The services are put back before the memory goes, so that calls through them no longer reach
    // this object. If the previous table is this object's own, null is passed instead, since that
    // table dies here.
    ~FakeMiniport() {
        RqmSetOsServices(previous_ == &services_ ? nullptr : previous_);
        current() = nullptr;
        // Everything the fake handed out goes at once, so tests do not exhaust the arena.
        for (void* p : owned_) lowmem::Free(p);
        lowmem::Free(registers);
        lowmem::Free(adapter);
    }
    // A copy would free the same memory again, and current() and the installed service table point
    // at one particular object.
    FakeMiniport(const FakeMiniport&) = delete;
    FakeMiniport& operator=(const FakeMiniport&) = delete;

    // Options as the miniport read them from the registry.
    void setDword(uint32_t index, uint32_t value) { options[index] = {value, 1, {}}; }
    void setString(uint32_t index, const std::string& text, uint32_t type = 2) {
        Option o{0, type, {}};
        o.text = text;
        options[index] = o;
    }

    size_t count(uint32_t code) const {
        size_t n = 0;
        for (const auto& s : sent)
            if (s.code == code) ++n;
        return n;
    }
    std::vector<Sent> sentOf(uint32_t code) const {
        std::vector<Sent> out;
        for (const auto& s : sent)
            if (s.code == code) out.push_back(s);
        return out;
    }

    // Ends a process: its driver objects' callbacks run, as the engine does.
    void endProcess(uint32_t pid) {
        // The loop walks a copy because a callback may delete driver objects, which would
        // invalidate iterators into the live map. The live map is still asked for each id, so an
        // object that an earlier callback deleted is not called.
        auto objs = objects;
        for (auto& [id, o] : objs) {
            if (o.pid != pid || !objects.count(id)) continue;
            // The object goes before its callback runs, so a delete of the same id from inside the
            // callback answers FALSE.
            objects.erase(id);
            o.callback(o.user);
        }
    }

    RqmAdapter* adapter = nullptr;
    uint32_t* registers = nullptr;
    // The process the fake pretends is calling: it answers the process id query and is stamped on
    // new driver objects. A test changes it to act as another process; objects already made keep
    // their old one.
    uint32_t pid = 100;
    std::vector<Sent> sent;
    std::function<bool(uint32_t code, const uint32_t* in)> refuse;  // return true to fail a request
    struct Option {
        uint32_t value;
        uint32_t type;
        std::string text;
    };
    std::map<uint32_t, Option> options;
    struct Obj {
        uint32_t pid;
        void* user;
        RqmDriverObjCallback callback;
    };
    std::map<uint32_t, Obj> objects;
    uint32_t callbacksRun = 0;

private:
    // The replaced services are plain function pointers with no argument for the fake, so they
    // reach it through this one static pointer. A fake made while another lives takes its place.
    static FakeMiniport*& current() {
        static FakeMiniport* f = nullptr;
        return f;
    }
    void fill(RqmRegion& r, uint32_t size, uint32_t gpu) {
        if (!size) return;
        void* p = lowmem::Alloc(size, "fake-pool");
        owned_.push_back(p);
        r.virtualAddress = PtrToUlong32(p);
        r.chipAddressLow = gpu;
        r.size = size;
        r.blockChipAddress = gpu;
        r.cached = 1;
    }

    // A request passes the device check, is recorded in sent and is then offered to refuse. A
    // refused one returns before the switch, so it changes nothing else in the fake and leaves the
    // output unwritten.
    static DWORD door(HANDLE device, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned) {
        FakeMiniport* f = current();
        if (!f || device != kDevice) return ERROR_INVALID_HANDLE;
        const auto* words = static_cast<const uint32_t*>(in);
        f->sent.push_back({code, std::vector<uint32_t>(words, words + inSize / 4)});
        if (f->refuse && f->refuse(code, words)) return ERROR_NOT_ENOUGH_MEMORY;
        auto* o = static_cast<uint32_t*>(out);
        *returned = outSize;
        switch (code) {
            case kvl::IOCTL_KVL_QUERY_POOL_DESCRIPTOR: o[0] = PtrToUlong32(f->adapter); return 0;
            case kvl::IOCTL_KVL_QUERY_RQM_OPTION: {
                auto* rec = static_cast<kvl::RqmOptionRecord*>(out);
                std::memset(rec, 0, sizeof(*rec));
                auto it = f->options.find(words[0]);
                // An option that was not set is still a success; the zeroed record says so through
                // present = 0.
                if (it == f->options.end()) return 0;
                rec->present = 1;
                rec->type = it->second.type;
                rec->value = it->second.value;
                // Characters go to every second byte over zeroes, which makes 16-bit little-endian
                // text: "ab" becomes 61 00 62 00.
                for (size_t i = 0; i < it->second.text.size() && i < 39; ++i) rec->string[2 * i] = it->second.text[i];
                return 0;
            }
            case kvl::IOCTL_KVL_ALLOCATE_PAGED_BLOCK:
                o[0] = PtrToUlong32(f->own(lowmem::Alloc(words[0], "fake-paged")));
                return o[0] ? 0 : ERROR_NOT_ENOUGH_MEMORY;
            case kvl::IOCTL_KVL_FREE_PAGED_BLOCK: f->disown(Ulong32ToPtr(words[0])); return 0;
            case kvl::IOCTL_KVL_ALLOCATE_GART_BLOCK: {
                auto* g = static_cast<RqmRegion*>(out);
                std::memset(g, 0, sizeof(*g));
                void* p = f->own(lowmem::Alloc(words[0], "fake-gart"));
                // Memory the fake could not get is a refusal, not a block at 0.
                if (!p) return ERROR_NOT_ENOUGH_MEMORY;
                g->virtualAddress = PtrToUlong32(p);
                g->size = words[0];
                // An input of 8 bytes brings its own chip address in the second word; otherwise
                // the fake hands out the next one. From 0x84000000, a block of 0x10000 bytes moves
                // the next to 0x84010000. Freed addresses are not reused.
                g->blockChipAddress = inSize == 8 ? words[1] : f->nextGart_;
                if (inSize != 8) f->nextGart_ += words[0];
                g->chipAddressLow = g->blockChipAddress;
                return 0;
            }
            case kvl::IOCTL_KVL_FREE_GART_BLOCK: {
                const auto* g = static_cast<const RqmRegion*>(in);
                f->disown(Ulong32ToPtr(g->virtualAddress));
                return 0;
            }
            case kvl::IOCTL_KVL_QUERY_CLOCK_DIVIDERS: std::memset(out, 0, 32); return 0;
            case kvl::IOCTL_VIDEO_QUERY_PUBLIC_ACCESS_RANGES:
            case kvl::IOCTL_KVL_MAP_REGISTERS:
                std::memset(out, 0, outSize);
                o[5] = PtrToUlong32(f->registers);
                return 0;
            case kvl::IOCTL_KVL_QUERY_PROCESS_ID: o[1] = f->pid; return 0;
            case kvl::IOCTL_VIDEO_SHARE_VIDEO_MEMORY: {
                // Each process's mappings take the first free addresses of its own space.
                auto& live = f->shares_[words[0]];
                // First fit: the map is ordered by base, so one pass is enough. With 0x1000 bytes
                // live at 0x20000000 and at 0x20003000, a request for 0x2000 moves to 0x20001000
                // and just fits. Two processes can get the same address, as their maps are
                // separate.
                uint32_t at = 0x20000000;
                for (const auto& [base, size] : live)
                    if (at + words[2] > base && at < base + size) at = base + size;
                live[at] = words[2];
                o[2] = at;
                return 0;
            }
            case kvl::IOCTL_VIDEO_UNSHARE_VIDEO_MEMORY: f->shares_[words[0]].erase(words[3]); return 0;
            case kvl::IOCTL_KVL_LOCK_PAGES_PHYSICAL: {
                // Every byte locked; the page-area mode reports the area's address.
                const auto* q = static_cast<const kvl::PageLockRequest*>(in);
                auto* r = static_cast<kvl::PageLockResult*>(out);
                *r = {};
                r->lock = q->lock ? q->lock : f->nextLock_++;
                // Counts the pages touched, including a partial first one: offset 2048 with 4096
                // bytes gives (2048 + 4096 + 4095) / 4096 = 2.
                r->nextPage = (q->address % 4096 + q->size + 4095) / 4096;
                r->address = (q->mode & kvl::kPageLockGart) ? q->base + q->address % 4096 : 0x08000000 + q->address % 4096;
                r->bytes = q->size;
                r->mode = q->mode;
                return 0;
            }
            // The address is made from the second input word alone, so nothing is recorded and
            // unlocking needs no case of its own.
            case kvl::IOCTL_KVL_LOCK_USER_PAGES:
            case kvl::IOCTL_KVL_MAP_BUFFER_TO_USER: o[2] = 0x30000000 + words[1]; return 0;
            // Requests the fake does not model succeed with zeroed output, so the calling code
            // carries on.
            default:
                if (out) std::memset(out, 0, outSize);
                return 0;
        }
    }
    static uint32_t createObj(void* user, RqmDriverObjCallback callback, uint32_t) {
        FakeMiniport* f = current();
        uint32_t id = f->nextObj_++;
        f->objects[id] = {f->pid, user, callback};
        return id;
    }
    // Deleting does not run the callback, and a second delete of the same id answers FALSE.
    static BOOL deleteObj(uint32_t id) {
        FakeMiniport* f = current();
        return f->objects.erase(id) ? TRUE : FALSE;
    }

    void* own(void* p) {
        if (p) owned_.push_back(p);
        return p;
    }
    // Frees a pointer only if it is in owned_; an unknown or already freed one is ignored.
    void disown(void* p) {
        for (auto it = owned_.begin(); it != owned_.end(); ++it) {
            if (*it == p) {
                owned_.erase(it);
                lowmem::Free(p);
                return;
            }
        }
    }

    std::vector<void*> owned_;
    PoolLayout layout_;
    RqmOsServices services_{};
    const RqmOsServices* previous_ = nullptr;
    // Starts 64 MB past the GART pool's base, beyond the pool's default 2 MB, so block addresses
    // do not run into the pool's.
    uint32_t nextGart_ = kGartGpu + (64u << 20);
    uint32_t nextObj_ = 1;
    uint32_t nextLock_ = 0x700;
    std::map<uint32_t, std::map<uint32_t, uint32_t>> shares_;  // per process: base -> size
};

}  // namespace rqm::testing
