/*
 * Keeps one primary instance per identity through a shared memory block, changed only under its
 * lock, that records whether a primary exists, its process id and user, and how many secondaries
 * have started, with a checksum over those fields. The constructor hashes the application's
 * identity into the block's name, creates or attaches the block, waits for a consistent checksum
 * and forgets a dead primary. It then becomes primary and listens on a local server of the same
 * name, or registers as secondary and greets that server. A greeting is a qint64 length and then a
 * body of name, kind, instance number and checksum. The primary reads it in stages per peer and
 * passes later bytes on as messages.
 */
#include "app/singleapplication.h"

#include "app/singleapplication_p.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDebug>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <unistd.h>

namespace {

// How long a block whose checksum does not match may stay so before this start resets it, taking
// the writer to have died in the middle of an update.
constexpr int kInconsistentTakeOverMs = 5000;

// Called when the block cannot be created, attached or locked: logs the shared memory error,
// deletes the private part and ends the process with code 1.
[[noreturn]] void abortBlock(SingleApplicationPrivate* d, const char* what)
{
    qCritical("%s", what);
    qCritical("SingleApplication: %d %s", int(d->memory->error()), qPrintable(d->memory->errorString()));
    delete d;
    ::exit(1);
}

} // namespace

SingleApplicationPrivate::SingleApplicationPrivate(SingleApplication* q)
    : q(q)
{
}

SingleApplicationPrivate::~SingleApplicationPrivate()
{
    // The secondary's connection to the primary is closed and deleted before the block is touched.
    if (socket) {
        socket->close();
        delete socket;
        socket = nullptr;
    }
    // The peers go with the server; what they still hold is not announced to an application that is
    // being destroyed.
    for (QLocalSocket* peer : peers.keys())
        peer->disconnect(this);
    peers.clear();
    // A primary's record is cleared under the block's lock, so no other start reads it half
    // written; a secondary has no server, so leavePrimary changes nothing for it.
    if (!memory)
        return;
    memory->lock();
    leavePrimary();
    memory->unlock();
    delete memory;
    memory = nullptr;
}

// The login name: the password database first, then the environment.
QString SingleApplicationPrivate::userName()
{
    // sysconf may return -1 when no limit is known; 16384 bytes are then used for the entry's
    // strings.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    QByteArray buffer(size > 0 ? int(size) : 16384, '\0');
    passwd entry {};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), size_t(buffer.size()), &found) == 0 && found
        && found->pw_name && *found->pw_name)
        return QString::fromUtf8(found->pw_name);
    // With neither variable set, the result is empty and the PerUser key gets no user part.
    for (const char* variable : { "USER", "USERNAME" }) {
        const QByteArray value = qgetenv(variable);
        if (!value.isEmpty())
            return QString::fromUtf8(value);
    }
    return QString();
}

quint16 SingleApplicationPrivate::blockChecksum(const InstanceBlock* b)
{
    // The checksum covers every byte of the block before the checksum field, so any field it
    // protects must lie before it.
    return qChecksum(reinterpret_cast<const char*>(b), offsetof(InstanceBlock, checksum));
}

void SingleApplicationPrivate::blockServerName()
{
    // Every start that should meet another must hash the same inputs in the same order. Base64
    // output may contain '/', which is replaced because the name also names the local server,
    // where '/' would be read as a path separator.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData("SingleApplication", 17);
    hash.addData(QCoreApplication::applicationName().toUtf8());
    hash.addData(QCoreApplication::organizationName().toUtf8());
    hash.addData(QCoreApplication::organizationDomain().toUtf8());
    if (!(options & SingleApplication::IgnoreVersion))
        hash.addData(QCoreApplication::applicationVersion().toUtf8());
    if (!(options & SingleApplication::IgnorePath))
        hash.addData(QCoreApplication::applicationFilePath().toLower().toUtf8());
    if (options & SingleApplication::PerUser)
        hash.addData(userName().toUtf8());
    hash.addData(SingleApplication::testInstanceSuffix().toUtf8());
    blockName = QString::fromLatin1(hash.result().toBase64().replace('/', '_'));
}

