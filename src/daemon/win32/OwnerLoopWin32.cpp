// The owner loop's wait on Windows: the queue's event, the broadcasts' event where the backend has
// one, and the thread's message queue, through which the system's device broadcasts arrive.
#include <windows.h>

#include "daemon/OwnerLoop.h"

namespace keylume::daemon {

bool OwnerLoop::Wait(int timeoutMs) {
    HANDLE handles[2] = {static_cast<HANDLE>(wake_.Handle()),
                         static_cast<HANDLE>(broadcasts_.NotifyHandle())};
    const DWORD count = handles[1] != nullptr ? 2 : 1;
    const DWORD result = MsgWaitForMultipleObjectsEx(
        count, handles, timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs), QS_ALLINPUT,
        MWMO_INPUTAVAILABLE);
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return count == 2 && result == WAIT_OBJECT_0 + 1;
}

}  // namespace keylume::daemon
