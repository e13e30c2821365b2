/*
 * Speaks just enough HTTP/1.1 and WebSocket over blocking Qt sockets bound to a chosen local
 * address. connectFrom opens the socket (TLS for https or wss), writeAll and readUntil drive it
 * synchronously, and readHead, contentLength and readBody cut a reply out of one rolling buffer,
 * leaving any bytes that follow for the next read. LoopbackCaller keeps one socket across its
 * posts. LoopbackMember upgrades a socket of its own, then parses the server's frames out of
 * m_buffer in readFrames and writes masked client frames in sendFrame.
 */
#include "support/loopback_caller.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QRandomGenerator>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>
#include <QUrlQuery>

#include <algorithm>
#include <utility>

namespace testsupport {

namespace {

    // A socket from `from` to the base's host and port, over TLS when it is https; nullptr when it did not
    // connect within the deadline.
    std::unique_ptr<QTcpSocket> connectFrom(
        const QString& from, const QUrl& base, const QList<QSslCertificate>& authorities, int deadlineMs)
    {
        const bool tls = base.scheme() == QLatin1String("https") || base.scheme() == QLatin1String("wss");
        std::unique_ptr<QTcpSocket> socket;
        if (tls) {
            auto ssl = std::make_unique<QSslSocket>();
            QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
            // Replaces the default authorities, so only the given certificates are trusted for
            // this socket.
            configuration.setCaCertificates(authorities);
            ssl->setSslConfiguration(configuration);
            socket = std::move(ssl);
        } else {
            socket = std::make_unique<QTcpSocket>();
        }
        // Port 0 takes any free port; binding first is what makes the connection come from `from`
        // rather than whatever address the system would pick.
        if (!socket->bind(QHostAddress(from), 0))
            return nullptr;
        // A URL without a port falls back to the scheme's usual one, 443 or 80.
        const quint16 port = quint16(base.port(tls ? 443 : 80));
        if (tls)
            static_cast<QSslSocket*>(socket.get())->connectToHostEncrypted(base.host(), port);
        else
            socket->connectToHost(base.host(), port);
        // For TLS, waitForEncrypted covers the TCP connect and the handshake alike, both within
        // `deadlineMs`.
        const bool up = tls ? static_cast<QSslSocket*>(socket.get())->waitForEncrypted(deadlineMs)
                            : socket->waitForConnected(deadlineMs);
        if (!up)
            return nullptr;
        // Turns off Nagle's delay so small requests and frames go out at once.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        return socket;
    }

    bool writeAll(QTcpSocket& socket, const QByteArray& data)
    {
        socket.write(data);
        // Each wait is bounded at 30 seconds on its own, apart from any deadline the caller holds.
        while (socket.bytesToWrite() > 0) {
            if (!socket.waitForBytesWritten(30000))
                return false;
        }
        return true;
    }

    // Waits until `ready` holds for what has come in `buffer`; false when the deadline passed or the
    // connection closed first.
    template <typename Ready>
    bool readUntil(QTcpSocket& socket, QByteArray& buffer, const QDeadlineTimer& deadline, Ready&& ready)
    {
        for (;;) {
            // Data already buffered is checked before any wait, so a reply that came with an
            // earlier read completes without blocking.
            buffer += socket.readAll();
            if (ready())
                return true;
            // A closed connection only ends the wait once nothing is left unread, so a reply
            // followed by a close is still taken whole.
            if (deadline.hasExpired()
                || (socket.state() != QAbstractSocket::ConnectedState && socket.bytesAvailable() == 0))
                return false;
            // At least 1 ms, since remainingTime can be 0 (or -1 for a timer that never expires)
            // and waitForReadyRead would not wait as meant.
            socket.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
        }
    }

    // Reads an HTTP reply's head (through its empty line) into `head`, leaving what follows in `buffer`.
    bool readHead(QTcpSocket& socket, QByteArray& buffer, QByteArray& head, const QDeadlineTimer& deadline)
    {
        if (!readUntil(socket, buffer, deadline, [&] { return buffer.contains("\r\n\r\n"); }))
            return false;
        // The 4 counts the blank line's CR LF CR LF, so `head` ends with it and `buffer` starts at
        // the body.
        const int end = buffer.indexOf("\r\n\r\n") + 4;
        head = buffer.left(end);
        buffer.remove(0, end);
        return true;
    }

    int statusOf(const QByteArray& head)
    {
        // For "HTTP/1.1 101 Switching Protocols" the second word is "101"; a line with fewer
        // words, or a word that is not a number, gives 0.
        const QList<QByteArray> words = head.left(head.indexOf("\r\n")).split(' ');
        return words.size() >= 2 ? words[1].toInt() : 0;
    }

    qint64 contentLength(const QByteArray& head)
    {
        for (const QByteArray& line : head.split('\n')) {
            const QByteArray trimmed = line.trimmed();
            // Header names are matched case-insensitively; 15 is the length of "content-length:",
            // so what follows it is the value.
            if (trimmed.toLower().startsWith("content-length:"))
                return trimmed.mid(15).trimmed().toLongLong();
        }
        // With no such header the length is 0 and readBody returns an empty body at once.
        return 0;
    }