InstanceBlock* SingleApplicationPrivate::block() const { return static_cast<InstanceBlock*>(memory->data()); }

void SingleApplicationPrivate::writeChecksum() { block()->checksum = blockChecksum(block()); }

bool SingleApplicationPrivate::blockConsistent() const { return block()->checksum == blockChecksum(block()); }

// A primary whose process is gone (killed, crashed) no longer holds the role.
bool SingleApplicationPrivate::primaryAlive() const
{
    const int64_t pid = block()->primaryPid;
    if (pid <= 0 || pid > INT32_MAX)
        return false;
    // Signal 0 only probes: success, or EPERM (the process exists but belongs to another user),
    // means alive. Ids outside 1..INT32_MAX, including the -1 of a reset block, count as gone.
    return kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

void SingleApplicationPrivate::initializeMemoryBlock()
{
    InstanceBlock* b = block();
    std::memset(b, 0, sizeof *b);
    // -1 marks that no primary process is recorded.
    b->primaryPid = -1;
    writeChecksum();
}

// 8 to 17 ms, since bounded(10) yields 0..9, so starts that retry together drift apart instead of
// colliding in step.
void SingleApplicationPrivate::randomPause() { QThread::msleep(8 + QRandomGenerator::global()->bounded(10)); }

void SingleApplicationPrivate::startPrimary()
{
    InstanceBlock* b = block();
    b->primary = 1;
    b->primaryPid = QCoreApplication::applicationPid();
    // Cut to one byte less than the field, so the zero-filled field always ends with a terminator.
    const QByteArray user = userName().toUtf8().left(int(sizeof b->primaryUser) - 1);
    std::memset(b->primaryUser, 0, sizeof b->primaryUser);
    std::memcpy(b->primaryUser, user.constData(), size_t(user.size()));
    writeChecksum();
    // The primary is instance 0; secondaries get 1, 2, ... from secondaryCount.
    instanceNumber = 0;
    primary = true;

    // Removes a socket a crashed primary may have left behind, which would keep listen from
    // binding the name.
    QLocalServer::removeServer(blockName);
    server = new QLocalServer;
    // PerUser limits connections to the owning user; otherwise any user may connect.
    server->setSocketOptions(options & SingleApplication::PerUser ? QLocalServer::UserAccessOption
                                                                  : QLocalServer::WorldAccessOption);
    server->listen(blockName);
    connect(server, &QLocalServer::newConnection, this, &SingleApplicationPrivate::slotConnectionEstablished);
}

void SingleApplicationPrivate::leavePrimary()
{
    if (!server)
        return;
    server->close();
    delete server;
    server = nullptr;
    // A start that took the place over meanwhile (this primary looked gone) keeps it.
    InstanceBlock* b = block();
    if (b->primaryPid != QCoreApplication::applicationPid())
        return;
    b->primary = 0;
    b->primaryPid = -1;
    std::memset(b->primaryUser, 0, sizeof b->primaryUser);
    writeChecksum();
}

void SingleApplicationPrivate::startSecondary()
{
    InstanceBlock* b = block();
    // The count only grows, so numbers are not reused among secondaries until the block is reset.
    b->secondaryCount += 1;
    writeChecksum();
    instanceNumber = b->secondaryCount;
}

QByteArray SingleApplicationPrivate::greetingBody(
    const QString& blockName, quint8 kind, quint32 instanceNumber)
{
    QByteArray body;
    QDataStream out(&body, QIODevice::WriteOnly);
    // Both ends pin the stream version so byte arrays and integers are encoded the same way.
    out.setVersion(QDataStream::Qt_5_6);
    out << blockName.toLatin1() << kind << instanceNumber;
    // The checksum covers every byte written before it; readGreeting recomputes it over all but
    // the last two bytes, the quint16 itself.
    const quint16 checksum = qChecksum(body.constData(), uint(body.size()));
    out << checksum;
    return body;
}

bool SingleApplicationPrivate::readGreeting(
    const QByteArray& body, const QString& blockName, quint8* kind, quint32* instanceNumber)
{
    QDataStream in(body);
    in.setVersion(QDataStream::Qt_5_6);
    QByteArray name;
    quint16 checksum = 0;
    in >> name >> *kind >> *instanceNumber >> checksum;
    // The name must equal the reader's block name, so a greeting meant for another identity is
    // refused.
    return in.status() == QDataStream::Ok && name == blockName.toLatin1() && body.size() >= 2
        && checksum == qChecksum(body.constData(), uint(body.size() - 2));
}

// An existing connection is reused. Otherwise it retries until connected or until msecs run out,
// then writes the length header and the greeting and waits for them within what remains of msecs.
bool SingleApplicationPrivate::connectToPrimary(int msecs, quint8 kind)
{
    QElapsedTimer time;
    time.start();
    if (!socket)
        socket = new QLocalSocket;
    if (socket->state() == QLocalSocket::ConnectedState)
        return true;

    for (bool retry = false;; retry = true) {
        // Only a second attempt waits: the primary may be starting its server at this moment.
        if (retry)
            randomPause();
        if (socket->state() != QLocalSocket::ConnectingState)
            socket->connectToServer(blockName, QIODevice::ReadWrite);
        // Each wait gets only the time left; qMax keeps it from going below zero.
        if (socket->state() == QLocalSocket::ConnectingState)
            socket->waitForConnected(int(qMax<qint64>(0, msecs - time.elapsed())));
        if (socket->state() == QLocalSocket::ConnectedState)
            break;
        if (time.elapsed() >= msecs)
            return false;
    }

    const QByteArray body = greetingBody(blockName, kind, instanceNumber);
    QByteArray header;
    QDataStream headerStream(&header, QIODevice::WriteOnly);
    headerStream.setVersion(QDataStream::Qt_5_6);
    headerStream << qint64(body.size());
    socket->write(header);
    socket->write(body);
    const bool written = socket->waitForBytesWritten(int(qMax<qint64>(0, msecs - time.elapsed())));
    socket->flush();
    return written;
}

void SingleApplicationPrivate::slotConnectionEstablished()
{
    // `peers` keeps each peer's read stage, greeting length and instance number.
    QLocalSocket* next = server->nextPendingConnection();
    if (!next)
        return;
    peers.insert(next, PeerInfo());

    // Bytes still buffered when a peer closes are delivered as a last message.
    connect(next, &QLocalSocket::aboutToClose, this, [this, next]() {
        const auto it = peers.constFind(next);
        if (it != peers.constEnd())
            slotClientConnectionClosed(next, it->instanceId);
    });
    connect(next, &QLocalSocket::disconnected, this, [this, next]() {
        peers.remove(next);
        next->deleteLater();
    });
    connect(next, &QLocalSocket::readyRead, this, [this, next]() {
        const auto it = peers.constFind(next);
        if (it == peers.constEnd())
            return;
        // Stage 0 waits for the 8-byte length, stage 1 for the greeting body, and later stages
        // pass every read on as a message.
        switch (it->stage) {
        case 0:
            readInitHeader(next);
            break;
        case 1:
            readInitBody(next);
            break;
        default:
            slotDataAvailable(next, it->instanceId);
            break;
        }
    });
}

void SingleApplicationPrivate::readInitHeader(QLocalSocket* sock)
{
    // Waits until all 8 bytes of the qint64 have arrived, so the stream never reads a partial
    // length.
    if (!peers.contains(sock) || sock->bytesAvailable() < qint64(sizeof(quint64)))
        return;
    QDataStream in(sock);
    in.setVersion(QDataStream::Qt_5_6);
    qint64 length = 0;
    in >> length;
    // The length is bounded before it sizes a read: zero, negative or more than kMaxGreetingLength
    // drops the peer.
    if (length <= 0 || length > kMaxGreetingLength) {
        qWarning("SingleApplication: greeting of %lld bytes refused", static_cast<long long>(length));
        peers.remove(sock);
        sock->abort();
        return;
    }
    PeerInfo& info = peers[sock];
    info.messageLength = length;
    info.stage = 1;
    // Header and body often arrive together; the body is read at once, since bytes already
    // buffered may bring no further readyRead.
    if (sock->bytesAvailable() >= length)
        readInitBody(sock);
}

void SingleApplicationPrivate::readInitBody(QLocalSocket* sock)
{
    if (!peers.contains(sock))
        return;
    PeerInfo& info = peers[sock];
    if (sock->bytesAvailable() < info.messageLength)
        return;

    const QByteArray body = sock->read(info.messageLength);
    quint8 kind = 0;
    quint32 instanceId = 0;
    // A body that does not decode, names another block or fails its checksum closes the peer
    // without any signal.
    if (!readGreeting(body, blockName, &kind, &instanceId)) {
        peers.remove(sock);
        sock->close();
        return;
    }
    info.instanceId = instanceId;
    info.stage = 2;
    // A Reconnect greeting from sendMessage announces nothing; a secondary's start is announced
    // only with NotifySecondary.
    if (kind == NewInstance || (kind == SecondaryInstance && (options & SingleApplication::NotifySecondary)))
        emit q->instanceStarted();
    // Bytes sent right after the greeting would otherwise wait for the next readyRead.
    if (sock->bytesAvailable() > 0)
        slotDataAvailable(sock, instanceId);
}

void SingleApplicationPrivate::slotDataAvailable(QLocalSocket* sock, quint32 instanceId)
{
    emit q->receivedMessage(instanceId, sock->readAll());
}

void SingleApplicationPrivate::slotClientConnectionClosed(QLocalSocket* sock, quint32 instanceId)
{
    if (sock->bytesAvailable() > 0)
        slotDataAvailable(sock, instanceId);
}

QString SingleApplication::testInstanceSuffix()
{
    const QByteArray name = qgetenv("TAVICAST_TEST_INSTANCE");
    if (name.isEmpty() || name.size() > 64)
        return QString();
    for (const char c : name) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-'
            || c == '_';
        if (!allowed)
            return QString();
    }
    return QStringLiteral("_") + QString::fromLatin1(name);
}

