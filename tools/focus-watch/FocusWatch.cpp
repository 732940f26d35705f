// focus-watch: prints which application is in front, once at start and at every change, one line
// each ("app_id=... class=... instance=... exe=..."), as the profiles will see it; with --time
// each line starts with the wall-clock time it was heard (milliseconds since 1970, to the
// microsecond), so a test can set it against the compositor's own time of the change. It ends on
// SIGINT, SIGTERM or SIGHUP (exit 0), when the window system goes away (exit 1, the reason on
// standard error), or at once when this desktop offers no watcher (exit 3, the reason too).

#include <signal.h>
#include <time.h>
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

bool g_withTime = false;

void PrintLine(const ForegroundApp& app) {
    if (g_withTime) {
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        std::printf("%lld.%03ld ",
                    static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000,
                    (now.tv_nsec / 1000) % 1000);
    }
    std::printf("app_id=%s class=%s instance=%s exe=%s\n", Shown(app.appId).c_str(),
                Shown(app.windowClass).c_str(), Shown(app.instance).c_str(),
                Shown(app.executable).c_str());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--time") == 0) {
        g_withTime = true;
        --argc;
    }
    if (argc > 1) {
        const bool help = std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0;
        std::fprintf(help ? stdout : stderr,
                     "usage: focus-watch [--time]\n"
                     "Prints the application in front at start and at every change, one line "
                     "each:\n  app_id=... class=... instance=... exe=...\n"
                     "--time starts each line with the wall-clock time it was heard (ms since "
                     "1970).\n");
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
