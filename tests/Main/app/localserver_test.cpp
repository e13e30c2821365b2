/*
 * Exercises LocalServer and LocalSocket over loopback TCP, where each message is a 4-byte
 * little-endian length followed by that many bytes of UTF-8 text. Every test connects plain
 * QTcpSocket clients, writes raw bytes and then turns the event loop, because client and server
 * share one thread, until the server's message signal fires or a socket changes state. The suite
 * makes one QCoreApplication, shared by all tests. The tests cover frames split or joined across
 * writes, oversize lengths, the loopback-only bind, buffer growth, the last-peer signal, replacing
 * a listener, deleting the server from inside its own signal, and broadcast.
 */
#include "app/localserver.h"
#include "app/localsocket.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtEndian>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// Builds the wire form of a frame: "hello" becomes 05 00 00 00 followed by the five letters, 9
// bytes in all, and empty text becomes four zero bytes alone.
QByteArray frame(const QByteArray& text)
{
    char length[4];
    qToLittleEndian<quint32>(quint32(text.size()), length);
    return QByteArray(length, 4) + text;
}

// Client and server live on this thread, so waiting means running the event loop.
bool eventually(const std::function<bool()>& done, int deadlineMs = 5000)
{
    QElapsedTimer timer;
    timer.start();
    // Each turn handles events for at most 20 ms, so the deadline is overshot by one turn at most.
    while (!done() && timer.elapsed() < deadlineMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // The condition is checked again, so a condition met during the last turn still counts as
    // success.
    return done();
}

bool closed(QTcpSocket& socket)
{
    // The client's state becomes Unconnected only after the event loop has handled the server's
    // close.
    return eventually([&] { return socket.state() == QAbstractSocket::UnconnectedState; });
}

class LocalServerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The application is made once for the whole suite and is static so it outlives every
        // test; argc is static too, because QCoreApplication keeps a reference to it.
        if (!QCoreApplication::instance()) {
            static int argc = 1;
            static char name[] = "test_main_app";
            static char* argv[] = { name, nullptr };
            static QCoreApplication app(argc, argv);
        }
    }

    // A client connected to the server, with the server's side already accepted.
    std::unique_ptr<QTcpSocket> connectClient(LocalServer& server)
    {
        auto client = std::make_unique<QTcpSocket>();
        client->connectToHost(QHostAddress::LocalHost, server.serverPort());
        EXPECT_TRUE(client->waitForConnected(5000));
        // waitForConnected covers only the client side, so this turn lets the server accept the
        // connection before the test writes anything.
        QCoreApplication::processEvents();
        return client;
    }

    static void send(QTcpSocket& client, const QByteArray& bytes)
    {
        client.write(bytes);
        // flush and waitForBytesWritten push the bytes out before send returns, so each write in a
        // case leaves the client before the next one starts.
        client.flush();
        client.waitForBytesWritten(5000);
    }
};

TEST_F(LocalServerTest, FramesAreSplitAndJoinedAsSent)
{
    struct Case {
        const char* what;
        QList<QByteArray> writes;
        QStringList expected;
    };
    const QByteArray hello = frame("hello");
    // The four CJK characters take 12 UTF-8 bytes, so the frame is 16 bytes. The three pieces are
    // bytes 0–1, 2–7 and 8–15, which cut once inside the header and once inside a character.
    const QByteArray chinese = frame(QString::fromUtf8("开始直播").toUtf8());
    const QList<Case> cases = {
        { "two frames in one write", { hello + frame("world") }, { "hello", "world" } },
        { "a frame split three ways", { chinese.left(2), chinese.mid(2, 6), chinese.mid(8) },
            { QString::fromUtf8("开始直播") } },
        { "an empty frame", { frame("") }, { "" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh server, so unread bytes from one case cannot join the next.
        LocalServer server;
        ASSERT_TRUE(server.listen(0));
        QSignalSpy messages(&server, &LocalServer::message);
        auto client = connectClient(server);
        for (const QByteArray& bytes : c.writes) {
            send(*client, bytes);
            QCoreApplication::processEvents();
        }
        // The wait's result is not asserted; the comparison below reports whatever did arrive.
        eventually([&] { return messages.count() >= c.expected.size(); });
        QStringList got;
        for (const QList<QVariant>& args : messages)
            got << args.at(0).toString();
        EXPECT_EQ(got, c.expected);
    }
}

TEST_F(LocalServerTest, OversizeLengthClosesThatConnectionOnly)
{
    // The lengths are one past the limit and the largest quint32. Only three body bytes follow, so
    // a server that waited for the body would never close the connection.
    for (quint32 length : { quint32(LocalSocket::kMaxFrameLength + 1), 0xFFFFFFFFu }) {
        SCOPED_TRACE(length);
        LocalServer server;
        ASSERT_TRUE(server.listen(0));
        QSignalSpy messages(&server, &LocalServer::message);
        // The healthy peer connects first; its frame must still be delivered after the bad peer is
        // cut off.
        auto other = connectClient(server);
        auto bad = connectClient(server);
        char header[4];
        qToLittleEndian<quint32>(length, header);
        send(*bad, QByteArray(header, 4) + "xyz");
        EXPECT_TRUE(closed(*bad));
        send(*other, frame("still here"));
        ASSERT_TRUE(eventually([&] { return !messages.isEmpty(); }));
        // Exactly one message means nothing from the bad connection was emitted.
        ASSERT_EQ(messages.count(), 1);
        EXPECT_EQ(messages.at(0).at(0).toString(), "still here");
    }
}

TEST_F(LocalServerTest, ListensOnTheLoopbackAddressOnly)
{
    LocalServer server;
    ASSERT_TRUE(server.listen(0));
    // 127.0.0.2 is this machine too, but not the address the server is bound to.
    QTcpSocket other;
    other.connectToHost(QHostAddress(QStringLiteral("127.0.0.2")), server.serverPort());
    EXPECT_FALSE(other.waitForConnected(2000));
    // A failed attempt on another address leaves the server accepting on LocalHost.
    auto client = connectClient(server);
    EXPECT_EQ(client->state(), QAbstractSocket::ConnectedState);
}

TEST_F(LocalServerTest, BufferGrowsInWholeBlocks)
{
    // A bare QTcpServer supplies the accepted socket, so LocalSocket's buffering is tested without
    // a LocalServer around it.
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost));
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, listener.serverPort());
    ASSERT_TRUE(client.waitForConnected(5000));
    ASSERT_TRUE(listener.waitForNewConnection(5000));
    LocalSocket socket(listener.nextPendingConnection());
    QSignalSpy messages(&socket, &LocalSocket::message);

    send(client, frame(QByteArray(5000, 'a')));
    eventually([&] { return !messages.isEmpty(); });
    ASSERT_EQ(messages.count(), 1);
    EXPECT_EQ(messages.at(0).at(0).toString().size(), 5000);
    // The 5004 bytes on the wire (4 of header, 5000 of text) must leave the buffer at exactly two
    // of its blocks.
    EXPECT_EQ(socket.blocks(), 2);
}

