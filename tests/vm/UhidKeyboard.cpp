/*
 * Emulates a HID device through /dev/uhid. The constructor creates it with one UHID_CREATE2 event
 * and starts Loop on a thread of its own. Loop answers the host's feature writes and reads and
 * records output reports, while Input sends reports the other way through the same descriptor.
 * Loop and the accessors share the recorded reports and the feature reply under mutex_. stop_ lets
 * Destroy end Loop before the device is removed and the descriptor closed.
 */
#include "UhidKeyboard.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace keylume::vmtest {

// Used when Options leave the descriptor empty. Its keyboard collection's input report has the
// nine-byte layout that Keys builds.
std::vector<std::uint8_t> UhidKeyboard::KeyboardDescriptor() {
    return {
        0x05,
        0x01,
        0x09,
        0x06,
        0xA1,
        0x01,  // Generic Desktop, Keyboard, Application
        0x85,
        0x01,  // Report ID 1
        0x05,
        0x07,
        0x19,
        0xE0,
        0x29,
        0xE7,  // modifier keys
        0x15,
        0x00,
        0x25,
        0x01,
        0x75,
        0x01,
        0x95,
        0x08,
        0x81,
        0x02,
        0x95,
        0x01,
        0x75,
        0x08,
        0x81,
        0x01,  // reserved byte
        0x95,
        0x06,
        0x75,
        0x08,
        0x15,
        0x00,
        0x26,
        0xFF,
        0x00,
        0x05,
        0x07,
        0x19,
        0x00,
        0x2A,
        0xFF,
        0x00,
        0x81,
        0x00,  // six key slots
        0xC0,
        0x06,
        0x00,
        0xFF,
        0x09,
        0x01,
        0xA1,
        0x01,  // Vendor 0xFF00, usage 1, Application
        0x85,
        0x07,  // Report ID 7
        0x15,
        0x00,
        0x26,
        0xFF,
        0x00,
        0x75,
        0x08,
        0x95,
        0x07,
        0x09,
        0x02,
        0xB1,
        0x02,  // 7-byte
               // feature
               // report
        0x09,
        0x03,
        0x91,
        0x02,  // 7-byte output report
        0xC0,
    };
}

