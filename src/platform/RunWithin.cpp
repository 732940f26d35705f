#include "platform/RunWithin.h"

#include <future>
#include <memory>
#include <system_error>
#include <thread>

namespace keylume::platform {

bool RunWithin(std::function<void()> work, std::chrono::milliseconds limit) {
    if (!work)
        return true;
    // The promise is shared, so a thread that ends after the wait gave up writes into live memory.
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    try {
        std::thread([done, work = std::move(work)] {
            work();
            done->set_value();
        }).detach();
    } catch (const std::system_error&) {
        return false;
    }
    return finished.wait_for(limit) == std::future_status::ready;
}

}  // namespace keylume::platform