    // Reads `length` bytes of body into `body`.
    bool readBody(QTcpSocket& socket, QByteArray& buffer, qint64 length, QByteArray& body,
        const QDeadlineTimer& deadline)
    {
        if (!readUntil(socket, buffer, deadline, [&] { return buffer.size() >= length; }))
            return false;
        // Any bytes beyond `length` stay in `buffer` for the next reply or frame.
        body = buffer.left(int(length));
        buffer.remove(0, int(length));
        return true;
    }

} // namespace

LoopbackCaller::LoopbackCaller(QString from, QUrl base, QList<QSslCertificate> authorities)
    : m_from(std::move(from))
    , m_base(std::move(base))
    , m_authorities(std::move(authorities))
{
}

LoopbackCaller::~LoopbackCaller() = default;

bool LoopbackCaller::connected(int deadlineMs)
{
    // Reuses the kept connection while it is up; once the server has closed it, a new one is made.
    if (m_socket && m_socket->state() == QAbstractSocket::ConnectedState)
        return true;
    m_socket = connectFrom(m_from, m_base, m_authorities, deadlineMs);
    return m_socket != nullptr;
}

std::optional<QByteArray> LoopbackCaller::post(const QString& path, const QByteArray& body, int deadlineMs)
{
    // Started before connecting, so the time the connect takes comes out of the time left to read
    // the reply.
    const QDeadlineTimer deadline(deadlineMs);
    if (!connected(deadlineMs))
        return std::nullopt;
    const QByteArray request = "POST " + path.toUtf8() + " HTTP/1.1\r\nHost: " + m_base.host().toUtf8() + ':'
        + QByteArray::number(m_base.port()) + "\r\nContent-Type: application/json\r\nContent-Length: "
        + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    QByteArray buffer;
    QByteArray head, reply;
    // Any failure drops the socket, so the next post starts on a fresh connection rather than one
    // left mid-reply.
    if (!writeAll(*m_socket, request) || !readHead(*m_socket, buffer, head, deadline)
        || !readBody(*m_socket, buffer, contentLength(head), reply, deadline)) {
        m_socket.reset();
        return std::nullopt;
    }
    // The server will close after this reply, so the socket is dropped now instead of being
    // reused.
    if (head.toLower().contains("connection: close"))
        m_socket.reset();
    return reply;
}

LoopbackMember::LoopbackMember(QString from, QUrl base, QList<QSslCertificate> authorities)
    : m_from(std::move(from))
    , m_base(std::move(base))
    , m_authorities(std::move(authorities))
{
}

LoopbackMember::~LoopbackMember()
{
    // abort drops the connection at once, without a close handshake.
    if (m_socket)
        m_socket->abort();
}

LoopbackMember::State LoopbackMember::open(
    const std::string& roomId, const std::string& token, const QString& name, int deadlineMs)
{
    const QDeadlineTimer deadline(deadlineMs);
    // Each open starts from nothing: a refusal, status or buffered bytes of an earlier attempt do
    // not carry over.
    m_state = State::Closed;
    m_status = 0;
    m_refusal.clear();
    m_buffer.clear();
    m_socket = connectFrom(m_from, m_base, m_authorities, deadlineMs);
    if (!m_socket)
        return m_state;
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("room"), QString::fromStdString(roomId));
    query.addQueryItem(QStringLiteral("token"), QString::fromStdString(token));
    query.addQueryItem(QStringLiteral("name"), name);
    query.addQueryItem(QStringLiteral("device"), QStringLiteral("PC"));
    // The handshake key is 16 random bytes sent in base64.
    QByteArray key(16, '\0');
    for (char& byte : key)
        byte = char(QRandomGenerator::global()->bounded(256));
    const QByteArray request = "GET /chat?" + query.toString(QUrl::FullyEncoded).toUtf8()
        + " HTTP/1.1\r\nHost: " + m_base.host().toUtf8() + ':' + QByteArray::number(m_base.port())
        + "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + key.toBase64()
        + "\r\nSec-WebSocket-Version: 13\r\n\r\n";
    QByteArray head;
    if (!writeAll(*m_socket, request) || !readHead(*m_socket, m_buffer, head, deadline)) {
        m_socket.reset();
        return m_state;
    }
    m_status = statusOf(head);
    if (m_status == 101) {
        m_state = State::Open;
        // Frames the server sent right behind its 101 head are already in m_buffer and are parsed
        // here.
        readFrames();
        return m_state;
    }
    // The refusal body is read as far as it comes; the member is Refused either way, with
    // m_refusal possibly short or empty.
    readBody(*m_socket, m_buffer, contentLength(head), m_refusal, deadline);
    m_socket.reset();
    m_state = State::Refused;
    return m_state;
}

