// Named pipes between simulated processes: the server side (CreateNamedPipeA,
// ConnectNamedPipe, DisconnectNamedPipe, ReadFile/WriteFile on the server
// handle, CloseHandle) and the client's one-transaction call, CallNamedPipeA.
// Pipes live in memory; names ("\\.\pipe\<name>") compare without regard to
// case. Every instance is full duplex as far as its open mode allows, and
// each write is one message; a message-mode read that is too short gets the
// front of the message and ERROR_MORE_DATA, and the rest stays for the next
// read. Byte-mode reads take bytes from the front of the queue.
#pragma once

#include <cstdint>

#include "platform/core/types.h"
#include "platform/kernel/sync.h"

constexpr DWORD PIPE_ACCESS_INBOUND = 0x1;   // the server reads
constexpr DWORD PIPE_ACCESS_OUTBOUND = 0x2;  // the server writes
constexpr DWORD PIPE_ACCESS_DUPLEX = 0x3;

constexpr DWORD PIPE_TYPE_BYTE = 0x0;
constexpr DWORD PIPE_TYPE_MESSAGE = 0x4;
constexpr DWORD PIPE_READMODE_BYTE = 0x0;
constexpr DWORD PIPE_READMODE_MESSAGE = 0x2;
constexpr DWORD PIPE_WAIT = 0x0;
constexpr DWORD PIPE_NOWAIT = 0x1;
constexpr DWORD PIPE_UNLIMITED_INSTANCES = 255;

// CallNamedPipeA's time-out: wait for a free instance without end, not at
// all, or as long as the pipe's creator asked.
constexpr DWORD NMPWAIT_WAIT_FOREVER = 0xFFFFFFFF;
constexpr DWORD NMPWAIT_NOWAIT = 0x1;
constexpr DWORD NMPWAIT_USE_DEFAULT_WAIT = 0x0;

constexpr DWORD ERROR_BROKEN_PIPE = 109;
constexpr DWORD ERROR_BAD_PIPE = 230;
constexpr DWORD ERROR_PIPE_BUSY = 231;
constexpr DWORD ERROR_NO_DATA = 232;
constexpr DWORD ERROR_PIPE_NOT_CONNECTED = 233;
constexpr DWORD ERROR_PIPE_CONNECTED = 535;
constexpr DWORD ERROR_PIPE_LISTENING = 536;

// The wait CreateNamedPipeA's default time-out of 0 stands for.
constexpr DWORD kPipeDefaultTimeOutMs = 50;

extern "C" {
// Creates one instance of a pipe, listening. The name must start with
// "\\.\pipe\" (ERROR_INVALID_NAME); an instance beyond the first creator's
// maximum gets ERROR_PIPE_BUSY. Buffer sizes are accepted and ignored; the
// queues grow as needed. PIPE_NOWAIT is refused (ERROR_INVALID_PARAMETER).
HANDLE CreateNamedPipeA(LPCSTR name, DWORD openMode, DWORD pipeMode, DWORD maxInstances, DWORD outBufferSize,
                        DWORD inBufferSize, DWORD defaultTimeOut, LPSECURITY_ATTRIBUTES security);
// Waits until a client connects (overlapped must be NULL). FALSE with
// ERROR_PIPE_CONNECTED when one connected before the call, ERROR_NO_DATA when
// it connected and already left, ERROR_BROKEN_PIPE when the handle is closed
// meanwhile. After DisconnectNamedPipe it listens again.
BOOL ConnectNamedPipe(HANDLE pipe, void* overlapped);
// Ends the connection: unread messages either way are dropped and the client
// sees ERROR_PIPE_NOT_CONNECTED. A server that answered calls
// FlushFileBuffers first, which waits until the client has read the answer
// (or left).
BOOL DisconnectNamedPipe(HANDLE pipe);
// The process id of the connected client.
BOOL GetNamedPipeClientProcessId(HANDLE pipe, ULONG* clientProcessId);
// Connects to a listening instance, writes one message, reads one reply and
// disconnects. A pipe with no instance at all: ERROR_FILE_NOT_FOUND at once.
// All instances busy: waits as `timeOut` says, then ERROR_SEM_TIMEOUT
// (ERROR_PIPE_BUSY for NMPWAIT_NOWAIT); the wait also ends when the last
// instance goes. A reply longer than `outSize`: its front, FALSE and
// ERROR_MORE_DATA. The server ending the connection or closing before it
// answers: ERROR_PIPE_NOT_CONNECTED or ERROR_BROKEN_PIPE.
BOOL CallNamedPipeA(LPCSTR name, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize, LPDWORD bytesRead,
                    DWORD timeOut);
}

namespace platform {

// Whether `h` is a pipe handle of the calling process (the last error is kept).
bool IsPipeHandle(HANDLE h);
// ReadFile and WriteFile on a pipe handle.
BOOL PipeReadFile(HANDLE pipe, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead, void* overlapped);
BOOL PipeWriteFile(HANDLE pipe, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten, void* overlapped);
// FlushFileBuffers on a pipe handle: waits until the client has read every
// message written to it, or the connection has ended.
BOOL PipeFlush(HANDLE pipe);

}  // namespace platform
