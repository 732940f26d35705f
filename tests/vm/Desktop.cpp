/*
 * Drives the shared VM desktop: plays a uhid keyboard, waits for its event node to type, and
 * starts two libinput debug-events processes that hold it open before anything else runs.
 * StartProgram needs Start to have succeeded, because it reads the keyboard's node; it copies the
 * test data into a fresh folder, launches the program or its daemon, and waits for the clone and
 * virtual devices and for both libinput processes to list them. PlayTaps writes one key event at a
 * time and waits for its result on a node and on every judge, and TimeThroughLibinput pairs those
 * writes with the lines libinput printed.
 */
#include "Desktop.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <thread>

using namespace std::chrono_literals;

namespace keylume::vmtest {

namespace {

std::string EnvOr(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    // An unset variable gives the fallback; one that is set but empty gives an empty string, not
    // the fallback.
    return value != nullptr ? value : fallback;
}

}  // namespace

std::unique_ptr<ToolProcess> Desktop::Evtest(const std::string& node) {
    // Line-buffered, so that each event is there to be read when it happens.
    auto evtest =
        std::make_unique<ToolProcess>(std::vector<std::string>{"stdbuf", "-oL", "evtest", node});
    // No "Testing ..." line within 10 seconds means evtest is not reading the node; the process is
    // dropped and null is returned.
    if (evtest->WaitFor("Testing ...", 10s) < 0)
        return nullptr;
    return evtest;
}

std::string Desktop::Start() {
    keyboard = std::make_unique<UhidKeyboard>(played.Options());
    if (!keyboard->Created())
        return "no uhid keyboard";
    keyboard->SetGetReportReply({0x07, 0x01, 0, 0, 0, 0, 0, 0});  // firmware 1.0
    // Waits up to 10 seconds for an event node carrying the played keyboard's name.
    direct = EventNode::Open(played.node, 10s);
    if (!direct)
        return "the keyboard's node did not appear: " + EventNode::PresentNames();
    if (!WaitUntilTyping(*keyboard, *direct))
        return "the keyboard does not type";
    // Sets the 300 ms delay and 40 ms period on the keyboard's own node before the program starts.
    if (!direct->SetRepeat(kRepeatDelayMs, kRepeatPeriodMs))
        return "the keyboard's repeat rate cannot be set";

    events = std::make_unique<ToolProcess>(
        std::vector<std::string>{"libinput", "debug-events", "--show-keycodes"});
    flatEvents = std::make_unique<ToolProcess>(std::vector<std::string>{
        "libinput", "debug-events", "--show-keycodes", "--set-profile=flat"});
    // Both hold the keyboard open from here on, as a compositor does.
    for (ToolProcess* judge : {events.get(), flatEvents.get()}) {
        // Each libinput process prints the keyboard's node name when it adds the device, so seeing
        // that name means it has the keyboard open.
        if (judge->WaitFor(played.node, 20s) < 0)
            return "libinput did not list the keyboard:\n" + judge->Transcript();
    }
    return "";
}

std::string Desktop::StartProgram() {
    evtestKeyboard = Evtest(direct->Path());
    if (!evtestKeyboard)
        return "evtest did not start on the keyboard";

    // The program writes its settings: it gets a copy of the test data.
    namespace fs = std::filesystem;
    const fs::path source = EnvOr("KEYLUME_DESKTOP_DATA", "/tests/desktop");
    const fs::path data = "/tmp/desktop-data";
    std::error_code ec;
    // Each run begins from an empty folder holding fresh copies of the four settings files, so
    // nothing the program saved before is carried over.
    fs::remove_all(data, ec);
    fs::create_directories(data, ec);
    for (const char* file : {"config.xml", "record.xml", "ledeffect.xml", "sidemodel.xml"})
        fs::copy_file(source / file, data / file, ec);
    // keylumed runs the same bindings without a window (and without the window's lighting step).
    const std::string path = EnvOr("KEYLUME_PROGRAM", "/opt/keylume/keylume");
    // The daemon is recognised by the program's file name alone; any other name is started as the
    // window program.
    const bool service = fs::path(path).filename() == "keylumed";
    std::vector<std::string> args{path, "--data-dir", data.string(), "--trace", "/dev/stdout"};
    // Only the window program gets the scenario script; the daemon is started without one.
    if (!service) {
        args.push_back("--script");
        args.push_back((source / "desktop.scn").string());
    }
    program = std::make_unique<ToolProcess>(std::move(args),
                                            std::vector<std::string>{"QT_QPA_PLATFORM=offscreen"});
    // Both variants trace to stdout, so the wait reads its own output for the line each one prints
    // once it is up.
    if (program->WaitFor(service ? " daemon keyboard opened" : " app window shown", 120s) < 0)
        return "the program did not start:\n" + program->Transcript();

    clone = EventNode::Open(played.clone, 10s);
    virtualKeyboard = EventNode::Open(kVirtualKeyboardName, 10s);
    // The pointer is only checked for presence here; no evtest is started on it.
    const auto pointer = EventNode::Open(kVirtualPointerName, 10s);
    if (!clone || !virtualKeyboard || !pointer)
        return "the program's devices are missing: " + EventNode::PresentNames();
    evtestClone = Evtest(clone->Path());
    evtestVirtual = Evtest(virtualKeyboard->Path());
    if (!evtestClone || !evtestVirtual)
        return "evtest did not start on the program's devices";
    // Both libinput processes must list all three devices the program made before the program
    // counts as up.
    for (ToolProcess* judge : {events.get(), flatEvents.get()}) {
        for (const char* name : {played.clone.c_str(), kVirtualKeyboardName, kVirtualPointerName}) {
            if (judge->WaitFor(name, 10s) < 0)
                return std::string("libinput did not add ") + name + ":\n" + judge->Transcript();
        }
    }
    // Set only after every check above has passed.
    programUp = true;
    return "";
}

void Desktop::Tap(std::uint8_t usage, std::chrono::milliseconds hold) {
    keyboard->Input(Keys(usage));
    std::this_thread::sleep_for(hold);
    // The empty report releases every key, ending the tap.
    keyboard->Input(Keys());
}

KeyTimings PlayTaps(UhidKeyboard& keyboard, EventNode& node, std::uint8_t usage, unsigned outCode,
                    int taps, const std::vector<ToolProcess*>& judges,
                    const std::string& judgeText) {
    KeyTimings timings;
    // Drops events still on the node so the first frame read belongs to the first write.
    node.Drain(20ms);
    for (int i = 0; i < taps; ++i) {
        for (const bool press : {true, false}) {
            // Each judge's line count is taken before the write, so its WaitFor looks only at
            // lines printed after it.
            std::vector<std::size_t> marks;
            for (ToolProcess* judge : judges)
                marks.push_back(judge->LineCount());
            const double written = NowUs();
            keyboard.Input(press ? Keys(usage) : Keys());
            // The frame with the key; another one (a scan code of its own, say) is passed over.
            std::optional<double> out;
            // At most four frames are read per write; an empty frame means none arrived within 5
            // seconds and ends the search.
            for (int frames = 0; frames < 4 && !out; ++frames) {
                const auto frame = node.NextFrame(5s);
                if (frame.empty())
                    break;
                for (const auto& e : frame) {
                    if (e.type == EV_KEY && e.code == outCode && e.value == (press ? 1 : 0))
                        out = EventUs(e);
                }
            }
            // Events are numbered from 1 across presses and releases: with two taps, event 3 is
            // the second press.
            const std::string which = std::to_string(timings.out.size() + 1);
            if (!out) {
                timings.stopped = "event " + which + " did not come out of " + node.Path();
                return timings;
            }
            // A write counts only once every judge has shown it, which keeps a slow judge from
            // losing events when its kernel buffer overflows.
            for (std::size_t j = 0; j < judges.size(); ++j) {
                if (judges[j]->WaitFor(judgeText, 5s, marks[j]) < 0) {
                    timings.stopped = "event " + which + " was not shown by " + judges[j]->Name();
                    return timings;
                }
            }
            // Both times are pushed together only after every check has passed, so written and out
            // always have the same length.
            timings.written.push_back(written);
            timings.out.push_back(*out);
        }
    }
    return timings;
}

std::vector<double> Differences(const std::vector<double>& later,
                                const std::vector<double>& earlier) {
    std::vector<double> out;
    // Pairs are taken only up to the shorter vector: {5, 9, 12} minus {1, 2} gives {4, 7}.
    for (std::size_t i = 0; i < later.size() && i < earlier.size(); ++i)
        out.push_back(later[i] - earlier[i]);
    return out;
}

LibinputTimings TimeThroughLibinput(const KeyTimings& timings,
                                    const std::vector<LibinputEvent>& events,
                                    const std::string& sysname, const std::string& key) {
    std::vector<const LibinputEvent*> matched;
    for (const auto& e : events) {
        if (e.kind == "KEYBOARD_KEY" && e.sysname == sysname && e.key == key)
            matched.push_back(&e);
    }
    LibinputTimings result;
    // The count is filled in even when the spreads stay empty, so a mismatch can be reported with
    // the number libinput saw.
    result.seen = matched.size();
    if (matched.empty() || matched.size() != timings.written.size())
        return result;
    std::vector<double> line;
    std::vector<double> stamp;
    // libinput stamps an event with the kernel's time in whole milliseconds and prints it from
    // its first event on: one event seen by both gives the offset.
    const double startMs = std::floor(timings.out.front() / 1e3) - std::round(matched[0]->timeMs);
    for (std::size_t i = 0; i < matched.size(); ++i) {
        // Arrival of libinput's printed line after the write, in microseconds.
        line.push_back(matched[i]->arrivedUs - timings.written[i]);
        // libinput's own stamp, moved onto the kernel's clock by the offset and turned into
        // microseconds, minus the write time; it is only as fine as whole milliseconds.
        stamp.push_back((startMs + std::round(matched[i]->timeMs)) * 1e3 - timings.written[i]);
    }
    result.line = SpreadOf(line);
    result.stamp = SpreadOf(stamp);
    return result;
}

}  // namespace keylume::vmtest