SingleApplication::SingleApplication(int& argc, char** argv, bool allowSecondary, int options, int timeout)
    : QApplication(argc, argv)
    , d(new SingleApplicationPrivate(this))
{
    d->options = options;
    d->blockServerName();

    d->memory = new QSharedMemory(d->blockName);
    // The first start creates the block, locks it and zeroes it; later starts attach and lock it.
    // Any other error ends the process.
    if (d->memory->create(sizeof(InstanceBlock))) {
        if (!d->memory->lock())
            abortBlock(d, "SingleApplication: Unable to lock memory block after create.");
        d->initializeMemoryBlock();
    } else if (d->memory->error() == QSharedMemory::AlreadyExists) {
        if (!d->memory->attach())
            abortBlock(d, "SingleApplication: Unable to attach to shared memory block.");
        if (!d->memory->lock())
            abortBlock(d, "SingleApplication: Unable to lock memory block after attach.");
    } else {
        abortBlock(d, "SingleApplication: Unable to create block.");
    }

    QElapsedTimer time;
    time.start();
    // A mismatched checksum means a writer is in the middle of an update or died during one. The
    // lock is dropped during each pause so a writer can finish; after 5000 ms of mismatch the
    // block is reset.
    while (!d->blockConsistent()) {
        if (time.elapsed() > kInconsistentTakeOverMs) {
            qWarning("SingleApplication: Shared memory block has been in an inconsistent state from more "
                     "than 5s. Assuming primary instance failure.");
            d->initializeMemoryBlock();
            break;
        }
        if (!d->memory->unlock())
            qDebug() << "SingleApplication: Unable to unlock memory for random wait."
                     << d->memory->errorString();
        SingleApplicationPrivate::randomPause();
        if (!d->memory->lock())
            abortBlock(d, "SingleApplication: Unable to lock memory after random wait.");
    }

    // A recorded primary whose process no longer exists is forgotten, so this start becomes the
    // primary.
    if (d->block()->primary && !d->primaryAlive()) {
        qWarning("SingleApplication: primary instance %lld is gone, taking over.",
            static_cast<long long>(d->block()->primaryPid));
        d->initializeMemoryBlock();
    }

    if (d->block()->primary == 0) {
        d->startPrimary();
        if (!d->memory->unlock())
            qDebug() << "SingleApplication: Unable to unlock memory after primary start."
                     << d->memory->errorString();
        return;
    }

    if (allowSecondary) {
        d->startSecondary();
        if (d->options & NotifySecondary)
            d->connectToPrimary(timeout, SecondaryInstance);
        if (!d->memory->unlock())
            qDebug() << "SingleApplication: Unable to unlock memory after secondary start."
                     << d->memory->errorString();
        return;
    }

    // The recorded pid is kept so that, once the lock is taken again, a take-over by another start
    // can be told apart from the same stale record.
    const int64_t recordedPid = d->block()->primaryPid;
    if (!d->memory->unlock())
        qDebug() << "SingleApplication: Unable to unlock memory at end of execution."
                 << d->memory->errorString();
    // A primary that accepted the connection is there, however slowly it reads the greeting.
    if (d->connectToPrimary(timeout, NewInstance) || d->socket->state() == QLocalSocket::ConnectedState) {
        delete d;
        ::exit(0);
    }

    // The recorded process lives but is no primary of ours (its id was reused after a crash): nobody
    // answers on the primary's server, so this instance takes the role over, unless another one has just
    // done so.
    if (!d->memory->lock())
        abortBlock(d, "SingleApplication: Unable to lock memory block for the take-over.");
    // A different live pid is now recorded, so another start became primary meanwhile; this one
    // greets it and exits with code 0.
    if (d->block()->primary && d->block()->primaryPid != recordedPid && d->primaryAlive()) {
        d->memory->unlock();
        d->connectToPrimary(timeout, NewInstance);
        delete d;
        ::exit(0);
    }
    qWarning("SingleApplication: primary instance %lld does not answer, taking over.",
        static_cast<long long>(recordedPid));
    // The same pid that did not answer is still recorded: the block is reset and this start
    // becomes the primary.
    d->initializeMemoryBlock();
    d->startPrimary();
    if (!d->memory->unlock())
        qDebug() << "SingleApplication: Unable to unlock memory after the take-over." << d->memory->errorString();
}

SingleApplication::~SingleApplication() { delete d; }

bool SingleApplication::isPrimary() const { return d->primary; }

bool SingleApplication::isSecondary() const { return !d->primary; }

void SingleApplication::releasePrimary()
{
    // Only a primary, the one holding a server, with a block does anything.
    if (!d->server || !d->memory)
        return;
    if (!d->memory->lock()) {
        qWarning() << "SingleApplication: Unable to lock memory to give up the primary's place."
                   << d->memory->errorString();
        return;
    }
    d->leavePrimary();
    if (!d->memory->unlock())
        qDebug() << "SingleApplication: Unable to unlock memory after giving up the primary's place."
                 << d->memory->errorString();
}

quint32 SingleApplication::instanceId() const { return d->instanceNumber; }

bool SingleApplication::sendMessage(const QByteArray& message, int timeout)
{
    // A primary has no instance to send to.
    if (isPrimary())
        return false;
    // The Reconnect greeting keeps the primary from announcing a new instance; the message's raw
    // bytes follow it with no length header.
    if (!d->connectToPrimary(timeout, Reconnect))
        return false;
    d->socket->write(message);
    const bool written = d->socket->waitForBytesWritten(timeout);
    d->socket->flush();
    return written;
}