TEST_F(LocalServerTest, AllClientDisconnectedOnlyAfterTheLastPeer)
{
    LocalServer server;
    ASSERT_TRUE(server.listen(0));
    QSignalSpy allGone(&server, &LocalServer::allClientDisconnected);
    auto first = connectClient(server);
    auto second = connectClient(server);

    first->disconnectFromHost();
    ASSERT_TRUE(closed(*first));
    // This turn lets the server handle the first peer's disconnect before the count is checked, so
    // a zero count is meaningful.
    QCoreApplication::processEvents();
    EXPECT_EQ(allGone.count(), 0) << "one peer is still connected";
    second->disconnectFromHost();
    EXPECT_TRUE(eventually([&] { return allGone.count() == 1; }));
    // The signal fires exactly once, not once per peer.
    EXPECT_EQ(allGone.count(), 1);
}

TEST_F(LocalServerTest, ListenReplacesAndDestructionClosesPeers)
{
    auto server = std::make_unique<LocalServer>();
    ASSERT_TRUE(server->listen(0));
    const quint16 firstPort = server->serverPort();
    // Listening again on port 0 takes a new port from the system; the stale attempt below shows
    // the first port has been closed.
    ASSERT_TRUE(server->listen(0));
    EXPECT_NE(server->serverPort(), firstPort);

    QTcpSocket stale;
    stale.connectToHost(QHostAddress::LocalHost, firstPort);
    EXPECT_FALSE(stale.waitForConnected(2000)) << "the replaced server must no longer listen";

    auto peer = connectClient(*server);
    // Destroying the server must close the connections it had accepted.
    server.reset();
    EXPECT_TRUE(closed(*peer));
}

// A listener ends what owns the server while a peer's text is being handled: at once, or inside an event
// loop of its own (a dialog). Qt's socket code still runs on that connection when the listener returns; the
// connection must outlive it. Freed memory is filled in this folder, so a connection deleted too early
// crashes.
TEST_F(LocalServerTest, AServerDeletedFromAPeersTextOutlivesThatPeersSignal)
{
    for (const bool nestedLoop : { false, true }) {
        SCOPED_TRACE(nestedLoop ? "inside a nested loop" : "at once");
        auto* server = new LocalServer;
        ASSERT_TRUE(server->listen(0));
        auto peer = connectClient(*server);
        auto other = connectClient(*server);
        bool handled = false;
        // The server is captured by value because the pointer is deleted inside the handler.
        QObject::connect(server, &LocalServer::message, [&, server] {
            handled = true;
            delete server;
            // The nested loop runs queued events while the signal's emission is still on the
            // stack.
            if (nestedLoop) {
                QEventLoop loop;
                QTimer::singleShot(0, &loop, &QEventLoop::quit);
                loop.exec();
            }
        });
        // Both frames come in one write. If the second frame were ever emitted, the handler would
        // delete the server a second time.
        send(*peer, frame("close") + frame("never read"));
        ASSERT_TRUE(eventually([&] { return handled; }));
        EXPECT_TRUE(closed(*peer));
        // The peer that sent nothing is closed by the same deletion.
        EXPECT_TRUE(closed(*other));
    }
}

TEST_F(LocalServerTest, BroadcastReachesEveryPeerAsOneFrame)
{
    LocalServer server;
    ASSERT_TRUE(server.listen(0));
    // This broadcast has no peers to reach. The exact readAll comparison below shows it is not
    // delivered to peers that connect later.
    server.broadcast("nobody listens yet");
    auto first = connectClient(server);
    auto second = connectClient(server);
    // ASCII JSON mixed with two CJK characters (6 bytes) shows that the frame length counts UTF-8
    // bytes, not characters.
    const QString text = QString::fromUtf8("{\"type\":\"hide\"} 隐藏");
    server.broadcast(text);
    const QByteArray expected = frame(text.toUtf8());
    for (QTcpSocket* client : { first.get(), second.get() }) {
        ASSERT_TRUE(eventually([&] { return client->bytesAvailable() >= expected.size(); }));
        // Comparing the whole readAll also proves that nothing else arrived, such as a split frame
        // or an extra frame.
        EXPECT_EQ(client->readAll(), expected);
    }
}

} // namespace
