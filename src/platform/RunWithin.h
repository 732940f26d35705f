#pragma once

#include <chrono>
#include <functional>

namespace keylume::platform {

// Runs `work` on a thread of its own and waits for it at most `limit`. For what a stopping process
// must still try (releasing every key) but that may not keep it alive when it hangs, perhaps on a
// lock the shutdown holds. True when `work` finished in time; false when it did not or no thread
// could be started.
bool RunWithin(std::function<void()> work, std::chrono::milliseconds limit);

}  // namespace keylume::platform
