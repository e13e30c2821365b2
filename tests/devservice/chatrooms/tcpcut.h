#pragma once

#include <string>

// Cuts the loopback network under one TCP port, as a pulled cable or a firewall that starts dropping would:
// from the cut on, every segment from or to that port is lost, both ways, and nothing is closed; once the cut
// ends, TCP finds its peer again (after its retransmissions' back-off) and delivers what waited. The rest of
// the loopback traffic goes on. For tests inside the loopback-only network namespace
// (run_in_loopback_netns.sh), where the test may change the namespace's traffic control ("tc"). One cut at a
// time, on one thread.
class TcpCut {
public:
    explicit TcpCut(int port);
    ~TcpCut();
    TcpCut(const TcpCut&) = delete;
    TcpCut& operator=(const TcpCut&) = delete;

    // Whether the port is cut; with why not in `error`.
    bool ok() const { return m_ok; }
    const std::string& error() const { return m_error; }

private:
    bool run(const std::string& command);

    bool m_ok = false;
    std::string m_error;
};
