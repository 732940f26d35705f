#include "platform/linux/FocusBusSource.h"

#include <poll.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

namespace keylume::platform {

namespace {

// Without a report this long after the start, the owner hears "nothing known" once, as every
// watcher reports at its start; a reporter that is there answers well within it.
constexpr std::chrono::milliseconds kFirstReportWait{500};

std::string SystemWords(int negativeErrno) {
    return std::strerror(-negativeErrno);
}

// The length of the UTF-8 sequence that starts with `lead`, 0 when no sequence starts so.
int SequenceLength(unsigned char lead) {
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

const sd_bus_vtable* FocusVtable(sd_bus_message_handler_t handler) {
    // One table for every source: the handler is the same static function, the source comes
    // through the user data.
    static const sd_bus_vtable table[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD_WITH_NAMES("WindowActivated", "sss",
                                 SD_BUS_PARAM(app_id) SD_BUS_PARAM(window_class)
                                     SD_BUS_PARAM(executable),
                                 "", "", handler, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_VTABLE_END};
    return table;
}

// Milliseconds from now until sd-bus's own deadline (a method call waiting for its answer), -1
// when it has none.
int BusTimeout(sd_bus* bus) {
    std::uint64_t due = 0;
    if (sd_bus_get_timeout(bus, &due) < 0 || due == UINT64_MAX)
        return -1;
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const std::uint64_t nowUs = static_cast<std::uint64_t>(now.tv_sec) * 1000000u +
                                static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
    if (due <= nowUs)
        return 0;
    // Rounded up, so the sleep does not end just before the deadline and spin once more.
    return static_cast<int>(std::min<std::uint64_t>((due - nowUs + 999) / 1000, 60 * 60 * 1000));
}

int Sooner(int a, int b) {
    if (a < 0)
        return b;
    if (b < 0)
        return a;
    return std::min(a, b);
}

}  // namespace

std::string CheckReportedName(std::string_view name) {
    if (name.size() > kMaxReportedNameBytes)
        return "longer than " + std::to_string(kMaxReportedNameBytes) + " bytes";
    for (std::size_t i = 0; i < name.size();) {
        const auto lead = static_cast<unsigned char>(name[i]);
        const int length = SequenceLength(lead);
        if (length == 0 || i + static_cast<std::size_t>(length) > name.size())
            return "not UTF-8";
        char32_t code = length == 1 ? lead : lead & (0x7F >> length);
        for (int k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(name[i + static_cast<std::size_t>(k)]);
            if ((next & 0xC0) != 0x80)
                return "not UTF-8";
            code = (code << 6) | (next & 0x3F);
        }
        // Overlong forms, UTF-16 surrogates and code points above U+10FFFF are not UTF-8.
        if ((length == 3 && code < 0x800) || (length == 4 && code < 0x10000) ||
            (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
            return "not UTF-8";
        if (code < 0x20 || (code >= 0x7F && code <= 0x9F))
            return "holds a control character";
        i += static_cast<std::size_t>(length);
    }
    return {};
}

FocusBusSource::FocusBusSource(sd_bus* bus, std::unique_ptr<DesktopReporter> reporter)
    : bus_(bus), reporter_(std::move(reporter)) {}

FocusBusSource::~FocusBusSource() {
    Release();
}

std::string FocusBusSource::Kind() const {
    return reporter_->Kind();
}

std::unique_ptr<FocusBusSource> FocusBusSource::Connect(std::unique_ptr<DesktopReporter> reporter,
                                                        std::string& problem) {
    sd_bus* bus = nullptr;
    int r = sd_bus_open_user(&bus);
    if (r < 0) {
        problem = "cannot reach the session bus: " + SystemWords(r);
        return nullptr;
    }
    sd_bus_set_description(bus, "keylume-focus");
    // A reporter's call that the compositor never answers must not hold the watcher up for
    // sd-bus's default of 25 s.
    sd_bus_set_method_call_timeout(bus, 2'000'000);
    std::unique_ptr<FocusBusSource> source(new FocusBusSource(bus, std::move(reporter)));
    r = sd_bus_add_object_vtable(bus, &source->object_, kFocusObjectPath, kFocusInterface,
                                 FocusVtable(&FocusBusSource::WindowActivatedThunk), source.get());
    if (r < 0) {
        problem = "cannot offer " + std::string(kFocusInterface) + ": " + SystemWords(r);
        return nullptr;
    }
    // No queueing and no replacement: the first process to ask keeps the name until it ends.
    r = sd_bus_request_name(bus, kFocusBusName, 0);
    if (r == -EEXIST) {
        problem = std::string("another program holds ") + kFocusBusName +
                  " on the session bus (another Keylume follows the application in front)";
        return nullptr;
    }
    if (r < 0) {
        problem = std::string("cannot take ") + kFocusBusName + ": " + SystemWords(r);
        return nullptr;
    }
    return source;
}

bool FocusBusSource::Prepare(std::string& problem) {
    const std::string compositor = reporter_->Compositor();
    // The watch on the owner first, so that a change between the question and the answer is
    // not missed.
    const std::string match =
        "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
        "interface='org.freedesktop.DBus',member='NameOwnerChanged',arg0='" +
        compositor + "'";
    int r = sd_bus_add_match(bus_, &ownerWatch_, match.c_str(),
                             &FocusBusSource::CompositorOwnerThunk, this);
    if (r < 0) {
        problem = "cannot watch " + compositor + " on the session bus: " + SystemWords(r);
        return false;
    }
    sd_bus_error error{};  // SD_BUS_ERROR_NULL, without its C compound literal
    sd_bus_message* reply = nullptr;
    r = sd_bus_call_method(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                           "org.freedesktop.DBus", "GetNameOwner", &error, &reply, "s",
                           compositor.c_str());
    const char* owner = nullptr;
    if (r >= 0)
        r = sd_bus_message_read(reply, "s", &owner);
    if (r >= 0 && owner != nullptr)
        compositorOwner_ = owner;
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    if (compositorOwner_.empty()) {
        problem = compositor + " is not on the session bus";
        return false;
    }
    if (auto why = reporter_->Install(bus_)) {
        problem = *why;
        return false;
    }
    installed_ = true;
    return true;
}

std::optional<std::string> FocusBusSource::Watch(ForegroundReports& reports) {
    if (bus_ == nullptr)
        return "the session bus connection is closed";
    reports_ = &reports;
    heard_ = false;
    std::string problem;
    std::optional<std::string> why;
    if (Prepare(problem))
        why = Loop(reports);
    else
        why = problem;
    reports_ = nullptr;
    Release();
    return why;
}

std::optional<std::string> FocusBusSource::Loop(ForegroundReports& reports) {
    const auto firstDue = std::chrono::steady_clock::now() + kFirstReportWait;
    while (true) {
        int r = 0;
        while (!reports.StopRequested() && (r = sd_bus_process(bus_, nullptr)) > 0) {
        }
        if (reports.StopRequested())
            return std::nullopt;
        if (r < 0)
            return "the session bus connection was lost: " + SystemWords(r);
        if (compositorLeft_)
            return reporter_->Compositor() + " left the session bus";

        int wait = reports.Settle();
        if (!heard_) {
            const auto left = firstDue - std::chrono::steady_clock::now();
            if (left <= std::chrono::steady_clock::duration::zero()) {
                heard_ = true;
                reports.Report(ForegroundApp{});
                wait = reports.Settle();
            } else {
                wait = Sooner(
                    wait,
                    static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count()));
            }
        }
        wait = Sooner(wait, BusTimeout(bus_));
        const int fd = sd_bus_get_fd(bus_);
        const int events = sd_bus_get_events(bus_);
        if (fd < 0 || events < 0)
            return "the session bus connection was lost: " + SystemWords(fd < 0 ? fd : events);
        std::array<pollfd, 2> waits{{{fd, static_cast<short>(events), 0}, {wake_.Fd(), POLLIN, 0}}};
        if (::poll(waits.data(), waits.size(), wait) < 0 && errno != EINTR)
            return std::string("waiting for the session bus failed: ") + std::strerror(errno);
        if (waits[1].revents != 0)
            wake_.Drain();
    }
}

void FocusBusSource::Release() {
    if (bus_ == nullptr)
        return;
    if (installed_) {
        installed_ = false;
        reporter_->Remove(bus_);
    }
    ownerWatch_ = sd_bus_slot_unref(ownerWatch_);
    object_ = sd_bus_slot_unref(object_);
    // Given back at once, so that the next owner can take it without waiting for this
    // connection to close.
    sd_bus_release_name(bus_, kFocusBusName);
    bus_ = sd_bus_flush_close_unref(bus_);
}

int FocusBusSource::OnWindowActivated(sd_bus_message* message, sd_bus_error* error) {
    // Any program on the session bus can call us; only the compositor knows what is in front.
    const char* sender = sd_bus_message_get_sender(message);
    if (sender == nullptr || compositorOwner_.empty() || compositorOwner_ != sender) {
        return sd_bus_error_setf(error, SD_BUS_ERROR_ACCESS_DENIED,
                                 "only %s tells which window is in front",
                                 reporter_->Compositor().c_str());
    }
    std::array<const char*, 3> fields{};
    const int r = sd_bus_message_read(message, "sss", &fields[0], &fields[1], &fields[2]);
    if (r < 0) {
        return sd_bus_error_setf(error, SD_BUS_ERROR_INVALID_ARGS,
                                 "three strings expected (app id, window class, executable)");
    }
    static constexpr std::array<const char*, 3> kNames{"app id", "window class", "executable"};
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const std::string problem = CheckReportedName(fields[i]);
        if (!problem.empty()) {
            return sd_bus_error_setf(error, SD_BUS_ERROR_INVALID_ARGS, "the %s is %s", kNames[i],
                                     problem.c_str());
        }
    }
    heard_ = true;
    if (reports_ != nullptr) {
        ForegroundApp app;
        app.appId = fields[0];
        app.windowClass = fields[1];
        app.executable = fields[2];
        reports_->Report(app);
    }
    return sd_bus_reply_method_return(message, "");
}

int FocusBusSource::OnCompositorOwner(sd_bus_message* message) {
    const char* name = nullptr;
    const char* before = nullptr;
    const char* after = nullptr;
    if (sd_bus_message_read(message, "sss", &name, &before, &after) < 0 || after == nullptr)
        return 0;
    compositorOwner_ = after;
    if (compositorOwner_.empty())
        compositorLeft_ = true;
    return 0;
}

int FocusBusSource::WindowActivatedThunk(sd_bus_message* message, void* data, sd_bus_error* error) {
    return static_cast<FocusBusSource*>(data)->OnWindowActivated(message, error);
}

int FocusBusSource::CompositorOwnerThunk(sd_bus_message* message, void* data, sd_bus_error*) {
    return static_cast<FocusBusSource*>(data)->OnCompositorOwner(message);
}

}  // namespace keylume::platform
