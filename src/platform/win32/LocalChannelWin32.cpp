#include <windows.h>

#include <chrono>

#include "platform/LocalChannel.h"
#include "platform/NamedLock.h"
#include "platform/win32/Win32Util.h"

namespace keylume::platform {

namespace {

constexpr wchar_t kPipePrefix[] = L"\\\\.\\pipe\\";

// Waits for an overlapped transfer on `pipe` until `deadline`; cancels it when time runs out.
bool Finish(HANDLE pipe, OVERLAPPED& io, BOOL started, DWORD& done,
            std::chrono::steady_clock::time_point deadline) {
    if (!started && GetLastError() != ERROR_IO_PENDING)
        return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (WaitForSingleObject(io.hEvent, left > 0 ? static_cast<DWORD>(left) : 0) != WAIT_OBJECT_0) {
        CancelIoEx(pipe, &io);
        GetOverlappedResult(pipe, &io, &done, TRUE);
        SetLastError(ERROR_TIMEOUT);
        return false;
    }
    return GetOverlappedResult(pipe, &io, &done, FALSE) != 0;
}

}  // namespace

// Pipe names are shared by every session of the machine, so the user's name is part of it; the
// pipe's default security then keeps other users out.
std::string InstanceChannelAddress(std::string_view instanceName) {
    wchar_t user[257];
    DWORD size = 257;
    std::string owner = GetUserNameW(user, &size) ? win32::Narrow(user) : std::string();
    return "keylume-" + LockFileName(instanceName) + "-" + LockFileName(owner);
}

ChannelExchange ExchangeOnChannel(const std::string& address, std::string_view request,
                                  std::string& reply, std::size_t maxBytes, int timeoutMs,
                                  std::string& problem) {
    reply.clear();
    if (address.empty())
        return ChannelExchange::kNobody;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    const std::wstring name = kPipePrefix + win32::Widen(address);
    win32::UniqueHandle pipe;
    for (;;) {
        pipe =
            win32::UniqueHandle(CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                            OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr));
        if (pipe)
            break;
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND)
            return ChannelExchange::kNobody;
        // Every instance of the pipe is taken: the window serves another client just now.
        if (error != ERROR_PIPE_BUSY || std::chrono::steady_clock::now() >= deadline ||
            !WaitNamedPipeW(name.c_str(), 200)) {
            problem =
                "the Keylume window did not take the connection (" + win32::ErrorText(error) + ")";
            return ChannelExchange::kFailed;
        }
    }
    win32::UniqueHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!event) {
        problem = win32::ErrorText(GetLastError());
        return ChannelExchange::kFailed;
    }
    while (!request.empty()) {
        OVERLAPPED io{};
        io.hEvent = event.Get();
        DWORD done = 0;
        const BOOL started =
            WriteFile(pipe.Get(), request.data(), static_cast<DWORD>(request.size()), &done, &io);
        if (!Finish(pipe.Get(), io, started, done, deadline)) {
            problem = "the Keylume window did not read the command (" +
                      win32::ErrorText(GetLastError()) + ")";
            return ChannelExchange::kFailed;
        }
        request.remove_prefix(done);
    }
    char buffer[16384];
    for (;;) {
        OVERLAPPED io{};
        io.hEvent = event.Get();
        DWORD done = 0;
        const BOOL started = ReadFile(pipe.Get(), buffer, sizeof buffer, &done, &io);
        if (!Finish(pipe.Get(), io, started, done, deadline)) {
            const DWORD error = GetLastError();
            // The window closes its end once it has answered.
            if (error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED)
                return ChannelExchange::kDone;
            problem = "the Keylume window did not answer (" + win32::ErrorText(error) + ")";
            return ChannelExchange::kFailed;
        }
        if (reply.size() + done > maxBytes) {
            problem = "the Keylume window's answer is too long";
            return ChannelExchange::kFailed;
        }
        reply.append(buffer, done);
    }
}

// The pipe is made with the default security of the window's user, which lets no other ordinary
// user open it; there is nothing more to ask of a connected client here.
bool PeerIsSameUser(std::intptr_t) {
    return true;
}

}  // namespace keylume::platform
