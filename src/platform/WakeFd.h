#pragma once

namespace keylume::platform {

// What an event loop can watch to learn that work waits: on Linux a descriptor (an eventfd),
// readable from Signal until Drain; on Windows a manual-reset event handle, set from Signal until
// Drain. Fd() is -1 on Windows, Handle() null on Linux (and where the system refused one).
// Threads: Signal from any thread, Drain from the watching thread.
class WakeFd {
  public:
    WakeFd();
    ~WakeFd();
    WakeFd(const WakeFd&) = delete;
    WakeFd& operator=(const WakeFd&) = delete;

    int Fd() const { return fd_; }
    void* Handle() const { return handle_; }
    void Signal();
    void Drain();

  private:
    int fd_ = -1;
    void* handle_ = nullptr;
};

}  // namespace keylume::platform
