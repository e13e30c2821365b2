#pragma once

// A caller of the local service from a loopback address of the test's choosing (any 127.x.y.z is this
// machine), so that a test can play callers at several addresses: its calls over one kept HTTP/1.1
// connection, and chat room members over WebSocket connections of their own. Blocking, with deadlines; each
// object is used on one thread (any, with or without an event loop). Over TLS when the base URL is https,
// trusting `authorities`.

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class QTcpSocket;

namespace testsupport {

class LoopbackCaller {
public:
    LoopbackCaller(QString from, QUrl base, QList<QSslCertificate> authorities = {});
    ~LoopbackCaller();

    // POSTs `body` as JSON to `path`: the reply's body, or nothing when no whole reply came within
    // `deadlineMs` (the connection is then made afresh for the next call).
    std::optional<QByteArray> post(const QString& path, const QByteArray& body, int deadlineMs = 60000);

    const QString& from() const { return m_from; }

private:
    bool connected(int deadlineMs);

    QString m_from;
    QUrl m_base;
    QList<QSslCertificate> m_authorities;
    std::unique_ptr<QTcpSocket> m_socket;
};

// One chat room member's connection: the opening handshake, the room's text frames, close.
class LoopbackMember {
public:
    enum class State { Closed, Open, Refused };

    LoopbackMember(QString from, QUrl base, QList<QSslCertificate> authorities = {});
    ~LoopbackMember();

    // Opens the room's connection for `token` under `name`: Open when the room took it, Refused (with the
    // status and reason) when it answered otherwise, Closed when nothing came within `deadlineMs`.
    State open(
        const std::string& roomId, const std::string& token, const QString& name, int deadlineMs = 60000);
    // Reads what has come, waiting up to `waitMs` for something; false once the connection is closed.
    bool read(int waitMs = 0);
    void sendText(const QByteArray& frame);
    // Sends the close frame and waits up to `deadlineMs` for the room to close the connection.
    void close(int deadlineMs = 10000);

    State state() const { return m_state; }
    int status() const { return m_status; }
    const QByteArray& refusal() const { return m_refusal; }
    // The text frames received, in order.
    const std::vector<QByteArray>& texts() const { return m_texts; }
    // How many of them are the room's event `event` ("joined", "left", ...).
    int count(const char* event) const;

private:
    void sendFrame(int opcode, const QByteArray& payload);
    void readFrames();

    QString m_from;
    QUrl m_base;
    QList<QSslCertificate> m_authorities;
    std::unique_ptr<QTcpSocket> m_socket;
    State m_state = State::Closed;
    int m_status = 0;
    QByteArray m_refusal;
    QByteArray m_buffer;
    QByteArray m_message; // a fragmented message so far
    std::vector<QByteArray> m_texts;
};

} // namespace testsupport
