#include "support/udp_cut.h"

#include <linux/filter.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>

namespace testsupport {

namespace {

    // How many cuts are in place: the dropping is set up by the first, removed with the last.
    int g_cuts = 0;
    // Each cut's filters have a priority of their own, so that its end removes them alone.
    int g_nextPriority = 10;

    // A classic BPF classifier in tc's notation ("count,code jt jf k,..."), matching `share` of the UDP
    // datagrams from or to `port` at random (the kernel's per-packet random number). On loopback a frame
    // starts with a 14-byte link header.
    std::string lossProgram(int port, double share)
    {
        constexpr unsigned kLink = 14;
        const auto threshold = unsigned(std::clamp(share, 0.0, 1.0) * 4294967295.0);
        const unsigned program[][4] = {
            { BPF_LD | BPF_B | BPF_ABS, 0, 0, kLink + 9 }, // the IP protocol
            { BPF_JMP | BPF_JEQ | BPF_K, 0, 8, IPPROTO_UDP },
            { BPF_LDX | BPF_B | BPF_MSH, 0, 0, kLink }, // the IP header's length
            { BPF_LD | BPF_H | BPF_IND, 0, 0, kLink }, // the source port
            { BPF_JMP | BPF_JEQ | BPF_K, 2, 0, unsigned(port) },
            { BPF_LD | BPF_H | BPF_IND, 0, 0, kLink + 2 }, // the destination port
            { BPF_JMP | BPF_JEQ | BPF_K, 0, 3, unsigned(port) },
            { BPF_LD | BPF_W | BPF_ABS, 0, 0, unsigned(SKF_AD_OFF + SKF_AD_RANDOM) },
            { BPF_JMP | BPF_JGE | BPF_K, 1, 0, threshold },
            { BPF_RET | BPF_K, 0, 0, 0xFFFFFFFFu }, // the filter's own class
            { BPF_RET | BPF_K, 0, 0, 0 }, // no match
        };
        std::string text = std::to_string(std::size(program));
        for (const auto& instruction : program) {
            text += ",";
            for (int field = 0; field < 4; ++field)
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
    // On loopback each datagram leaves once, so matching its source or its destination port catches both
    // ways.
    std::vector<std::string> classifiers;
    for (int port : ports) {
        if (share < 1.0) {
            classifiers.push_back("bpf bytecode '" + lossProgram(port, share) + "'");
            continue;
        }
        for (const char* side : { "sport", "dport" })
            classifiers.push_back("u32 match ip protocol 17 0xff match ip " + std::string(side) + " "
                + std::to_string(port) + " 0xffff");
    }
    cut(classifiers);
}

UdpCut::UdpCut(const WholeNetwork& network)
{
    std::vector<std::string> classifiers { "u32 match ip protocol 17 0xff" };
    for (int port : network.tcpPorts) {
        for (const char* side : { "sport", "dport" })
            classifiers.push_back("u32 match ip protocol 6 0xff match ip " + std::string(side) + " "
                + std::to_string(port) + " 0xffff");
    }
    cut(classifiers);
}

void UdpCut::cut(const std::vector<std::string>& classifiers)
{
    // The root class passes everything; class 1:2 drops all it is given (a queue of no room). The filters
    // send the cut traffic there.
    if (g_cuts == 0) {
        std::system("tc qdisc del dev lo root 2>/dev/null");
        if (!run("tc qdisc add dev lo root handle 1: htb default 1 r2q 100000")
            || !run("tc class add dev lo parent 1: classid 1:1 htb rate 100gbit")
            || !run("tc class add dev lo parent 1: classid 1:2 htb rate 8bit ceil 8bit")
            || !run("tc qdisc add dev lo parent 1:2 handle 2: pfifo limit 0"))
            return;
    }
    ++g_cuts;
    m_counted = true;
    m_priority = g_nextPriority++;
    const std::string priority = std::to_string(m_priority);
    for (const std::string& classifier : classifiers) {
        if (!run("tc filter add dev lo parent 1: protocol ip prio " + priority + " " + classifier + " flowid 1:2"))
            return;
    }
    m_ok = true;
}

UdpCut::~UdpCut()
{
    if (!m_counted)
        return;
    std::system(
        ("tc filter del dev lo parent 1: prio " + std::to_string(m_priority) + " 2>/dev/null").c_str());
    if (--g_cuts == 0)
        std::system("tc qdisc del dev lo root 2>/dev/null");
}

} // namespace testsupport
