// keylumectl.exe as a console program of its own on the built-in keyboard: what it prints, what it
// sends (byte for byte what the window sends for the same change) and what it keeps, with its
// data in a folder whose name is not in any ANSI code page's reach.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::wstring Wide(const std::string& utf8) {
    const int n =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), w.data(), n);
    return w;
}

std::string Utf8(const fs::path& p) {
    const std::u8string s = p.u8string();
    return std::string(s.begin(), s.end());
}

// A file's text with Windows line ends read as plain ones: standard output and the trace are
// text-mode files there.
std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::erase(text, '\r');
    return text;
}

void WriteText(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// The "hid ..." lines of a trace or an e2e case, without their times.
std::vector<std::string> HidLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (const auto at = line.find("hid "); at != std::string::npos && at <= 16)
            lines.push_back(line.substr(at));
    }
    return lines;
}

const fs::path kSource = KEYLUME_SOURCE_DIR;

class CtlWin32Test : public ::testing::Test {
  protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        dir_ = fs::path(temp) / (L"keylume-ctl-" + std::to_wstring(GetCurrentProcessId()));
        fs::remove_all(dir_);
        fs::create_directories(data());
        fs::copy_file(kSource / "data/config.xml", data() / "config.xml");
        for (const auto& entry : fs::directory_iterator(kSource / "tests/e2e/data/bound"))
            fs::copy_file(entry.path(), data() / entry.path().filename());
        wchar_t self[MAX_PATH];
        GetModuleFileNameW(nullptr, self, MAX_PATH);
        program_ = fs::path(self).parent_path() / "../../src/ctl/keylumectl.exe";
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
        fs::remove(trace(), ec);
    }

    fs::path data() const { return dir_ / L"数据 测试"; }
    // The trace is written through the C library, which takes ANSI file names on Windows.
    fs::path trace() const { return dir_.parent_path() / (dir_.filename().wstring() + L".trace"); }

    // Runs keylumectl.exe on the built-in keyboard with this test's data folder and a fresh trace.
    int Ctl(const std::vector<std::string>& args) {
        std::error_code ec;
        fs::remove(trace(), ec);
        std::wstring line = L"\"" + program_.wstring() + L"\" --simulate --data-dir \"" +
                            data().wstring() + L"\" --trace \"" + trace().wstring() + L"\"";
        for (const std::string& a : args)
            line += L" \"" + Wide(a) + L"\"";
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        const fs::path outFile = dir_ / "out.txt";
        const fs::path errFile = dir_ / "err.txt";
        HANDLE out = CreateFileW(outFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                 CREATE_ALWAYS, 0, nullptr);
        HANDLE err = CreateFileW(errFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                 CREATE_ALWAYS, 0, nullptr);
        STARTUPINFOW start{};
        start.cb = sizeof start;
        start.dwFlags = STARTF_USESTDHANDLES;
        start.hStdOutput = out;
        start.hStdError = err;
        PROCESS_INFORMATION process{};
        DWORD code = 255;
        if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, dir_.c_str(),
                           &start, &process)) {
            if (WaitForSingleObject(process.hProcess, 60000) != WAIT_OBJECT_0)
                TerminateProcess(process.hProcess, 254);
            GetExitCodeProcess(process.hProcess, &code);
            CloseHandle(process.hThread);
            CloseHandle(process.hProcess);
        } else {
            ADD_FAILURE() << "cannot start keylumectl.exe: error " << GetLastError();
        }
        CloseHandle(out);
        CloseHandle(err);
        out_ = ReadText(outFile);
        err_ = ReadText(errFile);
        return static_cast<int>(code);
    }

    fs::path dir_;
    fs::path program_;
    std::string out_;
    std::string err_;
};

const std::vector<std::string> kQuery = {"hid set-feature 07 f1 00 00 00 00 00 00",
                                         "hid get-feature 07 01 00 00 00 00 00 00"};

// The reports the window sent in an e2e case after the line that starts with `after`.
std::vector<std::string> WindowReports(const std::string& name, const std::string& after) {
    const std::string text = ReadText(kSource / "tests/e2e/cases" / (name + ".trace"));
    return HidLines(text.substr(text.find("\n" + after) + 1));
}

