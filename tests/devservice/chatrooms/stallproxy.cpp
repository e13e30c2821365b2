/*
 * Relays each accepted local client to a new connection of its own to the server port, passing
 * bytes both ways on the owning thread's event loop. Every pair is kept in m_links, so restore()
 * can pass on whatever queued up while m_cut was set. While cut, relay() leaves data unread in the
 * sockets and closed() passes on no disconnect.
 */
#include "stallproxy.h"

#include <QHostAddress>

StallProxy::StallProxy(quint16 serverPort)
    : m_serverPort(serverPort)
{
    // With no port given, the system picks a free one, and port() reports it.
    m_listener.listen(QHostAddress::LocalHost);
    connect(&m_listener, &QTcpServer::newConnection, this, &StallProxy::accept);
}

void StallProxy::accept()
{
    while (QTcpSocket* client = m_listener.nextPendingConnection()) {
        client->setParent(this);
        auto* server = new QTcpSocket(this);
        // What the client sends before the server side is up waits in its socket.
        connect(server, &QTcpSocket::connected, this, [this, client, server] { relay(client, server); });
        connect(client, &QTcpSocket::readyRead, this, [this, client, server] { relay(client, server); });
        connect(server, &QTcpSocket::readyRead, this, [this, client, server] { relay(server, client); });
        connect(client, &QTcpSocket::disconnected, this, [this, server] { closed(server); });
        connect(server, &QTcpSocket::disconnected, this, [this, client] { closed(client); });
        server->connectToHost(QHostAddress::LocalHost, m_serverPort);
        m_links.push_back({ client, server });
    }
}

void StallProxy::relay(QTcpSocket* from, QTcpSocket* to)
{
    // Data not relayed stays in from's read buffer, so it is delivered later by the next
    // readyRead, by the server's connected signal or by restore(). Nothing is dropped while cut or
    // while the server side is still connecting.
    if (m_cut || to->state() != QAbstractSocket::ConnectedState)
        return;
    to->write(from->readAll());
}

void StallProxy::closed(QTcpSocket* other)
{
    if (!m_cut && other)
        other->disconnectFromHost();
}

void StallProxy::restore()
{
    m_cut = false;
    for (const Link& link : m_links) {
        // A QPointer turns null once its socket is deleted, so links with a deleted side are
        // skipped.
        if (link.client && link.server) {
            relay(link.client, link.server);
            relay(link.server, link.client);
        }
    }
}
