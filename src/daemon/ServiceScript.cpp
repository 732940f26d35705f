/*
 * Plays the scenario steps the service can carry out on the simulated platform. Parse reuses the
 * shared scenario reader and rejects any step that WindowStepName names. Start fixes the first due
 * time, and RunDue, called by the owner loop once Due has passed, runs the steps in order. Each
 * step sets the next due time from its own delay, and RunDue stops when a step is not yet due, the
 * list ends or a step fails.
 */
#include "daemon/ServiceScript.h"

#include "platform/Trace.h"

namespace keylume::daemon {

namespace {

// A key step leaves the filter's reader and the virtual keyboard a moment, as the window's runner
// does.
constexpr std::chrono::milliseconds kKeySettle{30};

// Names only the verbs that need the window; the rest give nullptr, which Parse accepts.
const char* WindowStepName(ScenarioStep::Verb verb) {
    using Verb = ScenarioStep::Verb;
    switch (verb) {
        case Verb::Click:
            return "click";
        case Verb::Select:
            return "select";
        case Verb::Slide:
            return "slide";
        case Verb::Expect:
            return "expect";
        case Verb::Check:
            return "check";
        case Verb::Uncheck:
            return "uncheck";
        case Verb::Page:
            return "page";
        case Verb::Text:
            return "text";
        case Verb::Command:
            return "command";
        case Verb::Answer:
            return "answer";
        case Verb::KeyImage:
            return "keyimg";
        case Verb::Screenshot:
            return "screenshot";
        default:
            return nullptr;
    }
}

}  // namespace

std::optional<ServiceScript> ServiceScript::Parse(std::string_view text, std::string& error) {
    auto steps = ParseScenario(text, error);
    if (!steps)
        return std::nullopt;
    for (const ScenarioStep& step : *steps) {
        // Only the first such step is reported.
        if (const char* name = WindowStepName(step.verb)) {
            error = "line " + std::to_string(step.line) + ": " + name + " needs the window";
            return std::nullopt;
        }
    }
    ServiceScript script;
    script.steps_ = std::move(*steps);
    return script;
}

void ServiceScript::Start(Clock::time_point now) {
    // Start is called each time the service takes the keyboard; later calls keep the schedule
    // already running.
    if (!next_)
        next_ = now;
}

ServiceScript::Outcome ServiceScript::RunDue(SimulatedPlatform& sim, Clock::time_point now,
                                             std::string& error) {
    using Verb = ScenarioStep::Verb;
    while (next_ && *next_ <= now) {
        // Past the last step the outcome is kQuit, so a script without a quit step still ends the
        // service.
        if (index_ == steps_.size())
            return Outcome::kQuit;
        const ScenarioStep& step = steps_[index_++];
        auto fail = [&](const std::string& why) {
            error = "line " + std::to_string(step.line) + ": " + why;
            return Outcome::kFailed;
        };
        std::chrono::milliseconds delay{0};
        // step.usage holds the page in its high 16 bits and the usage in its low 16, e.g.
        // 0x00070004 gives page 0x0007 and usage 0x0004.
        const auto page = static_cast<std::uint16_t>(step.usage >> 16);
        const auto usage = static_cast<std::uint16_t>(step.usage & 0xFFFF);
        switch (step.verb) {
            case Verb::Wait:
                delay = std::chrono::milliseconds(step.number);
                break;
            case Verb::KeyDown:
            case Verb::KeyUp:
                sim.KeyFilter().InjectKey(page, usage, step.verb == Verb::KeyDown);
                delay = kKeySettle;
                break;
            case Verb::KeyTap:
                sim.KeyFilter().TapKey(page, usage);
                delay = kKeySettle;
                break;
            // Unplug and plug leave the delay at 0, so the next step runs in this same call.
            case Verb::Unplug:
                if (!sim.Keyboard().Unplug())
                    return fail("the keyboard is not plugged in");
                break;
            case Verb::Plug:
                if (!sim.Keyboard().Plug())
                    return fail("the keyboard is plugged in already");
                break;
            case Verb::Quit:
                return Outcome::kQuit;
            default:
                return fail("this step needs the window");
        }
        // Steps follow each other from when the previous one was done, as in the window.
        next_ = now + delay;
    }
    return Outcome::kGoOn;
}

}  // namespace keylume::daemon
