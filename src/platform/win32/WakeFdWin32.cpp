#include <windows.h>

#include "platform/WakeFd.h"

namespace keylume::platform {

// Manual-reset, so that it stays set for the watcher until Drain, however many Signals came.
WakeFd::WakeFd() : handle_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

WakeFd::~WakeFd() {
    if (handle_ != nullptr)
        ::CloseHandle(handle_);
}

void WakeFd::Signal() {
    if (handle_ != nullptr)
        ::SetEvent(handle_);
}

void WakeFd::Drain() {
    if (handle_ != nullptr)
        ::ResetEvent(handle_);
}

}  // namespace keylume::platform
