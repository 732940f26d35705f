// Where keylumed and its unit are installed, whether a systemd user manager runs, and systemctl.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "mainwnd/SessionStart.h"

extern char** environ;

namespace keylume {

namespace {

bool Exists(const std::filesystem::path& path) {
    std::error_code ec;
    // The error_code overload makes a path that cannot be examined count as absent instead of
    // throwing.
    return std::filesystem::exists(path, ec);
}

std::filesystem::path FromEnvironment(const char* name) {
    const char* value = std::getenv(name);
    // Only an absolute value counts; an unset or relative one gives an empty path, the same rule
    // ConfigHome applies to XDG_CONFIG_HOME.
    return value != nullptr && value[0] == '/' ? std::filesystem::path(value)
                                               : std::filesystem::path();
}

}  // namespace

SessionStartFacts FindSessionStartFacts(const std::filesystem::path& programFolder) {
    SessionStartFacts facts;
    // A build or portable folder, or a folder with no keylumed beside the program, returns the
    // default facts, and ChooseSessionStart turns those into the hidden window.
    if (Exists(programFolder / "uires") || !Exists(programFolder / "keylumed"))
        return facts;
    facts.service = programFolder / "keylumed";
    const std::filesystem::path unit = "systemd/user/keylumed.service";
    const std::filesystem::path configHome = SessionAutostart::ConfigHome();
    // For example, a program in /opt/keylume/bin looks first for
    // /opt/keylume/lib/systemd/user/keylumed.service.
    facts.unitInstalled = Exists(programFolder.parent_path() / "lib" / unit) ||
                          Exists("/usr/lib" / unit) || Exists("/etc" / unit) ||
                          Exists(configHome / unit);
    const std::filesystem::path runtime = FromEnvironment("XDG_RUNTIME_DIR");
    // A user manager is taken to run when its private socket exists under XDG_RUNTIME_DIR.
    facts.userManagerRuns = !runtime.empty() && Exists(runtime / "systemd/private");
    return facts;
}

int RunUserServiceManager(const std::vector<std::string>& args, std::string& output) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Both stdout and stderr go into the pipe, so systemctl's error text reaches `output`.
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    std::vector<std::string> words = {"systemctl", "--user"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, "systemctl", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (spawned != 0) {
        ::close(pipeFds[0]);
        return -1;
    }
    char buffer[512];
    ssize_t n;
    // Reading goes on until end of file and retries on EINTR. Text is appended only while `output`
    // is under 4096 bytes, so it can reach at most 4096 plus 511 bytes, and the child is never
    // left blocked on a full pipe.
    while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
        if (n > 0 && output.size() < 4096)
            output.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipeFds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child killed by a signal also gives -1, the same as one that could not be run.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace keylume
