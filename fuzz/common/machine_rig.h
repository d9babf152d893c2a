// The simulated machine a fuzz target drives: the default machine and board,
// the miniport through the video-port stand-in and, for the doors above it,
// the display driver on display 1 through the engine stand-in.
#pragma once

#include <cstdint>
#include <string>

namespace hlxfuzz {

// A fresh default machine with its board, and the miniport on it; false (and
// a message) when the miniport does not come up.
bool StartMiniport(const char* module, std::string* why);
// The miniport loaded again on the board as it is, as after a restart of the
// display driver's device.
bool RestartMiniport(const char* module, std::string* why);
// The miniport, then the display driver on every display, accelerated; the
// board's chip with or without its second command fetcher. A non-zero
// `deviceId` is the PCI device id the miniport's build handshake reports to
// the display driver in place of the board's own (the board family a
// context is built for follows it).
//
// `screen` sizes the one display (zero: the machine's default of 1280 x 1024).
// Bringing the driver up copies and clears the whole desktop several times
// through the simulated drawing engine, so a target that brings it up again
// and again and does not care how large the desktop is asks for a small one.
struct Screen {
    int32_t width = 0, height = 0;
};
bool StartDisplayDriver(bool secondFetcher, std::string* why, uint16_t deviceId = 0, Screen screen = {});
// Unloads whatever runs, so the next start begins from nothing, on a machine
// whose one display is `screen` large (zero: the default).
void StopMachine(Screen screen = {});
// At the start of every input: the debugger output of the last one is
// dropped (echoed to stderr while HLX_FUZZ_TRACE is set).
void StartInput();

// A simulated process for the length of one input; its clean-ups run when
// it ends (processes end while they hold things: that is part of the door).
class InputProcess {
public:
    explicit InputProcess(const char* image);
    ~InputProcess();
    InputProcess(const InputProcess&) = delete;
    InputProcess& operator=(const InputProcess&) = delete;
    uint32_t pid() const { return pid_; }
    bool alive() const { return alive_; }
    void end();

private:
    uint32_t pid_;
    bool alive_ = true;
};

}  // namespace hlxfuzz
