// A stand-in LED controller for the tests, run as a process of its own: it
// announces itself to the discovery port as the controllers do and
// records every pixel datagram it receives with the kernel's receive time.
//
// Options (all "--name value"): discovery-port (required), discovery-host,
// bind (the address it sends from and receives on; default 127.0.0.1), ip
// (the address it announces; default: bind), mac, strips, pixels,
// per-packet, update-period, power, delta, group, controller, sw-rev,
// hw-rev, data-port (0: any free port, announced as bound), announce-ms
// (period of announcements; 0: only on command).
//
// Standard output, one line each: "ready <data port>", "announced <count>",
// "packet <seconds>.<nanoseconds> <hex bytes>".
// Standard input, one command a line: "announce", "set <option> <value>",
// "raw <hex>" (sent as it stands to the discovery port), "quit". The end
// of standard input ends the program.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::map<std::string, std::string> options = {
    {"discovery-host", "127.0.0.1"}, {"bind", "127.0.0.1"}, {"mac", "00-04-a3-1b-2c-ff"}, {"strips", "8"},
    {"pixels", "16"}, {"per-packet", "2"}, {"update-period", "0"}, {"power", "0"}, {"delta", "0"},
    {"group", "1"}, {"controller", "1"}, {"sw-rev", "121"}, {"hw-rev", "1"}, {"data-port", "0"},
    {"announce-ms", "0"}};

long number(const std::string &name)
{
    return std::strtol(options[name].c_str(), nullptr, 0);
}

void put16(std::vector<uint8_t> &out, long v)
{
    out.push_back(uint8_t(v & 0xFF));
    out.push_back(uint8_t((v >> 8) & 0xFF));
}

void put32(std::vector<uint8_t> &out, long v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t((v >> (8 * i)) & 0xFF));
}

std::vector<uint8_t> announcement(int dataPort)
{
    std::vector<uint8_t> d;
    unsigned mac[6] = {0, 0, 0, 0, 0, 0};
    std::sscanf(options["mac"].c_str(), "%x-%x-%x-%x-%x-%x", &mac[0], &mac[1], &mac[2], &mac[3], &mac[4], &mac[5]);
    for (unsigned b : mac)
        d.push_back(uint8_t(b));
    in_addr ip{};
    inet_pton(AF_INET, options.count("ip") ? options["ip"].c_str() : options["bind"].c_str(), &ip);
    const uint32_t host = ntohl(ip.s_addr);
    for (int shift = 24; shift >= 0; shift -= 8)
        d.push_back(uint8_t((host >> shift) & 0xFF));
    d.push_back(2); // the controllers' device type
    d.push_back(1); // protocol version
    put16(d, 2);    // vendor
    put16(d, 1);    // product
    put16(d, number("hw-rev"));
    put16(d, number("sw-rev"));
    put32(d, 100000000);
    d.push_back(uint8_t(number("strips")));
    d.push_back(uint8_t(number("per-packet")));
    put16(d, number("pixels"));
    put32(d, number("update-period"));
    put32(d, number("power"));
    put32(d, number("delta"));
    put32(d, number("controller"));
    put32(d, number("group"));
    put16(d, 0); // Art-Net universe
    put16(d, 0); // Art-Net channel
    put16(d, dataPort);
    for (int i = 0; i < 8; ++i)
        d.push_back(0);
    return d;
}

std::vector<uint8_t> fromHex(const std::string &hex)
{
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(uint8_t(std::strtol(hex.substr(i, 2).c_str(), nullptr, 16)));
    return out;
}

void sendTo(int fd, const std::vector<uint8_t> &bytes)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(uint16_t(number("discovery-port")));
    inet_pton(AF_INET, options["discovery-host"].c_str(), &to.sin_addr);
    sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof(to));
}

void record(int fd)
{
    std::vector<uint8_t> buffer(65536);
    iovec io{buffer.data(), buffer.size()};
    char control[256];
    msghdr message{};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof(control);
    const ssize_t n = recvmsg(fd, &message, MSG_DONTWAIT);
    if (n < 0)
        return;
    timespec at{};
    for (cmsghdr *c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS)
            std::memcpy(&at, CMSG_DATA(c), sizeof(at));
    }
    std::string hex;
    hex.reserve(size_t(n) * 2);
    static const char digits[] = "0123456789abcdef";
    for (ssize_t i = 0; i < n; ++i) {
        hex.push_back(digits[buffer[size_t(i)] >> 4]);
        hex.push_back(digits[buffer[size_t(i)] & 0xF]);
    }
    std::printf("packet %lld.%09ld %s\n", static_cast<long long>(at.tv_sec), at.tv_nsec, hex.c_str());
    std::fflush(stdout);
}

long long nowMs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000LL + t.tv_nsec / 1000000;
}

} // namespace

int main(int argc, char **argv)
{
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strncmp(argv[i], "--", 2) != 0) {
            std::fprintf(stderr, "unexpected argument %s\n", argv[i]);
            return 2;
        }
        options[argv[i] + 2] = argv[i + 1];
    }
    if (!options.count("discovery-port")) {
        std::fprintf(stderr, "--discovery-port is required\n");
        return 2;
    }
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof(on));
    const int size = 4 << 20;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, options["bind"].c_str(), &local.sin_addr);
    // The announcement carries the port as a signed 16-bit number: a free
    // port is looked for below 32768.
    std::srand(unsigned(getpid()));
    bool bound = false;
    for (int attempt = 0; attempt < 1000 && !bound; ++attempt) {
        const long wanted = number("data-port");
        local.sin_port = htons(uint16_t(wanted != 0 ? wanted : 10000 + std::rand() % 22000));
        bound = bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof(local)) == 0;
        if (wanted != 0)
            break;
    }
    if (!bound) {
        std::fprintf(stderr, "bind: %s\n", std::strerror(errno));
        return 1;
    }
    socklen_t length = sizeof(local);
    getsockname(fd, reinterpret_cast<sockaddr *>(&local), &length);
    const int dataPort = number("data-port") == 0 ? ntohs(local.sin_port) : int(number("data-port"));
    std::printf("ready %d\n", ntohs(local.sin_port));
    std::fflush(stdout);

    long announced = 0;
    long long next = nowMs();
    std::string pending;
    for (;;) {
        const long period = number("announce-ms");
        if (period > 0 && nowMs() >= next) {
            sendTo(fd, announcement(dataPort));
            std::printf("announced %ld\n", ++announced);
            std::fflush(stdout);
            next = nowMs() + period;
        }
        pollfd fds[2] = {{0, POLLIN, 0}, {fd, POLLIN, 0}};
        const int wait = period > 0 ? int(std::max(0LL, next - nowMs())) : -1;
        if (poll(fds, 2, wait) < 0 && errno != EINTR)
            return 1;
        if (fds[1].revents & POLLIN)
            record(fd);
        if (fds[0].revents & (POLLIN | POLLHUP)) {
            char chunk[4096];
            const ssize_t n = read(0, chunk, sizeof(chunk));
            if (n <= 0)
                return 0;
            pending.append(chunk, size_t(n));
            size_t end;
            while ((end = pending.find('\n')) != std::string::npos) {
                std::istringstream line(pending.substr(0, end));
                pending.erase(0, end + 1);
                std::string command, a, b;
                line >> command >> a >> b;
                if (command == "quit")
                    return 0;
                if (command == "set")
                    options[a] = b;
                if (command == "raw")
                    sendTo(fd, fromHex(a));
                if (command == "announce") {
                    sendTo(fd, announcement(dataPort));
                    std::printf("announced %ld\n", ++announced);
                    std::fflush(stdout);
                }
            }
        }
    }
}
