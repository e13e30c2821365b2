#pragma once

// Cuts the network under chosen UDP ports of the loopback interface, or the whole network between programs
// and their service, as a pulled cable or a firewall that starts dropping would: from the cut on, every
// packet it matches is lost, both ways, while the rest of the loopback traffic goes on. Or makes the ports
// lossy: a share of their datagrams is lost, each at random. For tests inside the
// loopback-only network namespace (run_in_loopback_netns.sh), where the test may change the namespace's
// traffic control ("tc").
//
// Each cut lasts until the object goes; the first cut sets up the dropping, the last one's end removes it.
// Cuts are made and ended on one thread.

#include <string>
#include <vector>

namespace testsupport {

// The ports of the host candidates a session description lists for 127.0.0.1.
std::vector<int> candidatePorts(const std::string& sdp);

// Everything between programs and a service of theirs on loopback: every UDP datagram (all media, whatever
// its ports) and the TCP segments from or to the service's ports (its HTTP requests and WebSockets).
struct WholeNetwork {
    std::vector<int> tcpPorts;
};

class UdpCut {
public:
    // `share`: of the datagrams from or to the ports, what is lost (1: all of them).
    explicit UdpCut(std::vector<int> ports, double share = 1.0);
    // The TCP connections stall as a pulled cable stalls them: what is sent in the cut is sent again after
    // it.
    explicit UdpCut(const WholeNetwork& network);
    ~UdpCut();
    UdpCut(const UdpCut&) = delete;
    UdpCut& operator=(const UdpCut&) = delete;

    // Whether every port is cut; with why not in `error`.
    bool ok() const { return m_ok; }
    const std::string& error() const { return m_error; }

private:
    // One filter per program (dropProgram's), each dropping what it chooses.
    void cut(const std::vector<std::string>& programs);
    bool run(const std::string& command);

    int m_priority = 0; // of its filters
    bool m_counted = false; // among the cuts in place
    bool m_ok = false;
    std::string m_error;
};

} // namespace testsupport
