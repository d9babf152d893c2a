/*
 * Carries messages between a pipe server's handle and the client inside CallNamedPipeA, through
 * two in-memory queues per instance. CreateNamedPipeA lists an instance under its upper-cased
 * name, and a client claims a listening one, queues its request and sleeps until a reply arrives
 * or the connection ends. The server then reads, writes, flushes and disconnects before it listens
 * again with ConnectNamedPipe. Both sides move the instance's state under one shared lock and wake
 * each other through one condition. Closing the handle takes the instance off the list, which ends
 * the waits on it.
 */
#include "platform/kernel/pipe.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/core/current.h"
#include "platform/core/handles.h"
#include "platform/core/lasterror.h"

namespace platform {
namespace {

constexpr char kPipePrefix[] = "\\\\.\\PIPE\\";
constexpr size_t kMaxPipeName = 256;

enum class PipeState : uint8_t {
    Listening,     // a client may connect
    Connected,
    ClientGone,    // the client left; the server must disconnect
    Disconnected,  // until the server listens again
};

using Message = std::vector<uint8_t>;

// Shared by the name's list, the handle's object and calls in progress, so a waiting call can
// still look at it after the close. The key, modes and default time-out are set before the
// instance is listed and stay fixed, so they are read without the lock; the other fields need
// Pipes::lock.
struct Instance {
    std::string key;  // upper-cased name
    DWORD openMode = 0;
    DWORD pipeMode = 0;
    DWORD defaultTimeOut = 0;
    PipeState state = PipeState::Listening;
    // Kept apart from the state because a close can come in any state. It goes false once and is
    // not set again.
    bool serverOpen = true;
    uint32_t clientPid = 0;
    uint64_t connection = 0;  // counts connections, so a client knows when its own ended
    std::deque<Message> toServer, toClient;
};
using InstanceRef = std::shared_ptr<Instance>;

// An entry stays in the map as long as it has an instance. The maximum comes from whoever creates
// the first one, and is forgotten with the entry when the last one closes.
struct PipeName {
    DWORD maxInstances = 0;
    std::vector<InstanceRef> instances;
};

// One lock and one condition for every pipe: traffic is light, and a single
// condition keeps the many kinds of waits (free instance, message, close)
// simple to reason about.
struct Pipes {
    std::mutex lock;
    // Waiters for different pipes and different events sleep here together, so a change has to use
    // notify_all, and a woken call must test its own condition again.
    std::condition_variable changed;
    std::map<std::string, PipeName> byName;
};

// The object is not deleted, so a handle closed during program shutdown still finds a live lock.
Pipes& pipes() {
    static Pipes* p = new Pipes();
    return *p;
}

// Unlists the instance so that new clients can't find it, and clears serverOpen so that calls
// already waiting on it give up. Replies not yet taken are dropped, so a client still waiting gets
// ERROR_BROKEN_PIPE.
void closeInstance(const InstanceRef& inst) {
    Pipes& p = pipes();
    {
        std::lock_guard<std::mutex> g(p.lock);
        inst->serverOpen = false;
        inst->toServer.clear();
        inst->toClient.clear();
        auto it = p.byName.find(inst->key);
        if (it != p.byName.end()) {
            auto& list = it->second.instances;
            list.erase(std::remove(list.begin(), list.end(), inst), list.end());
            if (list.empty()) p.byName.erase(it);
        }
    }
    p.changed.notify_all();
}

// The server handle's object; closing the last handle closes the instance.
// Pipes are one of the platform's "other" objects, told apart by their class.
struct PipeObject : KObject {
    explicit PipeObject(InstanceRef i) : KObject(ObjectType::Other), inst(std::move(i)) {}
    // Takes the pipe lock, which is not recursive: the last reference to this object must not be
    // dropped while that lock is held.
    ~PipeObject() override { closeInstance(inst); }
    InstanceRef inst;
};

// The instance behind a handle. The handle object is let go at once, so that
// a waiting call never keeps a closed handle's instance open.
std::shared_ptr<PipeObject> pipeObjectOf(HANDLE h) {
    return std::dynamic_pointer_cast<PipeObject>(HandleLookup(h, ObjectType::Other));
}

// A bad handle and a handle to another kind of object both come back as null from the cast, so
// both report ERROR_INVALID_HANDLE.
InstanceRef instanceOf(HANDLE h) {
    auto obj = pipeObjectOf(h);
    if (!obj) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return obj->inst;
}

BOOL fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

std::string upper(const std::string& s) {
    std::string out = s;
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// The lookup key of a pipe name, or empty when it does not name a pipe.
std::string pipeKey(LPCSTR name) {
    if (!name) return {};
    std::string u = upper(name);
    const size_t prefix = std::strlen(kPipePrefix);
    // The prefix alone, with no name after it, is refused. The comparison works in any letter case
    // because the name is already upper-cased and the prefix is written in capitals.
    if (u.size() <= prefix || u.size() > kMaxPipeName || u.compare(0, prefix, kPipePrefix) != 0) return {};
    return u;
}

// Takes up to `size` bytes of the front message. Message mode keeps the rest
// of a longer message for the next read and reports ERROR_MORE_DATA; byte
// mode reads on into the following messages.
BOOL takeMessage(std::deque<Message>& queue, bool messageMode, void* buffer, DWORD size, DWORD* got) {
    auto* out = static_cast<uint8_t*>(buffer);
    *got = 0;
    if (messageMode) {
        if (queue.empty()) return TRUE;
        Message& m = queue.front();
        const DWORD n = static_cast<DWORD>(std::min<size_t>(m.size(), size));
        // A zero count skips the copy, since the buffer may then be null.
        if (n) std::memcpy(out, m.data(), n);
        *got = n;
        // A 10-byte message read with a size of 4 gives 4 bytes and FALSE, and the other 6 stay at
        // the front. An empty message falls through, is removed and counts as a successful read of
        // 0 bytes.
        if (n < m.size()) {
            m.erase(m.begin(), m.begin() + n);
            return fail(ERROR_MORE_DATA);
        }
        queue.pop_front();
        return TRUE;
    }
    while (!queue.empty() && *got < size) {
        Message& m = queue.front();
        const DWORD n = static_cast<DWORD>(std::min<size_t>(m.size(), size - *got));
        if (n) std::memcpy(out + *got, m.data(), n);
        *got += n;
        if (n < m.size())
            m.erase(m.begin(), m.begin() + n);
        else
            queue.pop_front();
    }
    return TRUE;
}

}  // namespace

bool IsPipeHandle(HANDLE h) {
    DWORD saved = GetLastError();
    bool is = pipeObjectOf(h) != nullptr;
    SetLastError(saved);
    return is;
}

BOOL PipeReadFile(HANDLE pipe, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead, void* overlapped) {
    if (bytesRead) *bytesRead = 0;
    InstanceRef inst = instanceOf(pipe);
    if (!inst) return FALSE;
    if (overlapped || (!buffer && bytesToRead)) return fail(ERROR_INVALID_PARAMETER);
    if (!(inst->openMode & PIPE_ACCESS_INBOUND)) return fail(ERROR_ACCESS_DENIED);
    Pipes& p = pipes();
    std::unique_lock<std::mutex> g(p.lock);
    // Sleeps while the connection is up with nothing to read. A disconnect, a departed client or a
    // close ends the wait too.
    p.changed.wait(g, [&] { return !inst->toServer.empty() || inst->state != PipeState::Connected || !inst->serverOpen; });
    // Queued data is looked at before the state, so a request can still be read after its client
    // has left.
    if (!inst->toServer.empty()) {
        DWORD got = 0;
        BOOL ok = takeMessage(inst->toServer, inst->pipeMode & PIPE_READMODE_MESSAGE, buffer, bytesToRead, &got);
        if (bytesRead) *bytesRead = got;
        return ok;
    }
    // Tested before the state, because a close leaves the state as it was.
    if (!inst->serverOpen) return fail(ERROR_BROKEN_PIPE);
    switch (inst->state) {
        case PipeState::Listening: return fail(ERROR_PIPE_LISTENING);
        case PipeState::ClientGone: return fail(ERROR_BROKEN_PIPE);
        default: return fail(ERROR_PIPE_NOT_CONNECTED);
    }
}

BOOL PipeWriteFile(HANDLE pipe, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten, void* overlapped) {
    if (bytesWritten) *bytesWritten = 0;
    InstanceRef inst = instanceOf(pipe);
    if (!inst) return FALSE;
    if (overlapped || (!buffer && bytesToWrite)) return fail(ERROR_INVALID_PARAMETER);
    if (!(inst->openMode & PIPE_ACCESS_OUTBOUND)) return fail(ERROR_ACCESS_DENIED);
    Pipes& p = pipes();
    {
        std::lock_guard<std::mutex> g(p.lock);
        switch (inst->state) {
            case PipeState::Connected: break;
            case PipeState::Listening: return fail(ERROR_PIPE_LISTENING);
            case PipeState::ClientGone: return fail(ERROR_NO_DATA);
            default: return fail(ERROR_PIPE_NOT_CONNECTED);
        }
        const auto* in = static_cast<const uint8_t*>(buffer);
        // Queues without waiting for the client. A write of 0 bytes adds an empty message, which
        // still counts as the reply and completes the client's call.
        inst->toClient.emplace_back(in, in + bytesToWrite);
    }
    p.changed.notify_all();
    if (bytesWritten) *bytesWritten = bytesToWrite;
    return TRUE;
}

BOOL PipeFlush(HANDLE pipe) {
    InstanceRef inst = instanceOf(pipe);
    if (!inst) return FALSE;
    if (!(inst->openMode & PIPE_ACCESS_OUTBOUND)) return fail(ERROR_ACCESS_DENIED);
    Pipes& p = pipes();
    std::unique_lock<std::mutex> g(p.lock);
    // The client empties the queue when it takes its reply. Disconnecting drops unread replies, so
    // a server that skips this wait can lose its answer.
    p.changed.wait(g, [&] { return inst->toClient.empty() || inst->state != PipeState::Connected || !inst->serverOpen; });
    return TRUE;
}

}  // namespace platform

using platform::InstanceRef;
using platform::PipeState;

extern "C" {

HANDLE CreateNamedPipeA(LPCSTR name, DWORD openMode, DWORD pipeMode, DWORD maxInstances, DWORD, DWORD,
                        DWORD defaultTimeOut, LPSECURITY_ATTRIBUTES) {
    std::string key = platform::pipeKey(name);
    if (key.empty()) {
        SetLastError(ERROR_INVALID_NAME);
        return INVALID_HANDLE_VALUE;
    }
    const bool messageRead = pipeMode & PIPE_READMODE_MESSAGE;
    const bool messageType = pipeMode & PIPE_TYPE_MESSAGE;
    // At least one direction must be open, and reading by message needs a pipe of message type.
    if (!(openMode & PIPE_ACCESS_DUPLEX) || (pipeMode & PIPE_NOWAIT) || (messageRead && !messageType) ||
        maxInstances < 1 || maxInstances > PIPE_UNLIMITED_INSTANCES) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    auto inst = std::make_shared<platform::Instance>();
    inst->key = key;
    // Other open flags are masked off, so CallNamedPipeA can compare the whole value with
    // PIPE_ACCESS_DUPLEX.
    inst->openMode = openMode & PIPE_ACCESS_DUPLEX;
    inst->pipeMode = pipeMode;
    inst->defaultTimeOut = defaultTimeOut ? defaultTimeOut : kPipeDefaultTimeOutMs;
    platform::Pipes& p = platform::pipes();
    {
        std::lock_guard<std::mutex> g(p.lock);
        platform::PipeName& entry = p.byName[key];
        // The first instance fixes the maximum for the name: after a creator asked for 2, another
        // asking for 3 gets ERROR_ACCESS_DENIED. A new entry passes both tests below, so a refusal
        // leaves no empty entry behind.
        if (entry.instances.empty()) entry.maxInstances = maxInstances;
        if (entry.maxInstances != maxInstances) {
            SetLastError(ERROR_ACCESS_DENIED);
            return INVALID_HANDLE_VALUE;
        }
        if (entry.instances.size() >= entry.maxInstances) {
            SetLastError(ERROR_PIPE_BUSY);
            return INVALID_HANDLE_VALUE;
        }
        entry.instances.push_back(inst);
    }
    // Clients waiting for a free instance of this name can now take the new one.
    p.changed.notify_all();
    // Outside the pipe lock: a failed create destroys the object, whose
    // close takes that lock.
    HANDLE h = platform::HandleCreate(std::make_shared<platform::PipeObject>(inst));
    return h ? h : INVALID_HANDLE_VALUE;
}

BOOL ConnectNamedPipe(HANDLE pipe, void* overlapped) {
    InstanceRef inst = platform::instanceOf(pipe);
    if (!inst) return FALSE;
    if (overlapped) return platform::fail(ERROR_INVALID_PARAMETER);
    platform::Pipes& p = platform::pipes();
    std::unique_lock<std::mutex> g(p.lock);
    // After a client has left, the server must disconnect before it can listen again. Listening
    // and Disconnected go on to the wait.
    switch (inst->state) {
        case PipeState::Connected: return platform::fail(ERROR_PIPE_CONNECTED);
        case PipeState::ClientGone: return platform::fail(ERROR_NO_DATA);
        default: break;
    }
    inst->state = PipeState::Listening;
    // Wakes clients that wait for a free instance; they can claim this one once the wait below
    // releases the lock.
    p.changed.notify_all();
    p.changed.wait(g, [&] { return inst->state != PipeState::Listening || !inst->serverOpen; });
    return inst->serverOpen ? TRUE : platform::fail(ERROR_BROKEN_PIPE);
}

BOOL DisconnectNamedPipe(HANDLE pipe) {
    InstanceRef inst = platform::instanceOf(pipe);
    if (!inst) return FALSE;
    platform::Pipes& p = platform::pipes();
    {
        std::lock_guard<std::mutex> g(p.lock);
        // The instance can't be claimed in this state; ConnectNamedPipe has to put it back to
        // listening.
        inst->state = PipeState::Disconnected;
        inst->clientPid = 0;
        inst->toServer.clear();
        inst->toClient.clear();
    }
    p.changed.notify_all();
    return TRUE;
}

BOOL GetNamedPipeClientProcessId(HANDLE pipe, ULONG* clientProcessId) {
    InstanceRef inst = platform::instanceOf(pipe);
    if (!inst) return FALSE;
    if (!clientProcessId) return platform::fail(ERROR_INVALID_PARAMETER);
    std::lock_guard<std::mutex> g(platform::pipes().lock);
    // The id outlasts the client's departure and is cleared by the disconnect, so the server can
    // still ask who sent a request.
    if (inst->state != PipeState::Connected && inst->state != PipeState::ClientGone)
        return platform::fail(ERROR_PIPE_NOT_CONNECTED);
    *clientProcessId = inst->clientPid;
    return TRUE;
}

BOOL CallNamedPipeA(LPCSTR name, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize, LPDWORD bytesRead,
                    DWORD timeOut) {
    if (bytesRead) *bytesRead = 0;
    if ((!in && inSize) || (!out && outSize) || !bytesRead) return platform::fail(ERROR_INVALID_PARAMETER);
    std::string key = platform::pipeKey(name);
    if (key.empty()) return platform::fail(ERROR_INVALID_NAME);
    const uint32_t pid = platform::CurrentPid();

    platform::Pipes& p = platform::pipes();
    std::unique_lock<std::mutex> g(p.lock);
    // A listening instance, waiting for one as the time-out says.
    InstanceRef inst;
    bool deadlineSet = false;
    std::chrono::steady_clock::time_point deadline;
    // The name is looked up afresh on each pass, because its entry may have gone while the lock
    // was released in a wait.
    for (;;) {
        auto it = p.byName.find(key);
        if (it == p.byName.end()) return platform::fail(ERROR_FILE_NOT_FOUND);
        for (const InstanceRef& i : it->second.instances)
            if (i->state == PipeState::Listening) {
                inst = i;
                break;
            }
        if (inst) break;
        if (timeOut == NMPWAIT_NOWAIT) return platform::fail(ERROR_PIPE_BUSY);
        if (timeOut == NMPWAIT_WAIT_FOREVER) {
            p.changed.wait(g);
            continue;
        }
        if (!deadlineSet) {
            // The list has at least one instance, so front() is valid. The deadline is set once as
            // a fixed point in time, so wake-ups meant for other pipes don't lengthen the wait.
            DWORD ms = timeOut == NMPWAIT_USE_DEFAULT_WAIT ? it->second.instances.front()->defaultTimeOut : timeOut;
            deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
            deadlineSet = true;
        }
        if (p.changed.wait_until(g, deadline) == std::cv_status::timeout &&
            std::chrono::steady_clock::now() >= deadline) {
            // One last look, so that an instance freed at the deadline is taken.
            auto again = p.byName.find(key);
            if (again == p.byName.end()) return platform::fail(ERROR_FILE_NOT_FOUND);
            // A free instance found here is claimed on the next pass; the lock is held in between,
            // so no other client can take it first.
            bool free = std::any_of(again->second.instances.begin(), again->second.instances.end(),
                                    [](const InstanceRef& i) { return i->state == PipeState::Listening; });
            if (!free) return platform::fail(ERROR_SEM_TIMEOUT);
        }
    }
    // The call opens the pipe for reading and writing.
    if (inst->openMode != PIPE_ACCESS_DUPLEX) return platform::fail(ERROR_ACCESS_DENIED);

    inst->state = PipeState::Connected;
    inst->clientPid = pid;
    // Remembers which connection is this call's. If the server disconnects and another client
    // connects before this thread wakes, the state is Connected again but the count has gone from,
    // say, 1 to 2, and the call doesn't take the other client's reply.
    const uint64_t connection = ++inst->connection;
    const auto* request = static_cast<const uint8_t*>(in);
    // Queued under the same lock as the state change, so a server woken from ConnectNamedPipe
    // finds the request waiting.
    inst->toServer.emplace_back(request, request + inSize);
    p.changed.notify_all();

    auto ours = [&] { return inst->serverOpen && inst->connection == connection && inst->state == PipeState::Connected; };
    p.changed.wait(g, [&] { return !ours() || !inst->toClient.empty(); });
    BOOL ok;
    if (ours()) {
        DWORD got = 0;
        // Message mode is used whatever the pipe's own mode, so the call returns bytes from a
        // single reply even on a byte pipe.
        ok = platform::takeMessage(inst->toClient, true, out, outSize, &got);
        *bytesRead = got;
        // The rest of a longer reply goes with the connection.
        inst->toClient.clear();
        // Set only while the connection is still this call's; otherwise it would end another
        // client's connection. It also releases a server waiting in PipeFlush.
        inst->state = PipeState::ClientGone;
    } else {
        ok = platform::fail(inst->serverOpen ? ERROR_PIPE_NOT_CONNECTED : ERROR_BROKEN_PIPE);
    }
    g.unlock();
    p.changed.notify_all();
    return ok;
}

}  // extern "C"