TEST_F(CtlWin32Test, StatusAndAnEffectByItsChineseName) {
    ASSERT_EQ(Ctl({"status"}), 0) << err_;
    EXPECT_NE(out_.find("keyboard:   present hid#vid_1a2c&pid_2d3e"), std::string::npos) << out_;
    EXPECT_NE(out_.find("firmware:   v1.0\n"), std::string::npos) << out_;
    EXPECT_NE(out_.find("bound keys: 1\n"), std::string::npos) << out_;
    EXPECT_EQ(HidLines(ReadText(trace())), kQuery);

    ASSERT_EQ(Ctl({"effect", "涟漪", "--brightness", "3"}), 0) << err_;
    EXPECT_EQ(out_.rfind("effect 5 Ripple brightness 3", 0), 0u) << out_;
    EXPECT_EQ(HidLines(ReadText(trace())),
              std::vector<std::string>{WindowReports("pick_effect_5", "app window shown").back()});
    EXPECT_NE(ReadText(data() / "ledeffect.xml").find(R"(<effect sel="5">)"), std::string::npos);

    EXPECT_EQ(Ctl({"effect", "no-such-effect"}), 2);
    EXPECT_NE(err_.find("no effect \"no-such-effect\""), std::string::npos) << err_;
}

TEST_F(CtlWin32Test, RestoreNeedsYesAndThenSendsWhatTheWindowSends) {
    const std::string record = ReadText(data() / "record.xml");
    EXPECT_EQ(Ctl({"restore"}), 2);
    EXPECT_EQ(ReadText(data() / "record.xml"), record);

    ASSERT_EQ(Ctl({"restore", "--yes"}), 0) << err_;
    std::vector<std::string> window = WindowReports("restore_confirmed", "ui msgbox");
    window.resize(2);  // what follows is the keyboard coming back to the window
    EXPECT_EQ(HidLines(ReadText(trace())), window);
    EXPECT_EQ(ReadText(data() / "record.xml").find("<record"), std::string::npos);
}

TEST_F(CtlWin32Test, BindingsAndMacrosRoundTripThroughFilesInWideFolders) {
    const fs::path saved = dir_ / L"备份.xml";
    ASSERT_EQ(Ctl({"bindings", "export", Utf8(saved)}), 0) << err_;
    ASSERT_EQ(Ctl({"bindings", "remove", "A"}), 0) << err_;
    ASSERT_EQ(Ctl({"bindings", "list"}), 0) << err_;
    EXPECT_EQ(out_, "");
    // A relative name is taken from the folder keylumectl runs in.
    ASSERT_EQ(Ctl({"bindings", "import", "备份.xml"}), 0) << err_;
    ASSERT_EQ(Ctl({"bindings", "list"}), 0) << err_;
    EXPECT_EQ(out_, "A\t0x70004\tB\n");

    const std::string before = ReadText(data() / "record.xml");
    WriteText(dir_ / "bad.xml", "<record code=");
    EXPECT_EQ(Ctl({"bindings", "import", "bad.xml"}), 3);
    EXPECT_EQ(ReadText(data() / "record.xml"), before);

    // Chinese names reach the console as UTF-8.
    WriteText(data() / "macro.xml",
              "<?xml version=\"1.0\"?>\n<config type=\"1\" repeat=\"3\" />\n"
              "<macro><group name=\"宏一\"><item code=\"70004\" state=\"1\" "
              "delay=\"10\" name=\"A\" /></group></macro>\n");
    ASSERT_EQ(Ctl({"macros", "list"}), 0) << err_;
    EXPECT_EQ(out_, "1\t宏一\t1 events\n");
    ASSERT_EQ(Ctl({"macros", "export", "宏一", Utf8(dir_ / L"宏.xml")}), 0) << err_;
    EXPECT_NE(ReadText(dir_ / L"宏.xml").find("宏一"), std::string::npos);
}

}  // namespace
