#pragma once

#include <linux/input.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct libevdev;

namespace keylume::vmtest {

// Reads one input device's event node, found by the device's name, with kernel timestamps on
// CLOCK_MONOTONIC.
class EventNode {
  public:
    // Waits up to `timeout` for a node of that name to appear; with `uinputOnly`, a node of a
    // uinput device, not one of a (uhid-played) keyboard that has the same name.
    static std::optional<EventNode> Open(const std::string& deviceName,
                                         std::chrono::milliseconds timeout,
                                         bool uinputOnly = false);
    EventNode(EventNode&& other) noexcept;
    EventNode& operator=(EventNode&& other) noexcept;
    EventNode(const EventNode&) = delete;
    ~EventNode();

    // Events until a SYN_REPORT or `timeout`, whichever first; nothing on time-out.
    std::vector<input_event> NextFrame(std::chrono::milliseconds timeout);
    // Whether the device says `code` is held now.
    bool KeyHeld(unsigned code);
    // Every event read until none has come for `quiet`.
    std::vector<input_event> Drain(std::chrono::milliseconds quiet);
    // Every event read for `duration`, however many come.
    std::vector<input_event> ReadFor(std::chrono::milliseconds duration);
    // True once a read has found the device gone (ENODEV).
    bool Gone() const { return gone_; }

    // What the device says of itself.
    std::string Path() const { return path_; }
    std::string Phys() const;
    bool Has(unsigned type, unsigned code) const;
    bool HasType(unsigned type) const;
    // Auto-repeat delay and period in ms; {0, 0} without EV_REP.
    std::pair<int, int> Repeat() const;
    // Sets the device's auto-repeat, as a user's console or desktop setting does.
    bool SetRepeat(int delayMs, int periodMs);

    // The names of every input device present, for failure messages.
    static std::string PresentNames();

  private:
    EventNode(std::string path, int fd, libevdev* dev)
        : path_(std::move(path)), fd_(fd), dev_(dev) {}
    std::string path_;
    int fd_ = -1;
    libevdev* dev_ = nullptr;
    bool gone_ = false;
};

}  // namespace keylume::vmtest
