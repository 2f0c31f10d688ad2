#pragma once
// The X server's clock as a test on a display sees it. Every key and mouse event
// carries the server's time in milliseconds (32 bits, wrapping) from when the
// server sent it on, so comparing that stamp with the moment the program acted on
// the event measures the program's own delay, without the time the sender took
// to start or the server took to get to the input. A process cannot read the
// server's clock directly; this one sets it against the steady clock with
// round trips on a connection of its own (a property change on a window nobody
// sees, whose notification the server stamps), keeping the shortest.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace kvtest {

class XServerClock {
public:
    using Clock = std::chrono::steady_clock;

    // Connects to the display in DISPLAY; Error() tells when that failed.
    XServerClock();
    ~XServerClock();
    XServerClock(const XServerClock&) = delete;
    XServerClock& operator=(const XServerClock&) = delete;

    // Sets the server's clock against the steady clock with `trips` round trips;
    // false (and Error() says why) when the display does not answer.
    bool Calibrate(int trips = 8);

    // Milliseconds from the server time `stamp` (an event's) to the steady-clock
    // instant `at`. Meaningful after a successful Calibrate.
    double MsFromStampTo(std::uint32_t stamp, Clock::time_point at) const;

    // Half the shortest round trip plus the stamps' millisecond steps: how far
    // MsFromStampTo may be off either way.
    double UncertaintyMs() const { return uncertaintyMs_; }

    const std::string& Error() const { return error_; }

private:
    struct Connection;
    std::unique_ptr<Connection> x_;
    std::uint32_t serverAt_ = 0;   // a server time read ...
    Clock::time_point localAt_{};  // ... and the steady-clock instant it matches
    double uncertaintyMs_ = 0;
    std::string error_;
};

}  // namespace kvtest
