// focus-watch: prints which application is in front, once at start and at every change, one line
// each ("app_id=... class=... instance=... exe=..."), as the profiles will see it. It ends on
// SIGINT, SIGTERM or SIGHUP (exit 0), when the window system goes away (exit 1, the reason on
// standard error), or at once when this desktop offers no watcher (exit 3, the reason too).

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/ForegroundApps.h"

namespace {

using keylume::platform::ForegroundApp;

// Names come from other programs: a control byte or a backslash must not break or forge a line.
std::string Shown(std::string_view text) {
    std::string shown;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || c == '\\') {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            shown += escaped;
        } else {
            shown += c;
        }
    }
    return shown;
}

void PrintLine(const ForegroundApp& app) {
    std::printf("app_id=%s class=%s instance=%s exe=%s\n", Shown(app.appId).c_str(),
                Shown(app.windowClass).c_str(), Shown(app.instance).c_str(),
                Shown(app.executable).c_str());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) {
        const bool help = std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0;
        std::fprintf(help ? stdout : stderr,
                     "usage: focus-watch\n"
                     "Prints the application in front at start and at every change, one line "
                     "each:\n  app_id=... class=... instance=... exe=...\n");
        return help ? 0 : 2;
    }
    // Every thread, the watcher's too, leaves these signals to the sigwait below.
    sigset_t signals;
    sigemptyset(&signals);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGUSR1})
        sigaddset(&signals, signal);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    auto choice = keylume::platform::MakeForegroundWatcher();
    if (!choice.watcher) {
        std::fprintf(stderr, "focus-watch: no watcher: %s\n", choice.whyNone.c_str());
        return 3;
    }
    std::fprintf(stderr, "focus-watch: watching with %s\n", choice.watcher->Kind().c_str());

    std::mutex endLock;
    std::string endReason;
    keylume::platform::ForegroundListener listener;
    listener.changed = &PrintLine;
    listener.ended = [&](const std::string& why) {
        {
            std::lock_guard lock(endLock);
            endReason = why;
        }
        ::kill(::getpid(), SIGUSR1);
    };
    choice.watcher->Start(std::move(listener));

    int received = 0;
    sigwait(&signals, &received);
    choice.watcher->Stop();
    if (received != SIGUSR1)
        return 0;
    std::lock_guard lock(endLock);
    std::fprintf(stderr, "focus-watch: ended: %s\n", endReason.c_str());
    return 1;
}
