#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "platform/core/win32.h"
#include "platform/kernel/pipe.h"
#include "platform/testing/test_machine.h"

namespace {

using platform::testing::TestMachine;
using platform::testing::TestProcess;

constexpr char kPipe[] = "\\\\.\\pipe\\PipeTest";

// A server process with one message-mode instance; `body` runs on the
// server's thread with the pipe handle, and the destructor closes the pipe
// (waking a server still waiting) and joins.
class Server {
public:
    explicit Server(std::function<void(HANDLE)> body, DWORD openMode = PIPE_ACCESS_DUPLEX)
        : pid_(platform::CreateSimProcess("C:\\server.exe")) {
        platform::ScopedProcess as(pid_);
        pipe_ = CreateNamedPipeA(kPipe, openMode, PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE, 1, 0, 0, 0, nullptr);
        thread_ = std::thread([this, body] {
            platform::BindThread(pid_);
            body(pipe_);
        });
    }
    ~Server() {
        close();
        thread_.join();
        platform::EndSimProcess(pid_);
    }
    void close() {
        platform::ScopedProcess as(pid_);
        if (pipe_ != INVALID_HANDLE_VALUE) CloseHandle(pipe_);
        pipe_ = INVALID_HANDLE_VALUE;
    }
    HANDLE pipe() const { return pipe_; }
    uint32_t pid() const { return pid_; }

private:
    uint32_t pid_;
    HANDLE pipe_;
    std::thread thread_;
};

BOOL call(const std::string& request, char* reply, DWORD size, DWORD* got, DWORD timeOut = NMPWAIT_WAIT_FOREVER) {
    return CallNamedPipeA(kPipe, const_cast<char*>(request.data()), static_cast<DWORD>(request.size()), reply, size,
                          got, timeOut);
}

// One transaction each way: the server sees the client's process, a short
// message-mode read keeps the rest for the next read, and the reply reaches
// the client whole.
TEST(NamedPipe, CallCarriesOneMessageEachWay) {
    TestMachine machine;
    std::atomic<ULONG> clientPid{0};
    std::string firstPart, rest;
    DWORD firstError = 0;
    Server server([&](HANDLE pipe) {
        if (!ConnectNamedPipe(pipe, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) return;
        ULONG pid = 0;
        GetNamedPipeClientProcessId(pipe, &pid);
        clientPid = pid;
        char buffer[64];
        DWORD got = 0;
        if (!ReadFile(pipe, buffer, 4, &got, nullptr)) firstError = GetLastError();
        firstPart.assign(buffer, got);
        ASSERT_TRUE(ReadFile(pipe, buffer, sizeof buffer, &got, nullptr));
        rest.assign(buffer, got);
        DWORD wrote = 0;
        ASSERT_TRUE(WriteFile(pipe, "pong!", 5, &wrote, nullptr));
        EXPECT_EQ(wrote, 5u);
        FlushFileBuffers(pipe);
        DisconnectNamedPipe(pipe);
    });
    TestProcess client;
    client.run([&] {
        char reply[16] = {};
        DWORD got = 0;
        ASSERT_TRUE(call("ping-request", reply, sizeof reply, &got));
        EXPECT_EQ(got, 5u);
        EXPECT_EQ(std::string(reply, got), "pong!");
    });
    EXPECT_EQ(clientPid.load(), client.pid());
    EXPECT_EQ(firstError, static_cast<DWORD>(ERROR_MORE_DATA));
    EXPECT_EQ(firstPart, "ping");
    EXPECT_EQ(rest, "-request");
}

// The ways a call fails, each with its own error, none of them hanging.
TEST(NamedPipe, CallFailuresAreNamed) {
    TestMachine machine;
    char reply[16];
    DWORD got = 7;
    EXPECT_FALSE(call("x", reply, sizeof reply, &got));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(got, 0u);
    EXPECT_FALSE(CallNamedPipeA("\\\\.\\notapipe\\x", reply, 1, reply, 1, &got, NMPWAIT_NOWAIT));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME));

