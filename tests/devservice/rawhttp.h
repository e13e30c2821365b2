// Plain HTTP over sockets of the test's own: requests written as they stand, many at a time on one kept-alive
// connection, and replies read whole.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QTcpSocket>

#include <string>
#include <vector>

namespace rawhttp {

// Reads whole replies (head and Content-Length body) from the socket until `count` have arrived, or none
// came for `quietMs`.
inline std::vector<QByteArray> readReplies(QTcpSocket& socket, int count, int quietMs = 10000)
{
    std::vector<QByteArray> replies;
    QByteArray buffer;
    while (int(replies.size()) < count) {
        const int end = buffer.indexOf("\r\n\r\n");
        if (end >= 0) {
            const QByteArray head = buffer.left(end);
            const int at = head.toLower().indexOf("content-length: ");
            const int length = head.mid(at + 16, head.indexOf("\r\n", at) - at - 16).toInt();
            if (buffer.size() >= end + 4 + length) {
                replies.push_back(buffer.left(end + 4 + length));
                buffer.remove(0, end + 4 + length);
                continue;
            }
        }
        if (!socket.waitForReadyRead(quietMs))
            break;
        buffer += socket.readAll();
    }
    return replies;
}

// A caller at a loopback address of its own (127.0.0.2 and on), posting plain bodies as a script would: all
// at once on one kept-alive connection. Blocks the calling thread.
class LoopbackPoster {
public:
    LoopbackPoster(const QString& from, quint16 port)
    {
        m_socket.bind(QHostAddress(from));
        m_socket.connectToHost(QHostAddress::LocalHost, port);
        m_socket.waitForConnected(30000);
    }

    // The reply bodies to `bodies` posted to `path`, in order; fewer when the connection failed.
    std::vector<QByteArray> post(const std::string& path, const std::vector<std::string>& bodies)
    {
        std::string requests;
        for (const std::string& body : bodies)
            requests += "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        m_socket.write(requests.data(), qint64(requests.size()));
        std::vector<QByteArray> replies = readReplies(m_socket, int(bodies.size()), 60000);
        for (QByteArray& reply : replies)
            reply.remove(0, reply.indexOf("\r\n\r\n") + 4);
        return replies;
    }

private:
    QTcpSocket m_socket;
};

} // namespace rawhttp