bool InVm() {
    // Any value of the variable counts, even an empty one. The open only probes access and is
    // closed at once.
    if (std::getenv("KEYLUME_IN_VM") == nullptr)
        return false;
    const int fd = ::open("/dev/uhid", O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

UhidKeyboard::UhidKeyboard() : UhidKeyboard(Options{}) {}

UhidKeyboard::UhidKeyboard(Options options) {
    fd_ = ::open("/dev/uhid", O_RDWR | O_CLOEXEC);
    if (fd_ < 0)
        return;
    if (options.descriptor.empty())
        options.descriptor = KeyboardDescriptor();
    uhid_event ev{};
    ev.type = UHID_CREATE2;
    // Copying at most size - 1 bytes leaves the last byte as ev{} zeroed it, so a longer name is
    // cut short but stays terminated.
    std::strncpy(reinterpret_cast<char*>(ev.u.create2.name), options.name.c_str(),
                 sizeof ev.u.create2.name - 1);
    std::strncpy(reinterpret_cast<char*>(ev.u.create2.phys), options.phys.c_str(),
                 sizeof ev.u.create2.phys - 1);
    std::memcpy(ev.u.create2.rd_data, options.descriptor.data(), options.descriptor.size());
    ev.u.create2.rd_size = static_cast<std::uint16_t>(options.descriptor.size());
    ev.u.create2.bus = 0x03;  // BUS_USB
    ev.u.create2.vendor = options.vendor;
    ev.u.create2.product = options.product;
    // A short or failed write leaves Created() false and starts no thread, so Destroy does nothing
    // later.
    if (::write(fd_, &ev, sizeof ev) != static_cast<ssize_t>(sizeof ev)) {
        ::close(fd_);
        fd_ = -1;
        return;
    }
    thread_ = std::thread(&UhidKeyboard::Loop, this);
}

UhidKeyboard::~UhidKeyboard() {
    Destroy();
}

void UhidKeyboard::Destroy() {
    if (fd_ < 0)
        return;
    // Loop sees stop_ within one 20 ms poll. It is joined before UHID_DESTROY and close, so it
    // never reads a closed descriptor.
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
    uhid_event ev{};
    ev.type = UHID_DESTROY;
    (void)!::write(fd_, &ev, sizeof ev);
    ::close(fd_);
    // Resetting fd_ makes a second Destroy, and the destructor after an explicit Destroy, return
    // at once.
    fd_ = -1;
}

bool UhidKeyboard::Input(const std::vector<std::uint8_t>& report) {
    uhid_event ev{};
    ev.type = UHID_INPUT2;
    // The kernel reads only `size` bytes of the data; byte 0 selects the report ID.
    ev.u.input2.size = static_cast<std::uint16_t>(report.size());
    std::memcpy(ev.u.input2.data, report.data(), report.size());
    // True only when the whole event was written.
    return ::write(fd_, &ev, sizeof ev) == static_cast<ssize_t>(sizeof ev);
}

std::vector<std::pair<int, std::vector<std::uint8_t>>> UhidKeyboard::SetReports() {
    std::lock_guard lock(mutex_);
    return setReports_;
}

std::vector<std::vector<std::uint8_t>> UhidKeyboard::OutputReports() {
    std::lock_guard lock(mutex_);
    return outputs_;
}

void UhidKeyboard::SetGetReportReply(std::vector<std::uint8_t> reply) {
    std::lock_guard lock(mutex_);
    getReply_ = std::move(reply);
}

void UhidKeyboard::Loop() {
    while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        // The 20 ms time-out bounds how long Destroy waits for the loop to notice stop_. An idle
        // descriptor or a poll error just loops.
        if (::poll(&p, 1, 20) <= 0)
            continue;
        uhid_event ev{};
        if (::read(fd_, &ev, sizeof ev) <= 0)
            continue;
        uhid_event reply{};
        switch (ev.type) {
            case UHID_SET_REPORT: {
                const int number = ev.u.set_report.rnum;
                const std::uint8_t* data = ev.u.set_report.data;
                std::vector<std::uint8_t> bytes(data, data + ev.u.set_report.size);
                std::lock_guard lock(mutex_);
                setReports_.emplace_back(number, std::move(bytes));
                reply.type = UHID_SET_REPORT_REPLY;
                // Echoing the request id lets the kernel match this reply to the waiting request.
                // Every set report is accepted, whatever its number.
                reply.u.set_report_reply.id = ev.u.set_report.id;
                reply.u.set_report_reply.err = 0;
                (void)!::write(fd_, &reply, sizeof reply);
                break;
            }
            case UHID_GET_REPORT: {
                // The lock is held through the copy, so a concurrent SetGetReportReply cannot
                // change the reply halfway.
                std::lock_guard lock(mutex_);
                reply.type = UHID_GET_REPORT_REPLY;
                // The same stored reply answers a read of any report number.
                reply.u.get_report_reply.id = ev.u.get_report.id;
                reply.u.get_report_reply.err = 0;
                reply.u.get_report_reply.size = static_cast<std::uint16_t>(getReply_.size());
                std::memcpy(reply.u.get_report_reply.data, getReply_.data(), getReply_.size());
                (void)!::write(fd_, &reply, sizeof reply);
                break;
            }
            case UHID_OUTPUT: {
                const std::uint8_t* data = ev.u.output.data;
                std::vector<std::uint8_t> bytes(data, data + ev.u.output.size);
                std::lock_guard lock(mutex_);
                // Output reports need no reply; they are only recorded for OutputReports.
                outputs_.push_back(std::move(bytes));
                break;
            }
            // Other uhid events, such as start, open and close, need no action here.
            default:
                break;
        }
    }
}

}  // namespace keylume::vmtest