bool LoopbackMember::read(int waitMs)
{
    if (m_state != State::Open)
        return false;
    // Waits only when nothing is waiting to be read, and never when `waitMs` is 0.
    if (m_socket->bytesAvailable() == 0 && waitMs > 0)
        m_socket->waitForReadyRead(waitMs);
    m_buffer += m_socket->readAll();
    readFrames();
    // A connection the server dropped without a close frame also ends as Closed.
    if (m_state == State::Open && m_socket->state() != QAbstractSocket::ConnectedState)
        m_state = State::Closed;
    return m_state == State::Open;
}

void LoopbackMember::readFrames()
{
    for (;;) {
        // An incomplete frame is left in m_buffer and parsed once the rest arrives.
        if (m_buffer.size() < 2)
            return;
        const auto byte = [this](int i) { return quint8(m_buffer[i]); };
        const int opcode = byte(0) & 0x0f;
        const bool fin = byte(0) & 0x80;
        // The mask bit is left out; frames from the server are read as unmasked. For bytes 0x81
        // 0x05 the frame is final text with 5 bytes of payload starting at offset 2.
        qint64 length = byte(1) & 0x7f;
        int at = 2;
        if (length == 126) {
            if (m_buffer.size() < 4)
                return;
            // 126 means the real length follows as a 16-bit big-endian number; 127 means a 64-bit
            // one.
            length = (qint64(byte(2)) << 8) | byte(3);
            at = 4;
        } else if (length == 127) {
            if (m_buffer.size() < 10)
                return;
            length = 0;
            for (int i = 2; i < 10; ++i)
                length = (length << 8) | byte(i);
            at = 10;
        }
        if (m_buffer.size() < at + length)
            return;
        const QByteArray payload = m_buffer.mid(at, int(length));
        m_buffer.remove(0, at + int(length));
        // A close frame gets no close frame back: the connection is aborted, and whatever follows
        // it in m_buffer is not parsed.
        if (opcode == 0x8) {
            m_socket->abort();
            m_state = State::Closed;
            return;
        }
        if (opcode == 0x9) {
            // A ping is answered at once with a pong carrying the same payload.
            sendFrame(0xA, payload);
            continue;
        }
        // Text frames and continuations are joined in m_message until the final fragment; binary
        // frames and pongs are dropped.
        if (opcode == 0x1 || opcode == 0x0) {
            m_message += payload;
            if (fin)
                m_texts.push_back(std::exchange(m_message, QByteArray()));
        }
    }
}

void LoopbackMember::sendFrame(int opcode, const QByteArray& payload)
{
    if (!m_socket)
        return;
    QByteArray frame;
    // Every frame is sent whole, with FIN set.
    frame.append(char(0x80 | opcode));
    // The length takes 7 bits, 16 or 64: a 200-byte payload gives 0xFE, 0x00, 0xC8, the 0x80 bit
    // marking the payload masked as a client's frames are.
    if (payload.size() < 126) {
        frame.append(char(0x80 | payload.size()));
    } else if (payload.size() < 65536) {
        frame.append(char(0x80 | 126));
        frame.append(char(payload.size() >> 8));
        frame.append(char(payload.size() & 0xff));
    } else {
        frame.append(char(0x80 | 127));
        for (int shift = 56; shift >= 0; shift -= 8)
            frame.append(char((qint64(payload.size()) >> shift) & 0xff));
    }
    const quint32 mask = QRandomGenerator::global()->generate();
    const char maskBytes[4] = { char(mask >> 24), char(mask >> 16), char(mask >> 8), char(mask) };
    frame.append(maskBytes, 4);
    // Each payload byte is XORed with the mask byte at its position modulo 4.
    for (int i = 0; i < payload.size(); ++i)
        frame.append(char(payload[i] ^ maskBytes[i % 4]));
    writeAll(*m_socket, frame);
}

void LoopbackMember::sendText(const QByteArray& frame) { sendFrame(0x1, frame); }

void LoopbackMember::close(int deadlineMs)
{
    if (m_state != State::Open)
        return;
    // The two-byte payload is the status code a close frame may begin with.
    sendFrame(0x8, QByteArray("\x03\xe8", 2));
    const QDeadlineTimer deadline(deadlineMs);
    // Reads until the server's own close frame or a dropped connection sets the state to Closed,
    // or the deadline passes.
    while (m_state == State::Open && !deadline.hasExpired())
        read(int(std::max<qint64>(1, deadline.remainingTime())));
    if (m_socket)
        m_socket->abort();
    m_state = State::Closed;
}

int LoopbackMember::count(const char* event) const
{
    // The match is literal, so it needs the JSON written without spaces around the colon; a text
    // counts once however often the mark appears in it.
    const QByteArray mark = QByteArray("\"event\":\"") + event + '"';
    int found = 0;
    for (const QByteArray& text : m_texts)
        found += text.contains(mark) ? 1 : 0;
    return found;
}

} // namespace testsupport
