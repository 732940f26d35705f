#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/ScenarioScript.h"
#include "shell/SimulatedPlatform.h"

namespace keylume::daemon {

// The scenario steps that make sense without a window (wait, key, unplug, plug, quit), played on
// the built-in keyboard by the owner loop at their due times; the service ends after the last one.
// Threads: the owner thread.
class ServiceScript {
  public:
    using Clock = std::chrono::steady_clock;

    // Reads a script as the window's runner does and refuses any step that needs a window. Nothing,
    // with `error` set ("line 3: click needs the window"), when it cannot be carried out.
    static std::optional<ServiceScript> Parse(std::string_view text, std::string& error);

    // Starts the steps from now on.
    void Start(Clock::time_point now);
    bool Started() const { return next_.has_value(); }
    // When the next step is due; nothing before Start.
    std::optional<Clock::time_point> Due() const { return next_; }

    enum class Outcome { kGoOn, kQuit, kFailed };
    // Carries out every step that is due on `sim`; kFailed with `error` set when one could not be.
    Outcome RunDue(SimulatedPlatform& sim, Clock::time_point now, std::string& error);

  private:
    std::vector<ScenarioStep> steps_;
    std::size_t index_ = 0;
    std::optional<Clock::time_point> next_;
};

}  // namespace keylume::daemon
