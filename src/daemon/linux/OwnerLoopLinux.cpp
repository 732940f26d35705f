// The owner loop's wait on Linux: poll on the queue's eventfd and the broadcasts' descriptor.
#include <poll.h>

#include <cerrno>

#include "daemon/OwnerLoop.h"

namespace keylume::daemon {

bool OwnerLoop::Wait(int timeoutMs) {
    pollfd fds[2] = {{wake_.Fd(), POLLIN, 0}, {broadcasts_.NotifyFd(), POLLIN, 0}};
    const nfds_t count = fds[1].fd >= 0 ? 2 : 1;
    int ready;
    do {
        ready = ::poll(fds, count, timeoutMs);
    } while (ready < 0 && errno == EINTR);
    return ready > 0 && count == 2 && (fds[1].revents & POLLIN) != 0;
}

}  // namespace keylume::daemon
