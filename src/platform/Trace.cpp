/*
 * Keeps one process-wide trace state, made on first use, that holds an optional output file, an
 * optional sink callback and an atomic flag telling whether either is set. OpenFile and SetSink
 * change that state under its mutex and refresh the flag. Write reads the flag without locking,
 * then under the lock builds the timestamped line for the sink and the file. HexBytes and
 * ExchangeText format device bytes for such lines.
 */
#include "platform/Trace.h"

#include <atomic>
#include <cstdio>
#include <mutex>

#include "platform/Clock.h"

namespace keylume::platform {

namespace {

struct TraceState {
    std::mutex mutex;
    std::FILE* file = nullptr;
    std::function<void(std::string_view)> sink;
    std::atomic<bool> enabled{false};

    // Recomputed under the mutex after each change, so a disabled Write costs one atomic load and
    // no lock.
    void UpdateEnabled() { enabled.store(file != nullptr || static_cast<bool>(sink)); }
};

TraceState& State() {
    static TraceState state;
    return state;
}

}  // namespace

bool Trace::OpenFile(const std::string& path) {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    if (s.file != nullptr) {
        std::fclose(s.file);
        s.file = nullptr;
    }
    // Binary, so that a line ends in "\n" on Windows too and traces compare across systems.
    if (!path.empty())
        s.file = std::fopen(path.c_str(), "wb");
    s.UpdateEnabled();
    // An empty path counts as success, since it only closes the file.
    return path.empty() || s.file != nullptr;
}

void Trace::SetSink(std::function<void(std::string_view line)> sink) {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    s.sink = std::move(sink);
    s.UpdateEnabled();
}

bool Trace::Enabled() {
    return State().enabled.load();
}

void Trace::Write(std::string_view channel, std::string_view text) {
    auto& s = State();
    if (!s.enabled.load())
        return;
    std::lock_guard lock(s.mutex);
    std::string line = std::to_string(ProcessUptimeMs());
    line.push_back(' ');
    line.append(channel);
    line.push_back(' ');
    line.append(text);
    if (s.sink)
        s.sink(line);
    if (s.file != nullptr) {
        line.push_back('\n');
        std::fwrite(line.data(), 1, line.size(), s.file);
        // Flushed per line, so the file holds every event written so far.
        std::fflush(s.file);
    }
}

std::string HexBytes(std::span<const std::uint8_t> bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 3);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i != 0)
            out.push_back(' ');
        // High nibble, then low: 0x07 gives "07", 0xff gives "ff".
        out.push_back(digits[bytes[i] >> 4]);
        out.push_back(digits[bytes[i] & 0x0F]);
    }
    return out;
}

std::string ExchangeText(std::string_view what, std::span<const std::uint8_t> bytes, bool ok) {
    std::string text(what);
    text.push_back(' ');
    text += HexBytes(bytes);
    if (!ok)
        text += " fail";
    return text;
}

}  // namespace keylume::platform
