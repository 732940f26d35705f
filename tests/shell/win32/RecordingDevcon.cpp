// A stand-in for devcon.exe: appends the command line it was started with, exactly as it arrived,
// and a line end to the file KEYLUME_DEVCON_LOG names, and changes nothing.
#include <windows.h>

int wmain() {
    wchar_t log[1024] = {};
    if (::GetEnvironmentVariableW(L"KEYLUME_DEVCON_LOG", log, 1024) == 0)
        return 1;
    const wchar_t* line = ::GetCommandLineW();
    char bytes[4096];
    const int size =
        ::WideCharToMultiByte(CP_UTF8, 0, line, -1, bytes, sizeof bytes - 1, nullptr, nullptr);
    if (size <= 0)
        return 1;
    bytes[size - 1] = '\n';
    HANDLE file = ::CreateFileW(log, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 1;
    DWORD written = 0;
    const BOOL ok = ::WriteFile(file, bytes, static_cast<DWORD>(size), &written, nullptr);
    ::CloseHandle(file);
    return ok ? 0 : 1;
}