    // The one instance is busy with a client that the server never answers.
    std::atomic<bool> release{false}, held{false};
    Server server([&](HANDLE pipe) {
        ConnectNamedPipe(pipe, nullptr);
        char buffer[16];
        DWORD n = 0;
        ReadFile(pipe, buffer, sizeof buffer, &n, nullptr);
        held = true;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    std::thread busy([&] {
        char r[16];
        DWORD n = 0;
        EXPECT_FALSE(call("hold", r, sizeof r, &n));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BROKEN_PIPE));  // the server closed unanswered
    });
    while (!held) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(call("probe", reply, sizeof reply, &got, NMPWAIT_NOWAIT));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PIPE_BUSY));
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(call("late", reply, sizeof reply, &got, 30));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SEM_TIMEOUT));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
    release = true;
    server.close();
    busy.join();
}

// A reply longer than the caller's buffer: its front and ERROR_MORE_DATA. A
// server that disconnects without answering: ERROR_PIPE_NOT_CONNECTED.
TEST(NamedPipe, ShortBuffersAndUnansweredCalls) {
    TestMachine machine;
    Server server([](HANDLE pipe) {
        for (int i = 0; i < 2; ++i) {
            ConnectNamedPipe(pipe, nullptr);
            char buffer[16];
            DWORD n = 0;
            ReadFile(pipe, buffer, sizeof buffer, &n, nullptr);
            if (i == 0) {
                WriteFile(pipe, "0123456789", 10, &n, nullptr);
                FlushFileBuffers(pipe);
            }
            DisconnectNamedPipe(pipe);
        }
    });
    char reply[4];
    DWORD got = 0;
    EXPECT_FALSE(call("a", reply, sizeof reply, &got));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MORE_DATA));
    EXPECT_EQ(got, 4u);
    EXPECT_EQ(std::string(reply, 4), "0123");
    EXPECT_FALSE(call("b", reply, sizeof reply, &got));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PIPE_NOT_CONNECTED));
}

// Server-side states: reads and writes before a client, a second connect,
// the open mode's direction, and a close that wakes a waiting connect.
TEST(NamedPipe, ServerCallsFollowTheConnectionState) {
    TestMachine machine;
    std::atomic<bool> woke{false}, connecting{false};
    DWORD connectError = 0;
    Server server([&](HANDLE pipe) {
        char buffer[4];
        DWORD n = 0;
        EXPECT_FALSE(ReadFile(pipe, buffer, sizeof buffer, &n, nullptr));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PIPE_LISTENING));
        EXPECT_FALSE(WriteFile(pipe, "x", 1, &n, nullptr));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PIPE_LISTENING));
        connecting = true;
        if (!ConnectNamedPipe(pipe, nullptr)) connectError = GetLastError();
        woke = true;
    });
    while (!connecting) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    server.close();
    while (!woke) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Closed while waiting, or (on a slow machine) just before the wait began.
    EXPECT_TRUE(connectError == ERROR_BROKEN_PIPE || connectError == ERROR_INVALID_HANDLE) << connectError;

    platform::ScopedProcess as(server.pid());
    EXPECT_EQ(CreateNamedPipeA("pipe", PIPE_ACCESS_DUPLEX, 0, 1, 0, 0, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME));
    HANDLE in = CreateNamedPipeA(kPipe, PIPE_ACCESS_INBOUND, PIPE_TYPE_MESSAGE, 1, 0, 0, 0, nullptr);
    ASSERT_NE(in, INVALID_HANDLE_VALUE);
    EXPECT_EQ(CreateNamedPipeA(kPipe, PIPE_ACCESS_DUPLEX, PIPE_TYPE_MESSAGE, 1, 0, 0, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PIPE_BUSY));
    DWORD n = 0;
    EXPECT_FALSE(WriteFile(in, "x", 1, &n, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    char reply[4];
    {
        platform::ScopedProcess client(platform::DefaultPid());
        EXPECT_FALSE(call("x", reply, sizeof reply, &n, NMPWAIT_NOWAIT));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));  // the call reads and writes
    }
    EXPECT_TRUE(CloseHandle(in));
}

}  // namespace
