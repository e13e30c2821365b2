#include "tcpcut.h"

#include <linux/filter.h>
#include <netinet/in.h>

#include <cstdlib>
#include <iterator>

namespace {

// A classic BPF classifier in tc's notation ("count,code jt jf k,..."), run in direct-action mode: it drops
// (TC_ACT_SHOT, 2) the TCP segments from or to `port` and passes (TC_ACT_OK, 0) the rest. The classifier sees
// a loopback frame from its 14-byte link header on.
std::string dropProgram(int port)
{
    constexpr unsigned kLink = 14;
    const unsigned program[][4] = {
        { BPF_LD | BPF_B | BPF_ABS, 0, 0, kLink + 9 }, // the IP protocol
        { BPF_JMP | BPF_JEQ | BPF_K, 0, 5, IPPROTO_TCP },
        { BPF_LDX | BPF_B | BPF_MSH, 0, 0, kLink }, // the IP header's length
        { BPF_LD | BPF_H | BPF_IND, 0, 0, kLink }, // the source port
        { BPF_JMP | BPF_JEQ | BPF_K, 3, 0, unsigned(port) },
        { BPF_LD | BPF_H | BPF_IND, 0, 0, kLink + 2 }, // the destination port
        { BPF_JMP | BPF_JEQ | BPF_K, 1, 0, unsigned(port) }, { BPF_RET | BPF_K, 0, 0, 0 }, // passed
        { BPF_RET | BPF_K, 0, 0, 2 }, // dropped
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

bool TcpCut::run(const std::string& command)
{
    if (std::system((command + " 2>/dev/null").c_str()) == 0)
        return true;
    m_error = "failed: " + command;
    return false;
}

TcpCut::TcpCut(int port)
{
    // Dropped where they arrive, as a network between the peers drops them: the sender sees its segments
    // leave, waits for acknowledgements that do not come and retransmits, backing off, until the cut ends.
    // (Dropped on their way out, each would be a failure the sender is told of, and it gives the connection
    // up after a few seconds of them.)
    std::system("tc qdisc del dev lo clsact 2>/dev/null");
    m_ok = run("tc qdisc add dev lo clsact")
        && run(
            "tc filter add dev lo ingress protocol ip prio 10 bpf da bytecode '" + dropProgram(port) + "'");
}

TcpCut::~TcpCut() { std::system("tc qdisc del dev lo clsact 2>/dev/null"); }
