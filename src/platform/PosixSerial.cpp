/*
 * Opens a serial device path as a nonblocking, exclusively held descriptor and wraps it in
 * PosixSerial, which implements SerialDevice reads, writes, waits and modem-line control through
 * termios and ioctl. openPosixSerial takes a flock and TIOCEXCL and makes the tty byte-transparent
 * before configure runs. configure then applies the full line format with applyLineSettings and
 * sets RTS and DTR. Each failing call stores its errno in lastErrno_ and maps it through
 * devErrorFromErrno. A port without modem-control lines, such as a pty, reports no lines instead
 * of failing.
 */
#include "platform/PosixSerial.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace tavrel {

namespace {

// Only the listed rates are accepted; any other value gives B0, which applyLineSettings treats as
// unsupported.
speed_t speedFor(uint32_t baud) {
    switch (baud) {
        case 110:
            return B110;
        case 300:
            return B300;
        case 1200:
            return B1200;
        case 2400:
            return B2400;
        case 4800:
            return B4800;
        case 9600:
            return B9600;
        case 19200:
            return B19200;
        case 38400:
            return B38400;
        case 57600:
            return B57600;
        case 115200:
            return B115200;
        case 230400:
            return B230400;
        default:
            return B0;
    }
}

// A pseudo-terminal or a plain tty driver has no modem-control lines.
bool noModemLines(int e) {
    // These ioctl errors mean the driver lacks modem-control support, and getModemLines and
    // setControlLines treat them as success.
    return e == ENOTTY || e == EINVAL;
}

class PosixSerial final : public SerialDevice {
  public:
    PosixSerial(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    // TIOCNXCL clears the TIOCEXCL set at open, and closing the descriptor also drops its flock.
    ~PosixSerial() override {
        ::ioctl(fd_, TIOCNXCL);  // a pty keeps the flag while its master lives
        ::close(fd_);
    }
    PosixSerial(const PosixSerial&) = delete;
    PosixSerial& operator=(const PosixSerial&) = delete;

    DevError configure(const LineSettings& settings) override {
        termios t{};
        if (::tcgetattr(fd_, &t) != 0) return fail(errno);
        // An unsupported setting is refused before tcsetattr, so the device keeps its previous
        // format, and lastErrno_ becomes EINVAL to match.
        if (DevError e = applyLineSettings(t, settings); e != DevError::Ok) {
            lastErrno_ = EINVAL;
            return e;
        }
        if (::tcsetattr(fd_, TCSANOW, &t) != 0) return fail(errno);
        // RTS and DTR are set after the format on every configure; on a pty this succeeds without
        // effect.
        return setControlLines(settings.rtsOn ? 1 : 0, settings.dtrOn ? 1 : 0);
    }

    DevError read(uint8_t* buffer, size_t maxCount, size_t& got) override {
        got = 0;
        if (maxCount == 0) return DevError::Ok;
        ssize_t n = ::read(fd_, buffer, maxCount);
        if (n >= 0) {
            got = static_cast<size_t>(n);
            return DevError::Ok;
        }
        // The descriptor is nonblocking with VMIN = VTIME = 0, so "no data yet" is reported as
        // zero bytes read, not as an error.
        if (errno == EAGAIN || errno == EWOULDBLOCK) return DevError::Ok;
        return fail(errno);
    }

    DevError write(const uint8_t* buffer, size_t count) override {
        while (count > 0) {
            ssize_t n = ::write(fd_, buffer, count);
            if (n > 0) {
                buffer += n;
                count -= static_cast<size_t>(n);
                continue;
            }
            // EAGAIN and a zero-byte write fall through to waiting; any other error ends the
            // write, and bytes already written stay sent.
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return fail(errno);
            // The driver's buffer is full: wait until it takes more.
            pollfd p{fd_, POLLOUT, 0};
            // With no timeout the write waits until the driver drains; on EINTR the loop simply
            // retries the write.
            int r = ::poll(&p, 1, -1);
            if (r < 0 && errno != EINTR) return fail(errno);
            // Error, hangup or invalid-descriptor wake-ups without POLLOUT would otherwise repeat
            // forever, so they fail as EIO.
            if (r > 0 && !(p.revents & POLLOUT) && (p.revents & (POLLERR | POLLHUP | POLLNVAL)))
                return fail(EIO);
        }
        return DevError::Ok;
    }

    bool waitReadable(int timeoutMs) override {
        using namespace std::chrono;
        // A non-positive timeout means a single check without waiting, and the fixed deadline
        // makes retries after EINTR wait only for the remaining time.
        auto deadline = steady_clock::now() + milliseconds(timeoutMs > 0 ? timeoutMs : 0);
        while (true) {
            auto left = duration_cast<milliseconds>(deadline - steady_clock::now()).count();
            pollfd p{fd_, POLLIN, 0};
            int r = ::poll(&p, 1, left > 0 ? static_cast<int>(left) : 0);
            if (r > 0) return (p.revents & POLLIN) != 0;
            if (r == 0 || errno != EINTR) return false;
        }
    }

    DevError getModemLines(ModemLines& lines) override {
        // Cleared first, so a device without modem lines reports every line absent along with Ok.
        lines = ModemLines{};
        int bits = 0;
        if (::ioctl(fd_, TIOCMGET, &bits) != 0) return noModemLines(errno) ? DevError::Ok : fail(errno);
        lines.cts = (bits & TIOCM_CTS) != 0;
        lines.dsr = (bits & TIOCM_DSR) != 0;
        lines.ring = (bits & TIOCM_RNG) != 0;
        lines.dcd = (bits & TIOCM_CAR) != 0;
        return DevError::Ok;
    }

    DevError setControlLines(int rts, int dtr) override {
        // Each argument is tri-state: 1 raises the line, 0 drops it, and any other value leaves it
        // alone. For example, rts = 1 and dtr = -1 give on = TIOCM_RTS and off = 0, so only
        // TIOCMBIS runs.
        int on = (rts == 1 ? TIOCM_RTS : 0) | (dtr == 1 ? TIOCM_DTR : 0);
        int off = (rts == 0 ? TIOCM_RTS : 0) | (dtr == 0 ? TIOCM_DTR : 0);
        if (on && ::ioctl(fd_, TIOCMBIS, &on) != 0 && !noModemLines(errno)) return fail(errno);
        if (off && ::ioctl(fd_, TIOCMBIC, &off) != 0 && !noModemLines(errno)) return fail(errno);
        return DevError::Ok;
    }

    std::string describe() const override { return path_; }
    int lastErrno() const override { return lastErrno_; }

  private:
    // Keeps the raw errno for lastErrno, such as EACCES, while returning only its category.
    DevError fail(int e) {
        lastErrno_ = e;
        return devErrorFromErrno(e);
    }

    int fd_;
    std::string path_;
    int lastErrno_ = 0;
};

}  // namespace

DevError devErrorFromErrno(int e) {
    switch (e) {
        case 0:
            return DevError::Ok;
        case ENOENT:
        case ENODEV:
        case ENXIO:
            return DevError::NotFound;
        case EBUSY:
        // A flock on a lock another holder owns fails with EWOULDBLOCK, which counts as the port
        // being busy.
        case EWOULDBLOCK:
        case EACCES:
        case EPERM:
            return DevError::AccessDenied;
        case EINVAL:
            return DevError::Invalid;
        case EINTR:
        case ECANCELED:
            return DevError::Aborted;
        default:
            return DevError::Other;
    }
}

// Every check runs before t is touched, so an Invalid result leaves t exactly as given.
DevError applyLineSettings(termios& t, const LineSettings& s) {
    speed_t speed = speedFor(s.baud);
    tcflag_t size = 0;
    switch (s.dataBits) {
        case 5:
            size = CS5;
            break;
        case 6:
            size = CS6;
            break;
        case 7:
            size = CS7;
            break;
        case 8:
            size = CS8;
            break;
        default:
            return DevError::Invalid;
    }
    tcflag_t parity = 0;
    switch (s.parity) {
        case 'N':
            break;
        case 'E':
            parity = PARENB;
            break;
        case 'O':
            parity = PARENB | PARODD;
            break;
        case 'M':
            // Mark and space parity use CMSPAR: with PARODD the parity bit is always 1, and
            // without it always 0.
            parity = PARENB | CMSPAR | PARODD;
            break;
        case 'S':
            parity = PARENB | CMSPAR;
            break;
        default:
            return DevError::Invalid;
    }
    if (speed == B0) return DevError::Invalid;

    ::cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    // All format bits are cleared before the new ones are set, so odd parity or hardware flow from
    // an earlier configure cannot linger.
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    t.c_cflag |= size | parity;
    // One stop bit, else CSTOPB: a UART sends that as 1.5 with 5 data bits, as 2 otherwise.
    if (s.stopBits2x > 2) t.c_cflag |= CSTOPB;
    if (s.ctsFlow) t.c_cflag |= CRTSCTS;
    t.c_iflag &= ~(IXON | IXOFF | IXANY);
    if (s.xonXoff) t.c_iflag |= IXON | IXOFF;
    t.c_cc[VSTOP] = 0x13;
    // Reads return at once; waiting is left to waitReadable.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    ::cfsetispeed(&t, speed);
    ::cfsetospeed(&t, speed);
    return DevError::Ok;
}

std::unique_ptr<SerialDevice> openPosixSerial(const std::string& path, DevError& error, int& sysErrno) {
    error = DevError::Ok;
    sysErrno = 0;
    // O_NONBLOCK keeps the open from waiting for carrier, and O_NOCTTY keeps the port from
    // becoming the controlling terminal.
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        sysErrno = errno;
        // A ttyS node without a UART behind it answers EIO: no such port.
        error = sysErrno == EIO ? DevError::NotFound : devErrorFromErrno(sysErrno);
        return nullptr;
    }
    auto refuse = [&](int e, DevError mapped) {
        ::close(fd);
        sysErrno = e;
        error = mapped;
        return nullptr;
    };
    // Another program (or another port number mapped here) holds the device.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        return refuse(errno, errno == EWOULDBLOCK ? DevError::AccessDenied : devErrorFromErrno(errno));
    termios t{};
    // ENOTTY means the path is not a terminal at all, so the port is reported as not found rather
    // than as an error.
    if (::tcgetattr(fd, &t) != 0)
        return refuse(errno, errno == ENOTTY || errno == EIO ? DevError::NotFound : devErrorFromErrno(errno));
    // TIOCEXCL makes further opens of this tty fail for non-root processes while the descriptor
    // lives, in addition to the advisory flock.
    if (::ioctl(fd, TIOCEXCL) != 0) return refuse(errno, devErrorFromErrno(errno));
    // Bytes pass unchanged from the start, also when the first configure is refused:
    // no echo, no line editing, no CR/LF translation. Speed and frame stay as they were.
    t.c_lflag &= ~(ICANON | ECHO | ECHOE | ECHOK | ECHONL | ISIG | IEXTEN);
    t.c_oflag &= ~OPOST;
    t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL);
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    if (::tcsetattr(fd, TCSANOW, &t) != 0) return refuse(errno, devErrorFromErrno(errno));
    // The PosixSerial takes over fd and closes it in its destructor.
    return std::make_unique<PosixSerial>(fd, path);
}

}  // namespace tavrel
