// A stand-in X server for tests of the cursor read: it listens on the abstract socket of a display
// number of its own (":N", which xcb tries first on Linux), accepts every connection and then
// stays silent, answers only the connection setup, or also answers each pointer query. Closing
// it closes every connection, so a client still blocked in a read sees the end of the stream.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

class FakeXServer {
public:
    enum class Mode {
        Silent,    // accepts and never answers, not even the connection setup
        SetupOnly, // answers the setup, then never again: a server that froze
        Answers    // answers the setup and every pointer query with (x, y)
    };

    explicit FakeXServer(Mode mode, std::int16_t x = 0, std::int16_t y = 0)
        : fMode(mode), fX(x), fY(y) {
        fListener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fListener < 0 || ::pipe2(fWake, O_CLOEXEC) != 0)
            throw std::runtime_error("fake X server: no socket");
        // A display number unlikely to be in use, moved on until one is free.
        for (int n = 0; n < 1000 && fDisplay < 0; ++n) {
            const int display = 40000 + (static_cast<int>(::getpid()) * 7 + n) % 20000;
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            const std::string path = "/tmp/.X11-unix/X" + std::to_string(display);
            std::memcpy(address.sun_path + 1, path.data(), path.size());
            const auto length =
                static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + path.size());
            if (::bind(fListener, reinterpret_cast<const sockaddr*>(&address), length) == 0)
                fDisplay = display;
        }
        if (fDisplay < 0 || ::listen(fListener, 16) != 0)
            throw std::runtime_error("fake X server: no display number free");
        fThread = std::thread([this] { Serve(); });
    }

    ~FakeXServer() {
        const char stop = 0;
        (void)!::write(fWake[1], &stop, 1);
        fThread.join();
        for (const Client& client : fClients)
            ::close(client.fd);
        ::close(fListener);
        ::close(fWake[0]);
        ::close(fWake[1]);
    }

    FakeXServer(const FakeXServer&) = delete;
    FakeXServer& operator=(const FakeXServer&) = delete;

    // The value for DISPLAY.
    std::string Display() const { return ":" + std::to_string(fDisplay); }

    int Connections() const {
        std::lock_guard<std::mutex> lock(fLock);
        return fConnections;
    }

