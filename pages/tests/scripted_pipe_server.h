// A registry-pipe server for the tests: it runs in a process of its own,
// records every request's bytes and answers each with whatever the test's
// responder returns (any length, so truncated replies can be sent; an empty
// reply closes the connection without answering).
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "include/registry_pipe.h"
#include "platform/core/current.h"
#include "platform/core/win32.h"
#include "platform/kernel/pipe.h"

namespace pages::testing {

using Bytes = std::vector<uint8_t>;

class ScriptedPipeServer {
public:
    using Responder = std::function<Bytes(const Bytes& request)>;

    explicit ScriptedPipeServer(Responder responder)
        : responder_(std::move(responder)), pid_(platform::CreateSimProcess("C:\\WINDOWS\\system32\\regproxy.exe")) {
        platform::ScopedProcess as(pid_);
        pipe_ = CreateNamedPipeA(kRegistryPipeName, PIPE_ACCESS_DUPLEX, PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE, 1,
                                 0, 0, 0, nullptr);
        thread_ = std::thread([this] { serve(); });
    }
    ~ScriptedPipeServer() {
        {
            platform::ScopedProcess as(pid_);
            CloseHandle(pipe_);
        }
        thread_.join();
        platform::EndSimProcess(pid_);
    }
    ScriptedPipeServer(const ScriptedPipeServer&) = delete;
    ScriptedPipeServer& operator=(const ScriptedPipeServer&) = delete;

    std::vector<Bytes> requests() {
        std::lock_guard<std::mutex> g(lock_);
        return requests_;
    }

    // A whole reply built from a message record.
    static Bytes Reply(const RegistryPipeMessage& m) {
        const auto* p = reinterpret_cast<const uint8_t*>(&m);
        return Bytes(p, p + sizeof m);
    }

private:
    void serve() {
        platform::BindThread(pid_);
        for (;;) {
            if (!ConnectNamedPipe(pipe_, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) return;
            Bytes request(sizeof(RegistryPipeMessage) + 16);
            DWORD got = 0;
            if (ReadFile(pipe_, request.data(), static_cast<DWORD>(request.size()), &got, nullptr)) {
                request.resize(got);
                {
                    std::lock_guard<std::mutex> g(lock_);
                    requests_.push_back(request);
                }
                Bytes reply = responder_(request);
                DWORD wrote = 0;
                if (!reply.empty()) WriteFile(pipe_, reply.data(), static_cast<DWORD>(reply.size()), &wrote, nullptr);
            }
            FlushFileBuffers(pipe_);
            DisconnectNamedPipe(pipe_);
        }
    }

    Responder responder_;
    uint32_t pid_;
    HANDLE pipe_ = 0;
    std::thread thread_;
    std::mutex lock_;
    std::vector<Bytes> requests_;
};

}  // namespace pages::testing
