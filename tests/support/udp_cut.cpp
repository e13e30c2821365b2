#include "support/udp_cut.h"

#include <linux/filter.h>
#include <netinet/in.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <sstream>

namespace testsupport {

namespace {

    // How many cuts are in place: the dropping is set up by the first, removed with the last.
    int g_cuts = 0;
    // Each cut's filters have a priority of their own, so that its end removes them alone.
    int g_nextPriority = 10;

    // A classic BPF program for tc's direct action, in tc's notation ("count,code jt jf k,..."): drops `share`
    // of the IP packets of `protocol` from or to `port` (any port when 0), each at random (the kernel's
    // per-packet random number), and leaves every other packet to the next filter. On loopback a frame
    // starts with a 14-byte link header, at ingress too (the program sees the frame from it).
    std::string dropProgram(unsigned protocol, int port, double share)
    {
        constexpr unsigned kLink = 14;
        constexpr unsigned kShot = 2; // TC_ACT_SHOT
        constexpr unsigned kUnspec = 0xFFFFFFFFu; // TC_ACT_UNSPEC: not this filter's
        // Jump targets, resolved once the program is laid out.
        enum : unsigned { kNext = 0, kChosen = 1000, kDrop, kPass };
        std::vector<std::array<unsigned, 4>> program;
        const auto add = [&](unsigned code, unsigned jt, unsigned jf, unsigned k) {
            program.push_back({ code, jt, jf, k });
        };
        add(BPF_LD | BPF_B | BPF_ABS, 0, 0, kLink + 9); // the IP protocol
        add(BPF_JMP | BPF_JEQ | BPF_K, kNext, kPass, protocol);
        if (port > 0) {
            add(BPF_LDX | BPF_B | BPF_MSH, 0, 0, kLink); // the IP header's length
            add(BPF_LD | BPF_H | BPF_IND, 0, 0, kLink); // the source port
            add(BPF_JMP | BPF_JEQ | BPF_K, kChosen, kNext, unsigned(port));
            add(BPF_LD | BPF_H | BPF_IND, 0, 0, kLink + 2); // the destination port
            add(BPF_JMP | BPF_JEQ | BPF_K, kChosen, kPass, unsigned(port));
        }
        const size_t chosen = program.size();
        if (share < 1.0) {
            add(BPF_LD | BPF_W | BPF_ABS, 0, 0, unsigned(SKF_AD_OFF + SKF_AD_RANDOM));
            add(BPF_JMP | BPF_JGE | BPF_K, kPass, kDrop,
                unsigned(std::clamp(share, 0.0, 1.0) * 4294967295.0));
        }
        const size_t drop = program.size();
        add(BPF_RET | BPF_K, 0, 0, kShot);
        const size_t pass = program.size();
        add(BPF_RET | BPF_K, 0, 0, kUnspec);
        for (size_t i = 0; i < program.size(); ++i) {
            for (int field : { 1, 2 }) {
                unsigned& jump = program[i][size_t(field)];
                const size_t target = jump == kChosen ? chosen : jump == kDrop ? drop : jump == kPass ? pass : i + 1 + jump;
                jump = unsigned(target - i - 1);
            }
        }
        std::string text = std::to_string(program.size());
        for (const auto& instruction : program) {
            text += ",";
            for (size_t field = 0; field < 4; ++field)
                text += (field ? " " : "") + std::to_string(instruction[field]);
        }
        return text;
    }

} // namespace

std::vector<int> candidatePorts(const std::string& sdp)
{
    std::vector<int> ports;
    std::istringstream lines(sdp);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("a=candidate:", 0) != 0)
            continue;
        // foundation component transport priority address port "typ" type
        std::istringstream fields(line);
        std::string foundation, component, transport, priority, address, port, typ, type;
        fields >> foundation >> component >> transport >> priority >> address >> port >> typ >> type;
        if (address != "127.0.0.1" || typ != "typ" || type != "host")
            continue;
        const int number = std::atoi(port.c_str());
        if (number > 0 && number < 65536)
            ports.push_back(number);
    }
    return ports;
}

bool UdpCut::run(const std::string& command)
{
    if (std::system((command + " 2>/dev/null").c_str()) == 0)
        return true;
    m_error = "failed: " + command;
    return false;
}

UdpCut::UdpCut(std::vector<int> ports, double share)
{
    if (ports.empty()) {
        m_error = "no port to cut";
        return;
    }
    // On loopback each datagram passes once, so matching its source or its destination port catches both
    // ways.
    std::vector<std::string> programs;
    for (int port : ports)
        programs.push_back(dropProgram(IPPROTO_UDP, port, share));
    cut(programs);
}

UdpCut::UdpCut(const WholeNetwork& network)
{
    std::vector<std::string> programs { dropProgram(IPPROTO_UDP, 0, 1.0) };
    for (int port : network.tcpPorts)
        programs.push_back(dropProgram(IPPROTO_TCP, port, 1.0));
    cut(programs);
}

void UdpCut::cut(const std::vector<std::string>& programs)
{
    // The packets are dropped as they arrive (loopback's ingress), as a pulled cable loses them on the way:
    // their sender sees them go. Dropped as they leave (a queue on the way out), they would be refused to
    // their sender's stack, which takes that for its own congestion and gives a TCP connection up within
    // seconds, as no network pause does.
    if (g_cuts == 0) {
        std::system("tc qdisc del dev lo clsact 2>/dev/null");
        if (!run("tc qdisc add dev lo clsact"))
            return;
    }
    ++g_cuts;
    m_counted = true;
    m_priority = g_nextPriority++;
    const std::string priority = std::to_string(m_priority);
    for (const std::string& program : programs) {
        if (!run("tc filter add dev lo ingress protocol ip prio " + priority + " bpf da bytecode '" + program
                + "'"))
            return;
    }
    m_ok = true;
}

UdpCut::~UdpCut()
{
    if (!m_counted)
        return;
    std::system(
        ("tc filter del dev lo ingress prio " + std::to_string(m_priority) + " 2>/dev/null").c_str());
    if (--g_cuts == 0)
        std::system("tc qdisc del dev lo clsact 2>/dev/null");
}

} // namespace testsupport