private:
    struct Client {
        int fd;
        std::vector<std::uint8_t> input;
        bool setupRead = false;
        std::uint16_t sequence = 0;
    };

    void Serve() {
        for (;;) {
            std::vector<pollfd> fds{{fWake[0], POLLIN, 0}, {fListener, POLLIN, 0}};
            for (const Client& client : fClients)
                fds.push_back({client.fd, POLLIN, 0});
            if (::poll(fds.data(), fds.size(), -1) < 0)
                continue;
            if (fds[0].revents)
                return;
            if (fds[1].revents & POLLIN) {
                const int fd = ::accept4(fListener, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0) {
                    fClients.push_back(Client{fd, {}});
                    std::lock_guard<std::mutex> lock(fLock);
                    ++fConnections;
                }
            }
            for (std::size_t i = 2; i < fds.size(); ++i) {
                if (!(fds[i].revents & (POLLIN | POLLHUP)))
                    continue;
                std::array<std::uint8_t, 4096> buffer;
                const ssize_t got = ::read(fds[i].fd, buffer.data(), buffer.size());
                if (got <= 0)
                    continue; // the client's end closed; kept until the server closes
                Client& client = fClients[i - 2];
                client.input.insert(client.input.end(), buffer.begin(), buffer.begin() + got);
                if (fMode != Mode::Silent)
                    Answer(client);
            }
        }
    }

    // Connection setup accepted: protocol 11.0, no vendor, no pixmap formats, one 1024 x 768
    // screen with root window 0x100 and no depths.
    static void SendSetup(int fd) {
        std::vector<std::uint8_t> reply(8 + 72, 0);
        reply[0] = 1;
        Put16(reply, 2, 11);
        Put16(reply, 6, 18);          // 72 bytes follow
        Put32(reply, 12, 0x00200000); // resource id base
        Put32(reply, 16, 0x001FFFFF); // resource id mask
        Put16(reply, 26, 0xFFFF);     // maximum request length
        reply[28] = 1;                // one screen
        reply[34] = 8;                // min keycode
        reply[35] = 255;              // max keycode
        const std::size_t screen = 40;
        Put32(reply, screen, 0x100); // root
        Put16(reply, screen + 20, 1024);
        Put16(reply, screen + 22, 768);
        reply[screen + 38] = 24; // root depth
        (void)!::write(fd, reply.data(), reply.size());
    }

    // The setup is answered once the client's request has arrived whole: xcb takes anything that
    // comes earlier for the start of some other message.
    void Answer(Client& client) {
        auto& in = client.input;
        if (!client.setupRead) {
            // Byte order, pad, major, minor, name length, data length, pad; then name and data,
            // each padded to 4 bytes.
            if (in.size() < 12)
                return;
            const std::size_t nameLength = Get16(in, 6);
            const std::size_t dataLength = Get16(in, 8);
            const std::size_t total = 12 + (nameLength + 3) / 4 * 4 + (dataLength + 3) / 4 * 4;
            if (in.size() < total)
                return;
            in.erase(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(total));
            client.setupRead = true;
            SendSetup(client.fd);
        }
        if (fMode != Mode::Answers)
            return;
        while (in.size() >= 4) {
            const std::size_t length = 4 * static_cast<std::size_t>(Get16(in, 2));
            if (length == 0 || in.size() < length)
                return;
            const std::uint8_t opcode = in[0];
            in.erase(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(length));
            ++client.sequence;
            if (opcode != 38) // QueryPointer
                continue;
            std::vector<std::uint8_t> reply(32, 0);
            reply[0] = 1; // a reply
            reply[1] = 1; // same screen
            Put16(reply, 2, client.sequence);
            Put32(reply, 8, 0x100);
            Put16(reply, 16, static_cast<std::uint16_t>(fX));
            Put16(reply, 18, static_cast<std::uint16_t>(fY));
            (void)!::write(client.fd, reply.data(), reply.size());
        }
    }

    // The client speaks least significant byte first on this machine, and so does the server.
    static void Put16(std::vector<std::uint8_t>& v, std::size_t at, std::uint16_t value) {
        v[at] = static_cast<std::uint8_t>(value);
        v[at + 1] = static_cast<std::uint8_t>(value >> 8);
    }
    static void Put32(std::vector<std::uint8_t>& v, std::size_t at, std::uint32_t value) {
        Put16(v, at, static_cast<std::uint16_t>(value));
        Put16(v, at + 2, static_cast<std::uint16_t>(value >> 16));
    }
    static std::uint16_t Get16(const std::vector<std::uint8_t>& v, std::size_t at) {
        return static_cast<std::uint16_t>(v[at] | v[at + 1] << 8);
    }

    const Mode fMode;
    const std::int16_t fX;
    const std::int16_t fY;
    int fListener = -1;
    int fWake[2] = {-1, -1};
    int fDisplay = -1;
    std::vector<Client> fClients;
    mutable std::mutex fLock;
    int fConnections = 0;
    std::thread fThread;
};

// Sets DISPLAY (or unsets it, for nullopt) for the object's lifetime.
class ScopedDisplay {
public:
    explicit ScopedDisplay(const std::optional<std::string>& display) {
        if (const char* old = std::getenv("DISPLAY"))
            fOld = old;
        Set(display);
    }
    ~ScopedDisplay() { Set(fOld); }
    ScopedDisplay(const ScopedDisplay&) = delete;
    ScopedDisplay& operator=(const ScopedDisplay&) = delete;

private:
    static void Set(const std::optional<std::string>& display) {
        if (display)
            ::setenv("DISPLAY", display->c_str(), 1);
        else
            ::unsetenv("DISPLAY");
    }
    std::optional<std::string> fOld;
};

} // namespace testsupport
