#pragma once

#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <vector>

// A TCP relay on 127.0.0.1 between clients and a server, that can be cut as a pulled cable would be: from
// the cut on, nothing passes either way and nothing is closed (a client that closes its side is not heard
// of); once restored, what waited passes on, as TCP delivers it once the network is back. Lives on the
// thread that makes it, which must run its event loop.
class StallProxy : public QObject {
public:
    explicit StallProxy(quint16 serverPort);

    quint16 port() const { return m_listener.serverPort(); }
    void cut() { m_cut = true; }
    void restore();

private:
    struct Link {
        QPointer<QTcpSocket> client;
        QPointer<QTcpSocket> server;
    };
    void accept();
    void relay(QTcpSocket* from, QTcpSocket* to);
    void closed(QTcpSocket* other);

    QTcpServer m_listener;
    quint16 m_serverPort;
    bool m_cut = false;
    std::vector<Link> m_links;
};
