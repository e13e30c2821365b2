// Process level: a whole meeting with a host, two viewers (each an agent process with folders of its own) and
// a phone (a bare chat-room member inside the test) against the local service (its own process, over HTTPS),
// one seat for co-broadcasting. Every step is checked by what it really did: pictures in rendered frames,
// texts in the chat lists, commands the phone received, what the service holds (read from its state page).
#include "agentprocess.h"
#include "serviceprocess.h"

#include "support/colourbars.h"
#include "support/scoped_env.h"
#include "support/testpattern_reader.h"
#include "support/udp_cut.h"

#include <devservice/chatrooms/roombudget.h>
#include <devservice/chatrooms/senderbudget.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUrlQuery>
#include <QWebSocket>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

using AgentPtr = std::unique_ptr<AgentProcess>;

QString text(const QJsonObject& object, const char* key) { return object.value(QLatin1String(key)).toString(); }
std::string dump(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString(); }

QJsonObject request(const char* command, std::initializer_list<std::pair<const char*, QJsonValue>> members = {})
{
    QJsonObject object { { QStringLiteral("cmd"), QString::fromLatin1(command) } };
    for (const auto& [name, value] : members)
        object.insert(QString::fromLatin1(name), value);
    return object;
}

bool ok(const QJsonObject& answer) { return answer.value(QStringLiteral("ok")).toBool(); }

QImage pictureOf(const QJsonObject& frame)
{
    return QImage::fromData(QByteArray::fromBase64(text(frame, "png").toLatin1()), "PNG")
        .convertToFormat(QImage::Format_RGB32);
}

// The picture of the first visible renderer that has one.
QImage shownPicture(const QJsonObject& answer)
{
    for (const QJsonValue& value : answer.value(QStringLiteral("frames")).toArray()) {
        const QJsonObject frame = value.toObject();
        if (frame.value(QStringLiteral("visible")).toBool() && !text(frame, "png").isEmpty())
            return pictureOf(frame);
    }
    return {};
}

// The camera's test pattern, whole, in `area` of the picture.
bool showsCamera(const QImage& image, const QRect& area)
{
    const QImage part = image.copy(area).convertToFormat(QImage::Format_RGB32);
    if (part.isNull() || part.width() < 64 || part.height() < 16)
        return false;
    return testpattern_reader::readBgrx(part.constBits(), part.bytesPerLine(), part.width(), part.height()).has_value();
}

// The upper half of a 640 x 480 test pattern placed at the picture's top-left corner (all of it that a
// 360-line picture holds): its two upper quadrants in their colours.
bool showsCameraTopLeft(const QImage& image)
{
    namespace tp = capture::testpattern;
    if (image.width() < 640 || image.height() < 240)
        return false;
    const int top = tp::bandTop(480);
    for (int quadrant = 0; quadrant < 2; ++quadrant) {
        const int cx = quadrant ? 480 : 160;
        const int cy = top / 2;
        const testpattern_reader::Average seen
            = testpattern_reader::averageBgrx(image.constBits(), image.bytesPerLine(), cx - 40, cy - 30, cx + 40, cy + 30);
        if (!testpattern_reader::near(seen, tp::quadrantColour(quadrant), 48))
            return false;
    }
    return true;
}

// The part of a tile the camera's 640 x 480 pattern takes, fitted into it with its aspect kept, on black.
QImage fittedPattern(const QImage& tile)
{
    QSize fitted(640, 480);
    fitted.scale(tile.size(), Qt::KeepAspectRatio);
    const QRect area(QPoint((tile.width() - fitted.width()) / 2, (tile.height() - fitted.height()) / 2), fitted);
    return tile.copy(area).convertToFormat(QImage::Format_RGB32);
}

// The pattern fitted into a tile.
bool tileShowsCamera(const QImage& tile)
{
    if (tile.isNull())
        return false;
    namespace tp = capture::testpattern;
    const QImage part = fittedPattern(tile);
    const int h = part.height(), w = part.width();
    const int rows[2] = { tp::bandTop(h) / 2, (tp::bandBottom(h) + h) / 2 };
    for (int quadrant = 0; quadrant < 4; ++quadrant) {
        const int cx = quadrant % 2 ? w * 3 / 4 : w / 4;
        const int cy = rows[quadrant / 2];
        const int sx = qMax(1, w / 16), sy = qMax(1, h / 16);
        const auto seen = testpattern_reader::averageBgrx(part.constBits(), part.bytesPerLine(), cx - sx, cy - sy, cx + sx, cy + sy);
        if (!testpattern_reader::near(seen, tp::quadrantColour(quadrant), 56))
            return false;
    }
    return true;
}

// The frame number the pattern fitted into a tile carries; none when the tile shows no readable pattern.
std::optional<uint32_t> tileNumber(const QImage& tile)
{
    if (tile.isNull())
        return std::nullopt;
    const QImage part = fittedPattern(tile);
    return testpattern_reader::readBgrx(part.constBits(), part.bytesPerLine(), part.width(), part.height());
}

// The picture of the tile of `userId` in a "tiles" answer; null when it shows none.
QImage tilePicture(const QJsonObject& tiles, const QString& userId)
{
    for (const QJsonValue& value : tiles.value(QStringLiteral("tiles")).toArray()) {
        const QJsonObject entry = value.toObject();
        if (text(entry, "userId") == userId && entry.contains(QStringLiteral("picture")))
            return pictureOf(entry.value(QStringLiteral("picture")).toObject());
    }
    return {};
}

// The picture of the agent's tile of `userId` once it passes `check`, within the deadline; the last one seen.
QImage tileWhere(AgentProcess& agent, const QString& userId, const std::function<bool(const QImage&)>& check,
    int deadlineMs)
{
    QImage tile;
    agent.poll(
        "tiles",
        [&](const QJsonObject& answer) {
            tile = tilePicture(answer, userId);
            return check(tile);
        },
        deadlineMs);
    return tile;
}

// Whether a picture shows something else than the one it showed before: at least one in a hundred of its
// pixels changed clearly (a moving picture's counter or square does; the coding's noise does not).
bool pictureMoved(const QImage& before, const QImage& now)
{
    if (before.isNull() || now.isNull() || before.size() != now.size())
        return false;
    const QImage a = before.convertToFormat(QImage::Format_RGB32);
    const QImage b = now.convertToFormat(QImage::Format_RGB32);
    int changed = 0;
    int sampled = 0;
    for (int y = 0; y < a.height(); y += 2) {
        const auto* rowA = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* rowB = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); x += 2, ++sampled) {
            const int difference = std::abs(qRed(rowA[x]) - qRed(rowB[x]))
                + std::abs(qGreen(rowA[x]) - qGreen(rowB[x])) + std::abs(qBlue(rowA[x]) - qBlue(rowB[x]));
            changed += difference > 96 ? 1 : 0;
        }
    }
    return sampled > 0 && changed * 100 >= sampled;
}

// How many chat items of the answer hold `wanted` in their plain text.
int chatCount(const QJsonObject& answer, const QString& wanted)
{
    int count = 0;
    for (const QJsonValue& item : answer.value(QStringLiteral("items")).toArray()) {
        bool found = false;
        for (const QJsonValue& plain : item.toObject().value(QStringLiteral("plain")).toArray())
            found |= plain.toString().contains(wanted);
        count += found ? 1 : 0;
    }
    return count;
}

QJsonObject chatItem(const QJsonObject& answer, const QString& wanted)
{
    for (const QJsonValue& item : answer.value(QStringLiteral("items")).toArray()) {
        for (const QJsonValue& plain : item.toObject().value(QStringLiteral("plain")).toArray()) {
            if (plain.toString().contains(wanted))
                return item.toObject();
        }
    }
    return {};
}

QJsonArray rowsOf(const QJsonObject& answer) { return answer.value(QStringLiteral("rows")).toArray(); }

QJsonObject rowOf(const QJsonObject& answer, const QString& userId)
{
    for (const QJsonValue& row : rowsOf(answer)) {
        if (text(row.toObject(), "userId") == userId)
            return row.toObject();
    }
    return {};
}

bool hasMessage(const QJsonObject& answer, const QString& wanted)
{
    for (const QJsonValue& message : answer.value(QStringLiteral("messages")).toArray()) {
        if (text(message.toObject(), "text").contains(wanted))
            return true;
    }
    return false;
}

bool contains(const QJsonArray& ids, const QString& id)
{
    for (const QJsonValue& value : ids) {
        if (value.toString() == id)
            return true;
    }
    return false;
}

// A phone in the meeting's chat room: joined through the room's own join call, connected with device
// "Phone", keeping every event it receives. Each phone reads on a thread of its own, as a guest's own device
// would: fifty phones sharing the test's one thread read a flood so slowly on a busy machine that the room
// lets them go as members that do not read. The test's thread asks and sends; the phone's thread does the
// rest.
class Phone {
public:
    Phone()
    {
        m_home.moveToThread(&m_thread);
        m_thread.start();
    }
    ~Phone()
    {
        atHome([this] { m_socket.reset(); });
        m_thread.quit();
        m_thread.wait();
    }
    Phone(const Phone&) = delete;
    Phone& operator=(const Phone&) = delete;

    bool join(const QString& base, const QString& caFile, const QString& roomId, const QString& password,
        QString* error)
    {
        bool joined = false;
        atHome([&] { joined = joinHere(base, caFile, roomId, password, error); });
        return joined;
    }

    // Sent in the order called.
    void sendText(const QString& text)
    {
        send(QJsonObject {
            { QStringLiteral("type"), QStringLiteral("text") }, { QStringLiteral("text"), text } });
    }

    void sendCommand(const QJsonObject& command)
    {
        send(QJsonObject { { QStringLiteral("type"), QStringLiteral("cmd") },
            { QStringLiteral("command"),
                QString::fromUtf8(QJsonDocument(command).toJson(QJsonDocument::Compact)) } });
    }

    // The commands received so far, parsed.
    QList<QJsonObject> commands() const
    {
        QList<QJsonObject> found;
        for (const QJsonObject& event : events()) {
            if (text(event, "event") == QLatin1String("cmd"))
                found << QJsonDocument::fromJson(text(event, "command").toUtf8()).object();
        }
        return found;
    }
    QStringList texts() const
    {
        QStringList found;
        for (const QJsonObject& event : events()) {
            if (text(event, "event") == QLatin1String("text"))
                found << text(event, "text");
        }
        return found;
    }

    int count(const char* event) const
    {
        const QList<QJsonObject> all = events();
        return int(std::count_if(all.begin(), all.end(),
            [event](const QJsonObject& e) { return text(e, "event") == QLatin1String(event); }));
    }
    bool connected() const { return m_connected; }
    QWebSocketProtocol::CloseCode closeCode()
    {
        QWebSocketProtocol::CloseCode code = QWebSocketProtocol::CloseCodeNormal;
        atHome([&] { code = m_socket ? m_socket->closeCode() : code; });
        return code;
    }
    QString closeReason()
    {
        QString reason;
        atHome([&] { reason = m_socket ? m_socket->closeReason() : reason; });
        return reason;
    }

    void close()
    {
        atHome([this] {
            if (m_socket)
                m_socket->close();
        });
    }

    QString token;
    QString userId;

private:
    QList<QJsonObject> events() const
    {
        std::lock_guard<std::mutex> lock(m_eventsMutex);
        return m_events;
    }

    // Runs `work` on the phone's thread and waits for it.
    void atHome(const std::function<void()>& work)
    {
        QMetaObject::invokeMethod(&m_home, work, Qt::BlockingQueuedConnection);
    }

    void send(const QJsonObject& message)
    {
        const QString frame = QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact));
        QMetaObject::invokeMethod(
            &m_home,
            [this, frame] {
                if (m_socket)
                    m_socket->sendTextMessage(frame);
            },
            Qt::QueuedConnection);
    }

    bool joinHere(const QString& base, const QString& caFile, const QString& roomId, const QString& password,
        QString* error)
    {
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        QList<QSslCertificate> authorities = ssl.caCertificates();
        authorities << QSslCertificate::fromPath(caFile);
        ssl.setCaCertificates(authorities);

        QNetworkAccessManager network;
        QNetworkRequest post(QUrl(base + QStringLiteral("/chat/room/join")));
        post.setSslConfiguration(ssl);
        post.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        QNetworkReply* reply = network.post(post,
            QJsonDocument(QJsonObject { { QStringLiteral("room_id"), roomId },
                              { QStringLiteral("password"), password } })
                .toJson(QJsonDocument::Compact));
        if (!AgentProcess::waitFor([reply] { return reply->isFinished(); }, 60000)) {
            *error = QStringLiteral("the join call did not finish");
            return false;
        }
        const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
        reply->deleteLater();
        const QJsonObject result = answer.value(QStringLiteral("result")).toObject();
        token = text(result, "token");
        userId = QString::number(result.value(QStringLiteral("user_id")).toVariant().toLongLong());
        if (token.isEmpty()) {
            *error = QStringLiteral("join refused: ") + QString::fromUtf8(QJsonDocument(answer).toJson());
            return false;
        }
        QUrl url(base);
        url.setScheme(url.scheme() == QLatin1String("https") ? QStringLiteral("wss") : QStringLiteral("ws"));
        url.setPath(QStringLiteral("/chat"));
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("room"), roomId);
        query.addQueryItem(QStringLiteral("token"), token);
        query.addQueryItem(QStringLiteral("name"), QString::fromUtf8("手机"));
        query.addQueryItem(QStringLiteral("device"), QStringLiteral("Phone"));
        url.setQuery(query);
        m_socket = std::make_unique<QWebSocket>();
        m_socket->setSslConfiguration(ssl);
        QObject::connect(m_socket.get(), &QWebSocket::textMessageReceived, [this](const QString& frame) {
            const QJsonObject event = QJsonDocument::fromJson(frame.toUtf8()).object();
            std::lock_guard<std::mutex> lock(m_eventsMutex);
            m_events.append(event);
        });
        QObject::connect(
            m_socket.get(), &QWebSocket::stateChanged, [this](QAbstractSocket::SocketState state) {
                m_connected = state == QAbstractSocket::ConnectedState;
            });
        m_socket->open(url);
        if (!AgentProcess::waitFor(
                [this] { return m_socket->state() == QAbstractSocket::ConnectedState; }, 60000)) {
            *error = QStringLiteral("the chat socket did not open: ") + m_socket->errorString();
            return false;
        }
        return true;
    }

    QThread m_thread;
    QObject m_home; // lives on m_thread: what runs there is queued to it
    std::unique_ptr<QWebSocket> m_socket; // made, used and deleted on m_thread only
    std::atomic<bool> m_connected { false };
    mutable std::mutex m_eventsMutex;
    QList<QJsonObject> m_events;
};

QString idText(const QJsonValue& value)
{
    return value.isString() ? value.toString() : QString::number(value.toVariant().toLongLong());
}

bool pollUntil(const std::function<bool()>& done, int deadlineMs = 60000) { return AgentProcess::waitFor(done, deadlineMs); }

// Clicks `button` ("video", "voice", "kick") on the row of `userId` once the row shows it. A click is never
// made twice: a refusal (no such row or button yet) is asked again, a missing answer ends the wait.
bool clickRow(AgentProcess& agent, const QString& userId, const QString& button)
{
    bool clicked = false;
    pollUntil([&] {
        const QJsonObject answer = agent.send(request("row", { { "userId", userId }, { "button", button } }));
        clicked = ok(answer);
        return clicked || answer.isEmpty();
    });
    return clicked;
}

// The entry of the state's `section` whose `member` is `value`; empty when there is none.
QJsonObject entryOf(const QJsonObject& state, const char* section, const char* member, const QString& value)
{
    for (const QJsonValue& entry : state.value(QLatin1String(section)).toArray()) {
        if (idText(entry.toObject().value(QLatin1String(member))) == value)
            return entry.toObject();
    }
    return {};
}
QJsonObject meetingIn(const QJsonObject& state, const QString& key) { return entryOf(state, "meetings", "meetting_key", key); }
QJsonObject roomIn(const QJsonObject& state, const QString& roomId) { return entryOf(state, "chat_rooms", "room_id", roomId); }

// Whether the room stands and every member of it passes `check`.
bool everyMember(const QJsonObject& room, const std::function<bool(const QJsonObject&)>& check)
{
    const QJsonArray members = room.value(QStringLiteral("members")).toArray();
    return !room.isEmpty() && std::all_of(members.begin(), members.end(), [&](const QJsonValue& m) { return check(m.toObject()); });
}

// A guest's flood: texts of 8,192 characters, all control characters but the number in front; each goes out
// of the room escaped, six times as large (about 49 KB).
constexpr int kFloodTextChars = 8192;
QString floodText(int number)
{
    const QString head = QStringLiteral("flood%1:").arg(number);
    return head + QString(kFloodTextChars - head.size(), QChar(1));
}

// The number of a flood's text; -1 for any other text.
int floodNumber(const QString& text)
{
    if (!text.startsWith(QLatin1String("flood")) || text.indexOf(QLatin1Char(':')) < 0)
        return -1;
    return text.mid(5, text.indexOf(QLatin1Char(':')) - 5).toInt();
}

std::vector<int> floodNumbers(const QStringList& texts)
{
    std::vector<int> numbers;
    for (const QString& text : texts) {
        if (floodNumber(text) >= 0)
            numbers.push_back(floodNumber(text));
    }
    return numbers;
}

// The flood's texts in a chat list answered with "clip", by their numbers in the order shown; `cut` counts
// those not shown whole.
std::vector<int> floodShown(const QJsonObject& answer, int* cut)
{
    std::vector<int> numbers;
    for (const QJsonValue& value : answer.value(QStringLiteral("items")).toArray()) {
        const QJsonObject item = value.toObject();
        const int number = floodNumber(item.value(QStringLiteral("plain")).toArray().at(0).toString());
        if (number < 0)
            continue;
        numbers.push_back(number);
        *cut += item.value(QStringLiteral("plainLengths")).toArray().at(0).toInt() != kFloodTextChars ? 1 : 0;
    }
    return numbers;
}

std::string listed(const std::vector<int>& numbers)
{
    std::string all;
    for (int number : numbers)
        all += std::to_string(number) + ' ';
    return all;
}

class MeetingE2E : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        startService();
    }

    // Starts the local service afresh, with the test's environment as it is now.
    void startService()
    {
        m_service.reset();
        m_service = std::make_unique<ServiceProcess>(m_dir.path());
        QString error;
        // One co-broadcast seat.
        // TAVICAST_DEVSERVICE_PROGRAM names another build of the service, to see what an older one did.
        const QString program
            = qEnvironmentVariable("TAVICAST_DEVSERVICE_PROGRAM", QStringLiteral(DEVSERVICE));
        ASSERT_TRUE(m_service->start(program, { QStringLiteral("--pusher"), QStringLiteral("1") }, &error))
            << error.toStdString();
    }

    // Each process's logs stay beside the test when it failed; the screenshots are kept in every case.
    void TearDown() override
    {
        m_phone.close();
        for (AgentProcess* agent : m_agents)
            agent->terminate();
        if (m_service)
            m_service->terminate();
        if (!HasFailure())
            return;
        if (m_service) {
            const QString kept = QStringLiteral(ARTEFACT_DIR "/meeting_e2e_service.log");
            QFile::remove(kept);
            QFile::copy(m_service->logPath(), kept);
        }
        for (AgentProcess* agent : m_agents) {
            const QString name = agent->name();
            const QString kept = QStringLiteral(ARTEFACT_DIR "/meeting_e2e_%1.log").arg(name);
            QFile::remove(kept);
            QFile::copy(agent->folder() + QStringLiteral("/agent.log"), kept);
            QDir logs(agent->folder() + QStringLiteral("/cfg/log"));
            for (const QString& file : logs.entryList({ QStringLiteral("*.log") }, QDir::Files)) {
                const QString copy = QStringLiteral(ARTEFACT_DIR "/meeting_e2e_%1_%2").arg(name, file);
                QFile::remove(copy);
                QFile::copy(logs.filePath(file), copy);
            }
        }
    }

    QString serviceUrl() const { return m_service->baseUrl(); }

    // What every agent's process gets beside the service's address.
    QProcessEnvironment agentEnvironment() const
    {
        QProcessEnvironment env;
        env.insert(QStringLiteral("TAVICAST_CA_FILE"), m_service->caFile());
        // The service's authority is all an agent trusts: reading the system's store (hundreds of files) held
        // the chat room's first connection, on the GUI thread, for tens of seconds under the sanitizers on a
        // busy machine.
        const QString noAuthorities = m_dir.path() + QStringLiteral("/no-authorities");
        QDir().mkpath(noAuthorities);
        env.insert(QStringLiteral("SSL_CERT_DIR"), noAuthorities);
        env.insert(QStringLiteral("TAVICAST_SYNTHETIC_CAMERA"), QStringLiteral("Tavicast Test Camera"));
        return env;
    }

    // Starts an agent signed in as `account`, at 640 x 360 and 15 frames a second, with the agent's `extra`
    // options; the fixture keeps it.
    AgentProcess* start(const char* name, const char* account, const QStringList& extra = {})
    {
        m_owned.push_back(std::make_unique<AgentProcess>(m_dir.path(), QString::fromLatin1(name)));
        AgentProcess* agent = m_owned.back().get();
        const bool started = agent->start(QStringLiteral(AGENT), serviceUrl(),
            QStringList { QStringLiteral("--account"), QString::fromLatin1(account), QStringLiteral("--password"),
                QString::fromLatin1(account) + QStringLiteral("1234"), QStringLiteral("--video-size"),
                QStringLiteral("640x360"), QStringLiteral("--video-fps"), QStringLiteral("15") }
                + extra,
            agentEnvironment());
        m_agents << agent;
        EXPECT_TRUE(started) << name << ": " << agent->log().toStdString();
        // A sanitized program's start and sign-in take seconds, minutes on a busy machine.
        const QJsonObject signedIn = agent->poll("account", [](const QJsonObject& answer) {
            return answer.value(QStringLiteral("signedIn")).toBool();
        }, 180000);
        EXPECT_TRUE(signedIn.value(QStringLiteral("signedIn")).toBool()) << name << ": " << agent->log().toStdString();
        return agent;
    }

    // The host's meeting, live; its key.
    QString create(AgentProcess& host, const QString& password)
    {
        const QJsonObject created
            = host.send(request("create", { { "title", QString::fromUtf8("端到端会议") }, { "password", password } }));
        EXPECT_TRUE(ok(created)) << dump(created);
        const QJsonObject live = host.poll("meeting", [](const QJsonObject& answer) {
            return answer.value(QStringLiteral("running")).toBool() && answer.value(QStringLiteral("streaming")).toBool();
        }, 90000);
        EXPECT_TRUE(live.value(QStringLiteral("streaming")).toBool()) << dump(host.send("messages")) << host.log().toStdString();
        return text(live, "key");
    }

    QJsonObject join(AgentProcess& viewer, const QString& key, const QString& name, const QString& password)
    {
        return viewer.send(request("join", { { "key", key }, { "name", name }, { "password", password } }));
    }

    static bool inMeeting(AgentProcess& agent)
    {
        const QJsonObject meeting = agent.poll("meeting", [](const QJsonObject& answer) {
            return answer.value(QStringLiteral("running")).toBool() && !text(answer, "selfId").isEmpty()
                && text(answer, "selfId") != QLatin1String("0");
        }, 90000);
        return meeting.value(QStringLiteral("running")).toBool();
    }

    // A picture the agent shows that passes `check`, within the deadline; the last picture seen.
    static QImage frameWhere(AgentProcess& agent, const std::function<bool(const QImage&)>& check, int deadlineMs = 60000)
    {
        QImage last;
        agent.poll("frames", [&](const QJsonObject& answer) {
            last = shownPicture(answer);
            return !last.isNull() && check(last);
        }, deadlineMs);
        return last;
    }

    void screenshots(const char* step, std::initializer_list<AgentProcess*> agents)
    {
        for (AgentProcess* agent : agents) {
            const QJsonObject shot = agent->send("screenshot");
            const QImage image = pictureOf(shot);
            EXPECT_FALSE(image.isNull()) << agent->name().toStdString() << " at " << step;
            image.save(QStringLiteral(ARTEFACT_DIR "/meeting_e2e_%1_%2.png").arg(QString::fromLatin1(step), agent->name()));
        }
    }

    // Reads the service's state (only the sections named) until `done` holds for it or the deadline passes;
    // a read that fails counts as not yet. The last state read stays in m_state.
    bool serviceShows(const char* only, const std::function<bool(const QJsonObject&)>& done, int deadlineMs = 60000)
    {
        return pollUntil([&] {
            const std::optional<QJsonObject> state = m_service->state(QString::fromLatin1(only));
            if (!state)
                return false;
            m_state = *state;
            return done(m_state);
        }, deadlineMs);
    }

    // The service's entry of the meeting `key` once it is live with its room; empty when it is not in time.
    QJsonObject liveMeeting(const QString& key)
    {
        QJsonObject live;
        serviceShows("meetings", [&](const QJsonObject& state) {
            live = meetingIn(state, key);
            return live.value(QStringLiteral("started")).toBool() && !text(live, "room_id").isEmpty()
                && !text(live, "room_pwd").isEmpty();
        });
        return live.value(QStringLiteral("started")).toBool() ? live : QJsonObject();
    }

    // Whether the room's owner is connected to it in `state` (its "chat_rooms").
    static bool ownerConnected(const QJsonObject& state, const QString& roomId)
    {
        const QJsonArray members = roomIn(state, roomId).value(QStringLiteral("members")).toArray();
        return std::any_of(members.begin(), members.end(), [](const QJsonValue& m) {
            return m.toObject().value(QStringLiteral("owner")).toBool()
                && m.toObject().value(QStringLiteral("connected")).toBool();
        });
    }

    // The requests the service recorded, oldest first; empty when its page did not answer.
    QJsonArray recordedRequests()
    {
        const std::optional<QJsonObject> state = m_service->state(QStringLiteral("requests"));
        EXPECT_TRUE(state.has_value()) << "the service's state page did not answer";
        return state ? state->value(QStringLiteral("requests")).toArray() : QJsonArray();
    }

    // The deletions the service was asked for, as it received them.
    std::string deletions()
    {
        std::string all;
        for (const QJsonValue& value : recordedRequests()) {
            const QJsonObject recorded = value.toObject();
            if (text(recorded, "path").contains(QStringLiteral("deleteMeetting")))
                all += (text(recorded, "path") + ' ' + text(recorded, "plain_body") + '\n').toStdString();
        }
        return all;
    }

    QTemporaryDir m_dir;
    std::unique_ptr<ServiceProcess> m_service;
    QJsonObject m_state;
    std::vector<AgentPtr> m_owned;
    QList<AgentProcess*> m_agents;
    Phone m_phone;
};

TEST_F(MeetingE2E, HostTwoViewersAndAPhoneThroughAWholeMeeting)
{
    AgentProcess* host = start("host", "member");
    AgentProcess* a = start("viewerA", "demo");
    AgentProcess* b = start("viewerB", "lifetime");
    ASSERT_FALSE(HasFailure());

    // 1. An open meeting: live in the service with its room, the host in the room.
    const QString key = create(*host, QString());
    ASSERT_FALSE(key.isEmpty());
    const QJsonObject live = liveMeeting(key);
    ASSERT_FALSE(live.isEmpty()) << "the service holds no live meeting " << key.toStdString() << ": "
                                 << dump(m_state);
    const QString roomId = text(live, "room_id");
    const QString roomPwd = text(live, "room_pwd");
    ASSERT_TRUE(
        serviceShows("chat_rooms", [&](const QJsonObject& state) { return ownerConnected(state, roomId); }))
        << "the host is not in room " << roomId.toStdString() << ": " << dump(m_state);
    std::set<QString> streams;
    for (const QJsonValue& streamer : live.value(QStringLiteral("streamers")).toArray())
        streams.insert(idText(streamer.toObject().value(QStringLiteral("stream_id"))));
    ASSERT_FALSE(streams.empty()) << dump(live);
    const QString hostId = text(host->send("meeting"), "selfId");

    // 2. A, B and the phone join; both viewers watch the bars move; the lists.
    ASSERT_TRUE(ok(join(*a, key, QString::fromUtf8("观众甲"), QString())));
    ASSERT_TRUE(ok(join(*b, key, QString::fromUtf8("观众乙"), QString())));
    ASSERT_TRUE(inMeeting(*a)) << dump(a->send("messages")) << a->log().toStdString();
    ASSERT_TRUE(inMeeting(*b)) << dump(b->send("messages")) << b->log().toStdString();
    const QString aId = text(a->send("meeting"), "selfId");
    const QString bId = text(b->send("meeting"), "selfId");
    QString error;
    ASSERT_TRUE(m_phone.join(serviceUrl(), m_service->caFile(), roomId, roomPwd, &error))
        << error.toStdString();
    for (AgentProcess* viewer : { a, b }) {
        SCOPED_TRACE(viewer->name().toStdString());
        const QImage first = frameWhere(*viewer, colourbars::showsBars, 90000);
        ASSERT_TRUE(colourbars::showsBars(first)) << viewer->log().toStdString();
        const std::optional<int> square = colourbars::squareCentre(first);
        const QImage later = frameWhere(*viewer, [&](const QImage& image) {
            const std::optional<int> now = colourbars::squareCentre(image);
            return colourbars::showsBars(image) && now && square && std::abs(*now - *square) > 4;
        });
        EXPECT_NE(colourbars::squareCentre(later), square);
    }
    const struct {
        AgentProcess* agent;
        QString self;
    } lists[] = { { host, QString() }, { a, QString::fromUtf8("观众甲 (我)") }, { b, QString::fromUtf8("观众乙 (我)") } };
    for (const auto& list : lists) {
        SCOPED_TRACE(list.agent->name().toStdString());
        const QJsonObject rows = list.agent->poll("rows", [&](const QJsonObject& answer) {
            return !rowOf(answer, m_phone.userId).isEmpty() && !rowOf(answer, aId).isEmpty() && !rowOf(answer, bId).isEmpty()
                && !rowOf(answer, hostId).isEmpty();
        });
        const QJsonObject hostRow = rowOf(rows, hostId);
        EXPECT_TRUE(hostRow.value(QStringLiteral("host")).toBool()) << dump(rows);
        for (const QJsonValue& row : rowsOf(rows)) {
            const QJsonObject other = row.toObject();
            if (other != hostRow && other.value(QStringLiteral("visible")).toBool()) {
                EXPECT_FALSE(other.value(QStringLiteral("host")).toBool()) << dump(rows);
                EXPECT_LT(hostRow.value(QStringLiteral("top")).toInt(), other.value(QStringLiteral("top")).toInt()) << dump(rows);
            }
        }
        const QJsonObject phoneRow = rowOf(rows, m_phone.userId);
        EXPECT_EQ(text(phoneRow, "device"), QStringLiteral("Phone"));
        EXPECT_TRUE(text(phoneRow, "icon").contains(QStringLiteral("member_type_phone"))) << dump(phoneRow);
        if (!list.self.isEmpty()) {
            int marked = 0;
            for (const QJsonValue& row : rowsOf(rows))
                marked += text(row.toObject(), "name") == list.self ? 1 : 0;
            EXPECT_EQ(marked, 1) << dump(rows);
        }
    }
    screenshots("step2", { host, a, b });

    // 3. Chat both ways: an emoticon code becomes its picture, once in every list; markup shows literally.
    const QString greeting = QString::fromUtf8("你好呀[\\haha]");
    ASSERT_TRUE(ok(a->send(request("chat", { { "text", greeting } }))));
    ASSERT_TRUE(ok(host->send(request("chat", { { "text", QStringLiteral("<b>x</b>") } }))));
    for (AgentProcess* agent : { host, a, b }) {
        SCOPED_TRACE(agent->name().toStdString());
        const QJsonObject items = agent->poll("chatitems", [](const QJsonObject& answer) {
            return chatCount(answer, QString::fromUtf8("你好呀")) >= 1 && chatCount(answer, QStringLiteral("<b>x</b>")) >= 1;
        });
        EXPECT_EQ(chatCount(items, QString::fromUtf8("你好呀")), 1) << dump(items);
        EXPECT_EQ(chatCount(items, QStringLiteral("<b>x</b>")), 1) << dump(items);
        const QJsonArray images = chatItem(items, QString::fromUtf8("你好呀")).value(QStringLiteral("images")).toArray();
        ASSERT_EQ(images.size(), 1) << dump(items);
        EXPECT_TRUE(images[0].toString().contains(QStringLiteral("emoji_haha"))) << dump(items);
        EXPECT_TRUE(chatItem(items, QStringLiteral("<b>x</b>")).value(QStringLiteral("images")).toArray().isEmpty());
    }
    EXPECT_TRUE(pollUntil([&] { return m_phone.texts().contains(QStringLiteral("<b>x</b>")); }));

    // 4. Silence all: A's text reaches nobody; lifted, it reaches everyone.
    ASSERT_TRUE(host->send(request("silenceall", { { "on", true } })).value(QStringLiteral("checked")).toBool());
    const QString hushed = QString::fromUtf8("禁言中的话");
    const QString marker = QString::fromUtf8("主持人说");
    ASSERT_TRUE(serviceShows("chat_rooms", [&](const QJsonObject& state) {
        return everyMember(roomIn(state, roomId), [](const QJsonObject& m) {
            return m.value(QStringLiteral("owner")).toBool() || m.value(QStringLiteral("shutup")).toInt() != 0;
        });
    })) << "the room did not silence its members: " << dump(m_state);
    ASSERT_TRUE(ok(a->send(request("chat", { { "text", hushed } }))));
    ASSERT_TRUE(ok(host->send(request("chat", { { "text", marker } }))));
    for (AgentProcess* agent : { host, a, b }) {
        const QJsonObject items = agent->poll("chatitems", [&](const QJsonObject& answer) { return chatCount(answer, marker) == 1; });
        EXPECT_EQ(chatCount(items, marker), 1) << agent->name().toStdString();
        EXPECT_EQ(chatCount(items, hushed), 0) << agent->name().toStdString();
    }
    EXPECT_TRUE(pollUntil([&] { return m_phone.texts().contains(marker); }));
    EXPECT_FALSE(m_phone.texts().contains(hushed));
    ASSERT_FALSE(host->send(request("silenceall", { { "on", false } })).value(QStringLiteral("checked")).toBool(true));
    const QString freed = QString::fromUtf8("解禁后的话");
    ASSERT_TRUE(serviceShows("chat_rooms", [&](const QJsonObject& state) {
        return everyMember(roomIn(state, roomId), [](const QJsonObject& m) { return m.value(QStringLiteral("shutup")).toInt(-1) == 0; });
    })) << dump(m_state);
    ASSERT_TRUE(ok(a->send(request("chat", { { "text", freed } }))));
    for (AgentProcess* agent : { host, a, b }) {
        const QJsonObject items = agent->poll("chatitems", [&](const QJsonObject& answer) { return chatCount(answer, freed) == 1; });
        EXPECT_EQ(chatCount(items, freed), 1) << agent->name().toStdString();
    }
    EXPECT_TRUE(pollUntil([&] { return m_phone.texts().contains(freed); }));

    // 5. The host's camera, 320 x 240, bottom-right in the viewers' pictures.
    ASSERT_TRUE(ok(host->send(request("camera", { { "on", true } }))));
    ASSERT_TRUE(host->poll("cameraon", [](const QJsonObject& answer) { return answer.value(QStringLiteral("source")).toBool(); })
                    .value(QStringLiteral("source"))
                    .toBool())
        << dump(host->send("messages"));
    const auto bottomRight = [](const QImage& image) {
        return showsCamera(image, QRect(image.width() / 2, image.height() / 3, image.width() / 2, image.height() * 2 / 3));
    };
    for (AgentProcess* viewer : { a, b }) {
        const QImage seen = frameWhere(*viewer, bottomRight);
        EXPECT_TRUE(bottomRight(seen)) << viewer->name().toStdString();
        seen.save(QStringLiteral(ARTEFACT_DIR "/meeting_e2e_step5_%1_frame.png").arg(viewer->name()));
    }

    // 6. One seat: A accepts at once and takes it, B a moment later and is waiting-listed, then ended.
    ASSERT_TRUE(ok(a->send(request("answer", { { "match", QString::fromUtf8("连麦") }, { "answer", 1 } }))));
    ASSERT_TRUE(ok(b->send(request("answer", { { "match", QString::fromUtf8("连麦") }, { "answer", 1 }, { "delayMs", 3000 } }))));
    ASSERT_TRUE(ok(host->send(request("row", { { "userId", aId }, { "button", QStringLiteral("video") } }))));
    ASSERT_TRUE(ok(host->send(request("row", { { "userId", bId }, { "button", QStringLiteral("video") } }))));
    const QJsonObject seated = host->poll("cobroadcast", [&](const QJsonObject& answer) {
        return contains(answer.value(QStringLiteral("members")).toArray(), aId)
            && contains(answer.value(QStringLiteral("waiting")).toArray(), bId);
    });
    EXPECT_TRUE(contains(seated.value(QStringLiteral("members")).toArray(), aId)) << dump(seated);
    EXPECT_TRUE(contains(seated.value(QStringLiteral("waiting")).toArray(), bId)) << dump(seated);
    EXPECT_FALSE(contains(seated.value(QStringLiteral("members")).toArray(), bId)) << dump(seated);
    // A's camera in the host's tile of A.
    const QImage tile = tileWhere(*host, aId, tileShowsCamera, 90000);
    tile.save(QStringLiteral(ARTEFACT_DIR "/meeting_e2e_step6_host_tile_A.png"));
    EXPECT_TRUE(tileShowsCamera(tile)) << dump(host->send("messages"));
    // A's own tile at A shows what A sends.
    const QImage ownTile = tileWhere(*a, aId, tileShowsCamera, 90000);
    ownTile.save(QStringLiteral(ARTEFACT_DIR "/meeting_e2e_step6_own_tile_A.png"));
    EXPECT_TRUE(tileShowsCamera(ownTile)) << dump(a->send("messages"));
    // A's tile at B.
    const QJsonObject bTiles = b->poll("tiles", [&](const QJsonObject& answer) {
        for (const QJsonValue& value : answer.value(QStringLiteral("tiles")).toArray()) {
            if (text(value.toObject(), "userId") == aId)
                return true;
        }
        return false;
    });
    EXPECT_TRUE(dump(bTiles).find(aId.toStdString()) != std::string::npos) << dump(bTiles);
    // B announced its stream and was then ended: "End.Lianmai" to B after B's announcement, B's push over,
    // nobody waiting.
    int announced = -1, ended = -1;
    EXPECT_TRUE(pollUntil([&] {
        const QList<QJsonObject> commands = m_phone.commands();
        for (int i = 0; i < commands.size(); ++i) {
            const QJsonObject& command = commands[i];
            if (announced < 0 && text(command, "type") == QLatin1String("stream_url") && idText(command.value(QStringLiteral("user_id"))) == bId
                && !idText(command.value(QStringLiteral("url"))).isEmpty() && idText(command.value(QStringLiteral("url"))) != QLatin1String("0"))
                announced = i;
            if (ended < 0 && text(command, "type") == QLatin1String("End.Lianmai") && idText(command.value(QStringLiteral("student_id"))) == bId)
                ended = i;
        }
        return announced >= 0 && ended >= 0;
    }, 90000)) << "B's announcement or its End.Lianmai did not come";
    EXPECT_LT(announced, ended);
    const QJsonObject bEnded = b->poll("cobroadcast", [](const QJsonObject& answer) {
        return !answer.value(QStringLiteral("pushing")).toBool();
    });
    EXPECT_FALSE(bEnded.value(QStringLiteral("pushing")).toBool(true)) << dump(bEnded);
    const QJsonObject noWait = host->poll("cobroadcast", [](const QJsonObject& answer) {
        return answer.value(QStringLiteral("waiting")).toArray().isEmpty();
    });
    EXPECT_TRUE(noWait.value(QStringLiteral("waiting")).toArray().isEmpty()) << dump(noWait);
    EXPECT_TRUE(contains(noWait.value(QStringLiteral("members")).toArray(), aId)) << dump(noWait);

    // The host takes A off the scene and embeds it again from its tile's menu: B sees A's camera top-left.
    const auto lastMenu = [](AgentProcess& agent, int count) {
        QJsonObject menu;
        agent.poll("menus", [&](const QJsonObject& answer) {
            const QJsonArray menus = answer.value(QStringLiteral("menus")).toArray();
            if (menus.size() < count)
                return false;
            menu = menus[count - 1].toObject();
            return true;
        });
        return menu;
    };
    int hostMenus = 0;
    if (contains(host->send("cobroadcast").value(QStringLiteral("embedded")).toArray(), aId)) {
        ASSERT_TRUE(ok(host->send(request("tilemenu", { { "userId", aId }, { "item", QString::fromUtf8("取消嵌入") } }))));
        EXPECT_EQ(text(lastMenu(*host, ++hostMenus), "chosen"), QString::fromUtf8("取消嵌入"));
        const QImage without = frameWhere(*b, [](const QImage& image) { return !showsCameraTopLeft(image); });
        EXPECT_FALSE(showsCameraTopLeft(without));
    }
    ASSERT_TRUE(ok(host->send(request("tilemenu", { { "userId", aId }, { "item", QString::fromUtf8("嵌入到场景") } }))));
    const QJsonObject embedMenu = lastMenu(*host, ++hostMenus);
    EXPECT_EQ(text(embedMenu, "chosen"), QString::fromUtf8("嵌入到场景")) << dump(embedMenu);
    EXPECT_TRUE(contains(host->poll("cobroadcast", [&](const QJsonObject& answer) {
        return contains(answer.value(QStringLiteral("embedded")).toArray(), aId);
    }).value(QStringLiteral("embedded")).toArray(), aId));
    const QImage withA = frameWhere(*b, showsCameraTopLeft, 90000);
    withA.save(QStringLiteral(ARTEFACT_DIR "/meeting_e2e_step6_viewerB_frame.png"));
    EXPECT_TRUE(showsCameraTopLeft(withA));
    screenshots("step6", { host, a, b });
    // A ends from its own tile's menu; the host is told.
    ASSERT_TRUE(ok(a->send(request("tilemenu", { { "userId", aId }, { "item", QString::fromUtf8("结束连麦") } }))));
    EXPECT_EQ(text(lastMenu(*a, 1), "chosen"), QString::fromUtf8("结束连麦"));
    const QJsonObject told = host->poll("messages", [](const QJsonObject& answer) {
        return hasMessage(answer, QString::fromUtf8("观众甲 断开了连麦"));
    });
    EXPECT_TRUE(hasMessage(told, QString::fromUtf8("观众甲 断开了连麦"))) << dump(told);
    EXPECT_FALSE(hasMessage(told, QString::fromUtf8("观众乙 断开了连麦"))) << dump(told);
    EXPECT_TRUE(host->poll("cobroadcast", [](const QJsonObject& answer) {
        return answer.value(QStringLiteral("members")).toArray().isEmpty();
    }).value(QStringLiteral("members")).toArray().isEmpty());

    // 7. Screen cast answers from the host reach the phone.
    const auto phoneGot = [&](const char* type, std::optional<bool> accept) {
        return pollUntil([&] {
            for (const QJsonObject& command : m_phone.commands()) {
                if (text(command, "type") == QLatin1String(type) && idText(command.value(QStringLiteral("student_id"))) == m_phone.userId
                    && (!accept || command.value(QStringLiteral("accept")).toBool(!*accept) == *accept))
                    return true;
            }
            return false;
        });
    };
    ASSERT_TRUE(ok(host->send(request("screencast", { { "userId", m_phone.userId }, { "action", QStringLiteral("accept") } }))));
    EXPECT_TRUE(phoneGot("Receive.Touping", true));
    ASSERT_TRUE(ok(host->send(request("screencast", { { "userId", m_phone.userId }, { "action", QStringLiteral("refuse") } }))));
    EXPECT_TRUE(phoneGot("Receive.Touping", false));
    ASSERT_TRUE(ok(host->send(request("screencast", { { "userId", m_phone.userId }, { "action", QStringLiteral("end") } }))));
    EXPECT_TRUE(phoneGot("End.Touping", std::nullopt));

    // 8. A forged "stream_end" from the phone closes nobody.
    m_phone.sendCommand(QJsonObject { { QStringLiteral("type"), QStringLiteral("stream_end") } });
    const QString after = QString::fromUtf8("伪造之后");
    ASSERT_TRUE(ok(host->send(request("chat", { { "text", after } }))));
    for (AgentProcess* member : { host, a, b }) {
        const QJsonObject items = member->poll("chatitems", [&](const QJsonObject& answer) { return chatCount(answer, after) == 1; });
        EXPECT_EQ(chatCount(items, after), 1) << member->name().toStdString();
        EXPECT_TRUE(member->send("meeting").value(QStringLiteral("running")).toBool()) << member->name().toStdString();
        EXPECT_NE(text(member->send("page"), "page"), QStringLiteral("page_ready")) << member->name().toStdString();
    }

    // 9. The host kicks B: B is back on its ready page, gone from the host's list; A watches on.
    ASSERT_TRUE(ok(host->send(request("row", { { "userId", bId }, { "button", QStringLiteral("kick") } }))));
    EXPECT_EQ(text(b->poll("page", [](const QJsonObject& answer) { return text(answer, "page") == QLatin1String("page_ready"); }), "page"),
        QStringLiteral("page_ready"));
    const QJsonObject hostRows = host->poll("rows", [&](const QJsonObject& answer) { return rowOf(answer, bId).isEmpty(); });
    EXPECT_TRUE(rowOf(hostRows, bId).isEmpty()) << dump(hostRows);
    EXPECT_FALSE(rowOf(hostRows, aId).isEmpty()) << dump(hostRows);
    EXPECT_TRUE(a->send("meeting").value(QStringLiteral("running")).toBool());
    EXPECT_FALSE(frameWhere(*a, colourbars::showsBars).isNull());
    screenshots("step9", { host, a, b });

    // 10. The host stops: A is back on its ready page; the service holds nothing of the meeting.
    ASSERT_TRUE(ok(host->send("stop")));
    EXPECT_EQ(text(a->poll("page", [](const QJsonObject& answer) { return text(answer, "page") == QLatin1String("page_ready"); }), "page"),
        QStringLiteral("page_ready"));
    EXPECT_TRUE(serviceShows("meetings", [&](const QJsonObject& state) { return meetingIn(state, key).isEmpty(); }))
        << "meeting " << key.toStdString() << " not deleted: " << deletions();
    EXPECT_TRUE(serviceShows("chat_rooms", [&](const QJsonObject& state) { return roomIn(state, roomId).isEmpty(); }))
        << "room " << roomId.toStdString() << " not disposed: " << dump(m_state);
    EXPECT_TRUE(serviceShows("streams", [&](const QJsonObject& state) {
        return std::none_of(streams.begin(), streams.end(), [&](const QString& stream) { return !entryOf(state, "streams", "stream_id", stream).isEmpty(); });
    })) << "a publisher is left: " << dump(m_state);

    // Every agent ends with code 0 on SIGTERM (the sanitizers' reports end a process with another code).
    m_phone.close();
    for (AgentProcess* agent : { host, a, b })
        EXPECT_EQ(agent->terminate(), 0) << agent->name().toStdString() << ": " << agent->log().toStdString();

    // No session token, room password or join token in any log.
    QStringList secrets = QStringList { roomPwd, m_phone.token } + m_service->credentials();
    secrets.removeDuplicates();
    secrets.removeAll(QString());
    EXPECT_GE(secrets.size(), 3);
    for (AgentProcess* agent : { host, a, b }) {
        QStringList files { agent->folder() + QStringLiteral("/agent.log") };
        QDir logs(agent->folder() + QStringLiteral("/cfg/log"));
        for (const QString& file : logs.entryList({ QStringLiteral("*") }, QDir::Files))
            files << logs.filePath(file);
        for (const QString& path : files) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
            const QByteArray content = file.readAll();
            for (const QString& secret : secrets)
                EXPECT_FALSE(content.contains(secret.toUtf8())) << path.toStdString() << " holds a secret";
        }
    }

    // The service too ends cleanly (the sanitizers' reports end it with another code).
    EXPECT_EQ(m_service->terminate(), 0) << m_service->log().toStdString();
}

// A meeting with a password: the wrong one is refused with the service's text, the right one joins.
TEST_F(MeetingE2E, MeetingPasswordIsChecked)
{
    AgentProcess* host = start("host", "member");
    AgentProcess* viewer = start("viewer", "demo");
    ASSERT_FALSE(HasFailure());
    const QString key = create(*host, QStringLiteral("1234"));
    ASSERT_FALSE(key.isEmpty());

    ASSERT_TRUE(ok(join(*viewer, key, QString::fromUtf8("来宾"), QStringLiteral("0000"))));
    const QJsonObject refused = viewer->poll("messages", [](const QJsonObject& answer) {
        return hasMessage(answer, QString::fromUtf8("密码错误"));
    });
    EXPECT_TRUE(hasMessage(refused, QString::fromUtf8("密码错误"))) << dump(refused);
    EXPECT_EQ(text(viewer->send("page"), "page"), QStringLiteral("page_ready"));

    ASSERT_TRUE(ok(join(*viewer, key, QString::fromUtf8("来宾"), QStringLiteral("1234"))));
    EXPECT_TRUE(inMeeting(*viewer)) << dump(viewer->send("messages"));
    EXPECT_TRUE(colourbars::showsBars(frameWhere(*viewer, colourbars::showsBars, 90000)));

    EXPECT_TRUE(ok(host->send("stop")));
    EXPECT_TRUE(serviceShows("meetings", [&](const QJsonObject& state) { return meetingIn(state, key).isEmpty(); }))
        << "meeting " << key.toStdString() << " not deleted: " << deletions();
    EXPECT_EQ(text(viewer->poll("page", [](const QJsonObject& answer) { return text(answer, "page") == QLatin1String("page_ready"); }), "page"),
        QStringLiteral("page_ready"));
    for (AgentProcess* agent : { host, viewer })
        EXPECT_EQ(agent->terminate(), 0) << agent->name().toStdString() << ": " << agent->log().toStdString();
    EXPECT_EQ(m_service->terminate(), 0) << m_service->log().toStdString();
}

// A guest pastes 300 long texts of control characters as fast as it can while the program hosts: the room
// takes what the guest's budget allows and refuses it the rest; the host stays in the room and its class
// goes on, every text taken reaches the host and the viewer once, whole and in order, and a guest that
// keeps on is let go, not the host.
TEST_F(MeetingE2E, AGuestsFloodLeavesTheHostLiveAndEveryTextTakenArrives)
{
    AgentProcess* host = start("host", "member");
    AgentProcess* viewer = start("viewer", "demo");
    ASSERT_FALSE(HasFailure());
    const QString key = create(*host, QString());
    ASSERT_FALSE(key.isEmpty());
    const QJsonObject live = liveMeeting(key);
    ASSERT_FALSE(live.isEmpty()) << "the service holds no live meeting " << key.toStdString() << ": "
                                 << dump(m_state);
    const QString roomId = text(live, "room_id");
    ASSERT_TRUE(serviceShows("chat_rooms", [&](const QJsonObject& state) {
        return ownerConnected(state, roomId);
    })) << dump(m_state);
    ASSERT_TRUE(ok(join(*viewer, key, QString::fromUtf8("观众"), QString())));
    ASSERT_TRUE(inMeeting(*viewer)) << dump(viewer->send("messages")) << viewer->log().toStdString();
    Phone flooder;
    QString error;
    ASSERT_TRUE(flooder.join(serviceUrl(), m_service->caFile(), roomId, text(live, "room_pwd"), &error))
        << error.toStdString();

    // Whether the agent's class ended (an agent too busy to answer has not said so).
    const auto ended = [](AgentProcess& agent) {
        const QJsonObject meeting = agent.send("meeting");
        return !meeting.isEmpty() && !meeting.value(QStringLiteral("running")).toBool();
    };
    const QJsonObject clipped = request("chatitems", { { "clip", 16 } });
    std::vector<int> atHost, atViewer;
    int cut = 0;
    // Reads both chat lists until `done` holds for them or either class ends.
    const auto shownUntil = [&](const std::function<bool()>& done, int deadlineMs) {
        return pollUntil(
            [&] {
                cut = 0;
                atHost = floodShown(host->send(clipped), &cut);
                atViewer = floodShown(viewer->send(clipped), &cut);
                return done() || ended(*host) || ended(*viewer);
            },
            deadlineMs);
    };

    constexpr int kBurst = 300;
    for (int n = 0; n < kBurst; ++n)
        flooder.sendText(floodText(n));
    // Each text is answered to its sender: echoed when the room took it, else refused. A busy machine may
    // read the burst so slowly that its refusals run past the time after which a sender counts as keeping on:
    // the guest is then let go before the rest is answered, and what the room took of it was still echoed to
    // it.
    ASSERT_TRUE(pollUntil(
        [&] { return flooder.count("text") + flooder.count("error") >= kBurst || !flooder.connected(); },
        180000))
        << flooder.count("text") << " taken, " << flooder.count("error") << " refused";
    const std::vector<int> taken = floodNumbers(flooder.texts());
    // Past its share of the room, a guest takes the upper half of the room's allowance at once.
    EXPECT_GE(taken.size(),
        size_t((devservice::RoomBudget::kBurstBytes - devservice::RoomBudget::kReserveBytes) / (kFloodTextChars * 6 + 300)));
    EXPECT_GT(flooder.count("error"), 0);

    ASSERT_TRUE(shownUntil([&] { return atHost == taken && atViewer == taken; }, 180000))
        << "host shows " << atHost.size() << ", viewer " << atViewer.size() << " of " << taken.size();
    EXPECT_EQ(listed(atHost), listed(taken));
    EXPECT_EQ(listed(atViewer), listed(taken));
    EXPECT_EQ(cut, 0);
    EXPECT_FALSE(ended(*host)) << host->log().toStdString();

    // The room lets a reader go once it took nothing for 10 s with much waiting for it, judged every second:
    // for 12 s past delivery the host stays in the room and its class runs. Nothing is to happen here, so
    // the poll's deadline is the point.
    QElapsedTimer held;
    held.start();
    const bool lost = pollUntil(
        [&] {
            const std::optional<QJsonObject> state = m_service->state(QStringLiteral("chat_rooms"));
            return (state && !ownerConnected(*state, roomId)) || ended(*host);
        },
        12000);
    EXPECT_FALSE(lost) << "the host left " << held.elapsed()
                       << " ms after delivery: " << host->log().toStdString();

    // A guest keeps on at four times its budget until the room lets it go: one that joins now, as the guest
    // of the burst may be gone already.
    Phone keeper;
    ASSERT_TRUE(keeper.join(serviceUrl(), m_service->caFile(), roomId, text(live, "room_pwd"), &error))
        << error.toStdString();
    QTimer pace;
    QElapsedTimer clock;
    int sent = 0;
    QObject::connect(&pace, &QTimer::timeout, [&] {
        const qint64 due = 4 * devservice::SenderBudget::kBytesPerSecond * clock.elapsed() / 1000;
        while (keeper.connected() && qint64(sent) * kFloodTextChars * 6 < due)
            keeper.sendText(floodText(kBurst + sent++));
    });
    clock.start();
    pace.start(20);
    EXPECT_TRUE(pollUntil([&] { return !keeper.connected(); }, devservice::SenderBudget::kKeepsOnMs + 60000));
    pace.stop();
    EXPECT_EQ(keeper.closeCode(), QWebSocketProtocol::CloseCodePolicyViolated)
        << keeper.closeReason().toStdString();
    EXPECT_GT(keeper.count("error"), 0);
    // What the room echoed to it reaches both after the burst's texts, in order.
    const std::vector<int> echoed = floodNumbers(keeper.texts());
    EXPECT_TRUE(shownUntil(
        [&] {
            const auto kept = std::find_if(atHost.begin(), atHost.end(), [](int n) { return n >= kBurst; });
            return std::equal(taken.begin(), taken.end(), atHost.begin(), kept)
                && std::equal(echoed.begin(), echoed.end(), kept, atHost.end()) && atViewer == atHost;
        },
        180000))
        << "echoed " << listed(echoed) << "\nhost " << listed(atHost) << "\nviewer " << listed(atViewer);
    EXPECT_TRUE(serviceShows("chat_rooms", [&](const QJsonObject& state) {
        return ownerConnected(state, roomId)
            && !entryOf(roomIn(state, roomId), "members", "user_id", keeper.userId)
                    .value(QStringLiteral("connected"))
                    .toBool();
    })) << dump(m_state);

    // The class goes on: the host's next text reaches the viewer.
    const QString after = QString::fromUtf8("刷屏之后");
    ASSERT_TRUE(ok(host->send(request("chat", { { "text", after } }))));
    EXPECT_TRUE(pollUntil([&] { return chatCount(viewer->send(clipped), after) == 1; }));
    for (AgentProcess* agent : { host, viewer }) {
        EXPECT_FALSE(ended(*agent)) << agent->name().toStdString();
        EXPECT_NE(text(agent->send("page"), "page"), QStringLiteral("page_ready"))
            << agent->name().toStdString();
    }
    for (AgentProcess* agent : { host, viewer })
        EXPECT_EQ(agent->terminate(), 0) << agent->name().toStdString() << ": " << agent->log().toStdString();
    EXPECT_EQ(m_service->terminate(), 0) << m_service->log().toStdString();
}

// Fifty guests each paste 20 long texts of control characters at once, then a guest joins afresh ten times,
// each time pasting 20 more and leaving, while the program hosts: the room takes what its budget allows and
// refuses the rest to them; the host stays in the room and its class goes on, and every text the room took
// reaches the host and the viewer once, whole and in order.
TEST_F(MeetingE2E, GuestsFloodingTogetherAndAfreshLeaveTheHostLiveAndEveryTextTakenArrives)
{
    // Fifty guests read all the room sends, the flood of all of them, in the test's one process: a busy machine
    // runs them so slowly that the room would let some go as members that do not read. This test is about the
    // room's budget, not its readers (the test above holds the host to the room's own bound), so its room gives
    // a reader longer.
    ScopedEnv readersRunSlowly { "TAVICAST_CHAT_READER_STALLED_MS", "240000" };
    startService();
    ASSERT_FALSE(HasFailure());
    AgentProcess* host = start("host", "member");
    AgentProcess* viewer = start("viewer", "demo");
    ASSERT_FALSE(HasFailure());
    const QString key = create(*host, QString());
    ASSERT_FALSE(key.isEmpty());
    const QJsonObject live = liveMeeting(key);
    ASSERT_FALSE(live.isEmpty()) << dump(m_state);
    const QString roomId = text(live, "room_id");
    ASSERT_TRUE(serviceShows("chat_rooms", [&](const QJsonObject& state) {
        return ownerConnected(state, roomId);
    })) << dump(m_state);
    ASSERT_TRUE(ok(join(*viewer, key, QString::fromUtf8("观众"), QString())));
    ASSERT_TRUE(inMeeting(*viewer)) << dump(viewer->send("messages")) << viewer->log().toStdString();
    const auto ended = [](AgentProcess& agent) {
        const QJsonObject meeting = agent.send("meeting");
        return !meeting.isEmpty() && !meeting.value(QStringLiteral("running")).toBool();
    };
    // Each guest's texts are numbered from 100 times its number: its own are answered to it, echoed when the
    // room took them, else refused.
    constexpr int kEach = 20;
    const auto own = [](const Phone& phone, int guest) {
        std::vector<int> numbers;
        for (int number : floodNumbers(phone.texts())) {
            if (number / 100 == guest)
                numbers.push_back(number);
        }
        return numbers;
    };
    const auto answered = [&](const Phone& phone, int guest) {
        return int(own(phone, guest).size()) + phone.count("error") >= kEach || !phone.connected();
    };
    const auto flood = [](Phone& phone, int guest) {
        for (int i = 0; i < kEach; ++i)
            phone.sendText(floodText(guest * 100 + i));
    };

    std::vector<std::unique_ptr<Phone>> guests;
    QString error;
    for (int guest = 0; guest < 50; ++guest) {
        guests.push_back(std::make_unique<Phone>());
        ASSERT_TRUE(
            guests.back()->join(serviceUrl(), m_service->caFile(), roomId, text(live, "room_pwd"), &error))
            << guest << ": " << error.toStdString();
    }
    for (int guest = 0; guest < 50; ++guest)
        flood(*guests[size_t(guest)], guest);
    std::set<int> taken;
    int refused = 0;
    ASSERT_TRUE(pollUntil(
        [&] {
            for (int guest = 0; guest < 50; ++guest) {
                if (!answered(*guests[size_t(guest)], guest))
                    return false;
            }
            return true;
        },
        240000));
    for (int guest = 0; guest < 50; ++guest) {
        const std::vector<int> numbers = own(*guests[size_t(guest)], guest);
        taken.insert(numbers.begin(), numbers.end());
        refused += guests[size_t(guest)]->count("error");
        EXPECT_TRUE(guests[size_t(guest)]->connected())
            << "guest " << guest << " closed (" << int(guests[size_t(guest)]->closeCode())
            << "): " << guests[size_t(guest)]->closeReason().toStdString();
    }
    EXPECT_GT(refused, 0);
    guests.clear();

    for (int cycle = 0; cycle < 10; ++cycle) {
        const int guest = 50 + cycle;
        Phone afresh;
        ASSERT_TRUE(afresh.join(serviceUrl(), m_service->caFile(), roomId, text(live, "room_pwd"), &error))
            << "cycle " << cycle << ": " << error.toStdString();
        flood(afresh, guest);
        ASSERT_TRUE(pollUntil([&] { return answered(afresh, guest); }, 120000)) << "cycle " << cycle;
        const std::vector<int> numbers = own(afresh, guest);
        taken.insert(numbers.begin(), numbers.end());
        afresh.close();
    }
    // Sixty guests' allowances would be 1,200 texts; the room's is what it sends in a burst and at its rate.
    EXPECT_LT(taken.size(), size_t(300)) << "the room took " << taken.size();

    const QJsonObject clipped = request("chatitems", { { "clip", 16 } });
    std::vector<int> atHost, atViewer;
    int cut = 0;
    ASSERT_TRUE(pollUntil(
        [&] {
            cut = 0;
            atHost = floodShown(host->send(clipped), &cut);
            atViewer = floodShown(viewer->send(clipped), &cut);
            return (atHost.size() >= taken.size() && atViewer == atHost) || ended(*host) || ended(*viewer);
        },
        240000))
        << "host shows " << atHost.size() << ", viewer " << atViewer.size() << " of " << taken.size();
    EXPECT_EQ(std::set<int>(atHost.begin(), atHost.end()), taken);
    EXPECT_EQ(atHost.size(), taken.size()) << "each once";
    EXPECT_EQ(atViewer, atHost);
    EXPECT_EQ(cut, 0);
    EXPECT_TRUE(serviceShows("chat_rooms", [&](const QJsonObject& state) {
        return ownerConnected(state, roomId);
    })) << dump(m_state);

    // The class goes on: the host's next text reaches the viewer.
    const QString after = QString::fromUtf8("刷屏之后");
    ASSERT_TRUE(ok(host->send(request("chat", { { "text", after } }))));
    EXPECT_TRUE(pollUntil([&] { return chatCount(viewer->send(clipped), after) == 1; }));
    for (AgentProcess* agent : { host, viewer })
        EXPECT_FALSE(ended(*agent)) << agent->name().toStdString() << ": " << agent->log().toStdString();
    for (AgentProcess* agent : { host, viewer })
        EXPECT_EQ(agent->terminate(), 0) << agent->name().toStdString() << ": " << agent->log().toStdString();
    EXPECT_EQ(m_service->terminate(), 0) << m_service->log().toStdString();
}

// What a sanitizer reported in an agent's output; empty when it reported nothing.
QString sanitizerReport(const AgentProcess& agent)
{
    QFile file(agent.folder() + QStringLiteral("/agent.log"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("no log");
    const QString log = QString::fromUtf8(file.readAll());
    for (const char* mark : { "ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:" }) {
        const int at = log.indexOf(QLatin1String(mark));
        if (at >= 0)
            return log.mid(at, 3000);
    }
    return QString();
}

// A moment the agent noted of its end in its file "ending" (see the agent's main); none when not noted.
std::optional<std::chrono::steady_clock::time_point> notedMoment(const AgentProcess& agent, const char* what)
{
    QFile file(agent.folder() + QStringLiteral("/ending"));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        bool read = false;
        const qint64 nanoseconds = parts.size() == 2 ? parts[1].toLongLong(&read) : 0;
        if (read && parts[0] == what)
            return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(nanoseconds));
    }
    return std::nullopt;
}

// When a child process ended, as the kernel reports it, on a thread of its own: QProcess learns of the end
// only when the test's loop runs, and a blocking wait on another agent may hold that loop for seconds.
class EndClock {
public:
    using Clock = std::chrono::steady_clock;

    explicit EndClock(pid_t pid)
        : m_descriptor(int(::syscall(SYS_pidfd_open, pid, 0)))
        , m_thread([this] { watch(); })
    {
    }
    ~EndClock()
    {
        m_stop = true;
        m_thread.join();
        if (m_descriptor >= 0)
            ::close(m_descriptor);
    }
    EndClock(const EndClock&) = delete;
    EndClock& operator=(const EndClock&) = delete;

    bool watching() const { return m_descriptor >= 0; }
    bool ended() const { return m_ended; }
    // When the process ended; meaningful once ended().
    Clock::time_point endedAt() const { return Clock::time_point(Clock::duration(m_endedAt.load())); }

private:
    void watch()
    {
        while (m_descriptor >= 0 && !m_stop) {
            pollfd ready { m_descriptor, POLLIN, 0 };
            if (::poll(&ready, 1, 100) > 0) {
                m_endedAt = Clock::now().time_since_epoch().count();
                m_ended = true;
                return;
            }
        }
    }

    const int m_descriptor;
    std::atomic<bool> m_stop { false };
    std::atomic<bool> m_ended { false };
    std::atomic<Clock::rep> m_endedAt { 0 };
    std::thread m_thread;
};

// The host silenced everyone (twenty guests) and closes its window while the service takes connections and
// answers nothing: the room's last calls (twenty un-silencings and the disposal) and the meeting's deletion
// hold the process only seconds past the window's close, and a start right after the close opens a
// window of its own instead of finding the ending process.
TEST_F(MeetingE2E, ClosingAgainstAServiceThatDoesNotAnswerEndsInTimeAndFreesTheStart)
{
    AgentProcess* host = start("host", "member");
    ASSERT_FALSE(HasFailure());
    const QString key = create(*host, QString());
    ASSERT_FALSE(key.isEmpty());
    const QJsonObject live = liveMeeting(key);
    ASSERT_FALSE(live.isEmpty()) << dump(m_state);
    const QString roomId = text(live, "room_id");

    constexpr int kGuests = 20;
    std::vector<std::unique_ptr<Phone>> guests;
    for (int i = 0; i < kGuests; ++i) {
        guests.push_back(std::make_unique<Phone>());
        QString error;
        ASSERT_TRUE(guests.back()->join(serviceUrl(), m_service->caFile(), roomId, text(live, "room_pwd"), &error))
            << error.toStdString();
    }
    // Every guest joined is one the host hears of; silencing everyone then reaches each of them.
    ASSERT_TRUE(serviceShows("chat_rooms", [&](const QJsonObject& state) {
        const QJsonArray members = roomIn(state, roomId).value(QStringLiteral("members")).toArray();
        return members.size() > kGuests
            && everyMember(roomIn(state, roomId), [](const QJsonObject& m) { return m.value(QStringLiteral("connected")).toBool(); });
    })) << dump(m_state);
    // Silencing everyone reaches the members the host has heard of so far: set again until it reached all.
    const auto everyoneSilenced = [&](const QJsonObject& state) {
        return everyMember(roomIn(state, roomId), [](const QJsonObject& m) {
            return m.value(QStringLiteral("owner")).toBool() || m.value(QStringLiteral("shutup")).toInt() != 0;
        });
    };
    ASSERT_TRUE(pollUntil([&] {
        host->send(request("silenceall", { { "on", false } }));
        if (!ok(host->send(request("silenceall", { { "on", true } }))))
            return false;
        return serviceShows("chat_rooms", everyoneSilenced, 3000);
    })) << dump(m_state);

    const pid_t service = pid_t(m_service->processId());
    ASSERT_GT(service, 0);
    ASSERT_EQ(::kill(service, SIGSTOP), 0);
    struct Resume {
        pid_t pid;
        ~Resume() { ::kill(pid, SIGCONT); }
    } resume { service };

    EndClock hostEnd(pid_t(host->process()->processId()));
    ASSERT_TRUE(hostEnd.watching());
    ASSERT_TRUE(ok(host->send("close")));
    const EndClock::Clock::time_point closed = EndClock::Clock::now();

    // The same single-instance key as the host's, folders of its own.
    m_owned.push_back(std::make_unique<AgentProcess>(m_dir.path(), QStringLiteral("hostAgain")));
    AgentProcess* again = m_owned.back().get();
    m_agents << again;
    const bool started = again->start(QStringLiteral(AGENT), serviceUrl(),
        { QStringLiteral("--instance"), QStringLiteral("host") });
    EXPECT_TRUE(started) << again->log().toStdString();
    EXPECT_EQ(text(again->send("page"), "page"), QStringLiteral("page_ready"))
        << "the start found the ending process: " << again->log().toStdString();

    // The program's bound runs from the moment the window's close steps are done and its loop has ended
    // (the agent notes it, and the moment its own exit steps are done): the process is gone within 5 s.
    // A sanitizer build's leak scan follows the program's own exit steps and takes seconds on a busy
    // machine: there the program's own end is held to the bound, the process's to a wider one. Without the
    // bounds the process lived 85 s and more.
    constexpr qint64 kEndBoundMs = 5000;
#if defined(__SANITIZE_ADDRESS__)
    constexpr qint64 kGoneBoundMs = 15000;
#else
    constexpr qint64 kGoneBoundMs = kEndBoundMs;
#endif
    ASSERT_TRUE(pollUntil([&] { return hostEnd.ended(); }, 120000));
    ASSERT_TRUE(pollUntil([&] { return host->process()->state() == QProcess::NotRunning; }, 60000));
    const auto loopEnded = notedMoment(*host, "ended");
    ASSERT_TRUE(loopEnded) << host->log().toStdString();
    // Unnoted when the program's last bound ended the process before its exit steps were done.
    const auto exited = notedMoment(*host, "exited").value_or(hostEnd.endedAt());
    const auto ms = [](EndClock::Clock::duration span) {
        return static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(span).count());
    };
    std::printf("the host: loop ended %lld ms after the close button, its own exit steps done %lld ms and "
                "its process gone %lld ms after that\n",
        ms(*loopEnded - closed), ms(exited - *loopEnded), ms(hostEnd.endedAt() - *loopEnded));
    EXPECT_LE(ms(exited - *loopEnded), kEndBoundMs) << "the program's own end";
    EXPECT_LE(ms(hostEnd.endedAt() - *loopEnded), kGoneBoundMs) << "the process's end";
    EXPECT_EQ(host->process()->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(host->process()->exitCode(), 0) << host->log().toStdString();
    EXPECT_EQ(sanitizerReport(*host).toStdString(), "");
}

// The text of the shared block `name` ("/..."), as the whiteboard program reads it; empty when there is none.
std::string blockText(const std::string& name)
{
    const int fd = ::shm_open(name.c_str(), O_RDONLY, 0);
    if (fd < 0)
        return {};
    constexpr size_t kSize = 1024;
    void* view = ::mmap(nullptr, kSize, PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
    if (view == MAP_FAILED)
        return {};
    const char* text = static_cast<const char*>(view);
    const std::string read(text, ::strnlen(text, kSize));
    ::munmap(view, kSize);
    return read;
}

// The lines of the program's settings file under an agent's folder.
QStringList settingsLines(const AgentProcess& agent)
{
    QFile file(agent.folder() + QStringLiteral("/cfg/conf/Admin.conf"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).split(QLatin1Char('\n')) : QStringList();
}

// How the end of a session goes: cut by the program's bound as soon as the window's close steps are done (a
// machine too busy to give the end its time), or held once the program gave up its place, then let go to
// finish by itself.
enum class EndGoes { CutByTheBound, HeldThenDoneByItself };

class MeetingEnd : public MeetingE2E, public testing::WithParamInterface<EndGoes> { };

// A host's session changes its settings just before the close (the title and sound mode of the meeting it
// creates). However its end goes, a start with the same single-instance key and folders right after the
// close shows them, the first session's settings stand in the file after the second session ended, and the
// whiteboard finds the running program's marker after the first process is gone.
TEST_P(MeetingEnd, TheSessionsSettingsAndTheWhiteboardMarkerStandForTheNextStart)
{
    const bool cut = GetParam() == EndGoes::CutByTheBound;
    const QString instance = QStringLiteral("e2e-end-%1").arg(QCoreApplication::applicationPid());
    const std::string marker
        = "/ZovMeeting_Whiteboard_Key_" + std::to_string(::getuid()) + "_" + instance.toStdString();
    const QString hold = m_dir.path() + QStringLiteral("/hold-end");
    ASSERT_EQ(::mkfifo(QFile::encodeName(hold).constData(), 0600), 0);
    QStringList ending { QStringLiteral("--whiteboard"), instance, QStringLiteral("--end-bound") };
    ending << (cut ? QStringList { QStringLiteral("1") }
                   : QStringList { QStringLiteral("600000"), QStringLiteral("--hold-end"), hold });
    AgentProcess* host = start("host", "member", ending);
    ASSERT_FALSE(HasFailure());
    EXPECT_EQ(blockText(marker), "okay");

    const QString title = QString::fromUtf8("留存的主题");
    constexpr int kMode = 1; // microphone only (the box's second entry); the box shows mode 2 at first
    const QJsonObject created = host->send(
        request("create", { { "title", title }, { "password", QString() }, { "audioMode", kMode } }));
    ASSERT_TRUE(ok(created)) << dump(created);
    ASSERT_TRUE(inMeeting(*host)) << dump(host->send("messages"));

    EndClock hostEnd(pid_t(host->process()->processId()));
    ASSERT_TRUE(hostEnd.watching());
    // The held end goes on once a byte comes through the FIFO, also when the test stops early.
    const auto letGo = [&] {
        const int fd = ::open(QFile::encodeName(hold).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        const bool written = fd >= 0 && ::write(fd, "x", 1) == 1;
        if (fd >= 0)
            ::close(fd);
        return written;
    };
    struct LetGo {
        std::function<bool()> go;
        ~LetGo()
        {
            if (go)
                go();
        }
    } letGoAtLast { cut ? std::function<bool()>() : letGo };
    ASSERT_TRUE(ok(host->send("close")));
    if (cut) {
        ASSERT_TRUE(pollUntil([&] { return hostEnd.ended(); }, 120000));
        ASSERT_TRUE(pollUntil([&] { return host->process()->state() == QProcess::NotRunning; }, 60000));
        EXPECT_TRUE(host->log().contains(QStringLiteral("outlasted its bound"))) << host->log().toStdString();
    } else {
        // Noted once the window's close steps are done and the place is given up.
        ASSERT_TRUE(pollUntil([&] { return notedMoment(*host, "ended").has_value(); }, 120000))
            << host->log().toStdString();
    }

    // The same single-instance key and the same folders as the host's, a control socket of its own.
    m_owned.push_back(std::make_unique<AgentProcess>(m_dir.path(), QStringLiteral("hostAgain")));
    AgentProcess* again = m_owned.back().get();
    m_agents << again;
    ASSERT_TRUE(again->start(QStringLiteral(AGENT), serviceUrl(),
        { QStringLiteral("--data"), host->folder(), QStringLiteral("--instance"), host->name(),
            QStringLiteral("--whiteboard"), instance },
        agentEnvironment()))
        << again->log().toStdString();
    EXPECT_EQ(text(again->send("page"), "page"), QStringLiteral("page_ready"))
        << "the start found the ending process: " << again->log().toStdString();
    const QJsonObject shown = again->send("ready");
    EXPECT_EQ(text(shown, "title"), title) << dump(shown);
    EXPECT_EQ(shown.value(QStringLiteral("audioMode")).toInt(), kMode) << dump(shown);

    if (!cut) {
        EXPECT_FALSE(hostEnd.ended()) << "the end was not held";
        // The host opens the FIFO for reading as soon as its loop has ended: a writer can open it then.
        ASSERT_TRUE(pollUntil(letGo, 60000));
        letGoAtLast.go = nullptr;
        ASSERT_TRUE(pollUntil([&] { return hostEnd.ended(); }, 120000));
        ASSERT_TRUE(pollUntil([&] { return host->process()->state() == QProcess::NotRunning; }, 60000));
        EXPECT_EQ(host->process()->exitCode(), 0) << host->log().toStdString();
        EXPECT_FALSE(host->log().contains(QStringLiteral("outlasted its bound"))) << "the end was its own";
    }
    EXPECT_EQ(blockText(marker), "okay") << "the whiteboard lost the running program";

    EXPECT_EQ(again->stop(), 0) << again->log().toStdString();
    const QStringList lines = settingsLines(*host);
    EXPECT_TRUE(lines.contains(QStringLiteral("LastMeetingTitle : ") + title)) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("LastMeetingAudioType : 1"))) << lines.join('\n').toStdString();
    EXPECT_EQ(blockText(marker), "") << "the marker outlived the program";
}

INSTANTIATE_TEST_SUITE_P(, MeetingEnd, testing::Values(EndGoes::CutByTheBound, EndGoes::HeldThenDoneByItself),
    [](const testing::TestParamInfo<EndGoes>& info) {
        return info.param == EndGoes::CutByTheBound ? "CutByTheBound" : "HeldThenDoneByItself";
    });

// However the event loop ends, the program's end is the window's own: the control server's quit ends the
// loop at once, in the middle of a meeting, and the process still ends with code 0 and no sanitizer report.
enum class QuitWhile { Hosting, CoBroadcasting, Joining };

class MeetingQuit : public MeetingE2E, public testing::WithParamInterface<QuitWhile> { };

TEST_P(MeetingQuit, TheLoopsEndMidMeetingTearsDownCleanly)
{
    AgentProcess* host = start("host", "member");
    AgentProcess* viewer = GetParam() == QuitWhile::Hosting ? nullptr : start("viewer", "demo");
    ASSERT_FALSE(HasFailure());
    const QString key = create(*host, QString());
    ASSERT_FALSE(key.isEmpty());
    std::vector<AgentProcess*> quitting { host };

    if (GetParam() == QuitWhile::Joining) {
        ASSERT_TRUE(ok(join(*viewer, key, QString::fromUtf8("观众"), QString())));
        quitting = { viewer, host };
    } else if (GetParam() == QuitWhile::CoBroadcasting) {
        ASSERT_TRUE(ok(join(*viewer, key, QString::fromUtf8("观众"), QString())));
        ASSERT_TRUE(inMeeting(*viewer)) << dump(viewer->send("messages"));
        const QString viewerId = text(viewer->send("meeting"), "selfId");
        ASSERT_TRUE(ok(viewer->send(request("answer", { { "match", QString::fromUtf8("连麦") }, { "answer", 1 } }))));
        ASSERT_TRUE(clickRow(*host, viewerId, QStringLiteral("video")));
        const QJsonObject seated = host->poll("cobroadcast", [&](const QJsonObject& answer) {
            return contains(answer.value(QStringLiteral("embedded")).toArray(), viewerId);
        }, 90000);
        ASSERT_TRUE(contains(seated.value(QStringLiteral("embedded")).toArray(), viewerId)) << dump(seated);
        quitting = { viewer, host };
    }

    // Each quit ends its loop while the meeting runs: none waits for another's end.
    for (AgentProcess* agent : quitting)
        agent->send("quit");
    for (AgentProcess* agent : quitting) {
        SCOPED_TRACE(agent->name().toStdString());
        QProcess* process = agent->process();
        ASSERT_TRUE(process->state() == QProcess::NotRunning || process->waitForFinished(60000));
        EXPECT_EQ(process->exitStatus(), QProcess::NormalExit) << agent->log().toStdString();
        EXPECT_EQ(process->exitCode(), 0) << agent->log().toStdString();
        EXPECT_EQ(sanitizerReport(*agent).toStdString(), "");
    }
}

INSTANTIATE_TEST_SUITE_P(, MeetingQuit,
    testing::Values(QuitWhile::Hosting, QuitWhile::CoBroadcasting, QuitWhile::Joining),
    [](const testing::TestParamInfo<QuitWhile>& info) {
        switch (info.param) {
        case QuitWhile::Hosting:
            return "Hosting";
        case QuitWhile::CoBroadcasting:
            return "CoBroadcasting";
        case QuitWhile::Joining:
            break;
        }
        return "Joining";
    });

// A co-broadcast whose network is cut once it plays: the viewer's push, or the host's pull of the viewer's
// stream. Each side is told once within the bound (the pull's loss reaches the viewer in the host's
// "End.Lianmai" with its reason), the viewer pushes no more and the host frees the viewer's seat and tile;
// nothing else is taken (the viewer watches on, the meeting goes on). Once the network is back, the host
// invites from the row again and the viewer's picture plays.
struct CutConnection {
    const char* name;
    bool push; // the viewer's push; else the host's pull of the viewer's stream
};

void PrintTo(const CutConnection& cut, std::ostream* out) { *out << cut.name; }

class MeetingCut : public MeetingE2E, public testing::WithParamInterface<CutConnection> {
protected:
    // A connection that was up is told lost past the engine's 30 s bound on the far end's proofs; media comes
    // within seconds, and is waited for up to the shared bound.
    static constexpr int kToldWithinMs = 45000;
    static constexpr int kMediaWithinMs = testsupport::kSafetyBoundMs;

    // The picture of the host's tile of `userId` once it shows the viewer's camera; the last one seen.
    static QImage hostTileOf(AgentProcess& host, const QString& userId)
    {
        return tileWhere(host, userId, tileShowsCamera, kMediaWithinMs);
    }

    static bool hasTileOf(const QJsonObject& tiles, const QString& userId)
    {
        for (const QJsonValue& value : tiles.value(QStringLiteral("tiles")).toArray()) {
            if (text(value.toObject(), "userId") == userId)
                return true;
        }
        return false;
    }

    // How many messages (boxes, prompts, notices) the agent showed with exactly this text.
    static int shown(AgentProcess& agent, const QString& wanted)
    {
        int count = 0;
        for (const QJsonValue& message : agent.send("messages").value(QStringLiteral("messages")).toArray())
            count += text(message.toObject(), "text") == wanted ? 1 : 0;
        return count;
    }

    // The host-candidate ports of the cut connection's offer, once it was sent.
    static std::vector<int> cutPorts(AgentProcess& host, AgentProcess& viewer, bool push, const QString& viewerId)
    {
        std::vector<int> ports;
        AgentProcess& side = push ? viewer : host;
        side.poll("offers", [&](const QJsonObject& answer) {
            const QString offer = push ? text(answer, "push")
                                       : answer.value(QStringLiteral("pulls")).toObject().value(viewerId).toString();
            ports = testsupport::candidatePorts(offer.toStdString());
            return !ports.empty();
        });
        return ports;
    }

    // The "End.Lianmai" commands the room carried for `userId`: their reasons, in order ("" for none).
    QStringList endingsFor(const QString& userId) const
    {
        QStringList reasons;
        for (const QJsonObject& command : m_phone.commands()) {
            if (text(command, "type") == QLatin1String("End.Lianmai") && idText(command.value(QStringLiteral("student_id"))) == userId)
                reasons << text(command, "reason");
        }
        return reasons;
    }
};

TEST_P(MeetingCut, CutCoBroadcastEndsOnceOnBothSidesAndInvitingAgainPlays)
{
    const CutConnection& row = GetParam();
    const QString viewerNotice = QString::fromUtf8("[观看端]连麦已中断。\n[连接]错误: 连接已中断");
    const QString hostNotice = QString::fromUtf8("连麦失败，请重试。\n错误: 连接已中断");

    AgentProcess* host = start("host", "member");
    AgentProcess* viewer = start("viewer", "demo");
    ASSERT_FALSE(HasFailure());
    const QString key = create(*host, QString());
    ASSERT_FALSE(key.isEmpty());
    const QJsonObject live = liveMeeting(key);
    ASSERT_FALSE(live.isEmpty()) << dump(m_state);
    // The phone hears every command of the room.
    QString error;
    ASSERT_TRUE(m_phone.join(serviceUrl(), m_service->caFile(), text(live, "room_id"), text(live, "room_pwd"), &error))
        << error.toStdString();
    ASSERT_TRUE(ok(join(*viewer, key, QString::fromUtf8("观众"), QString())));
    ASSERT_TRUE(inMeeting(*viewer)) << dump(viewer->send("messages")) << viewer->log().toStdString();
    const QString viewerId = text(viewer->send("meeting"), "selfId");
    ASSERT_TRUE(colourbars::showsBars(frameWhere(*viewer, colourbars::showsBars, kMediaWithinMs)))
        << viewer->log().toStdString();

    // The viewer accepts every invitation; the host invites it from its row and plays its camera.
    ASSERT_TRUE(ok(viewer->send(request("answer", { { "match", QString::fromUtf8("连麦") }, { "answer", 1 } }))));
    const auto invite = [&] { return clickRow(*host, viewerId, QStringLiteral("video")); };
    ASSERT_TRUE(invite());
    ASSERT_TRUE(tileShowsCamera(hostTileOf(*host, viewerId)))
        << dump(host->send("messages")) << "\nthe service's last lines:\n" << m_service->log().toStdString();
    ASSERT_TRUE(viewer->send("cobroadcast").value(QStringLiteral("pushing")).toBool());
    const std::vector<int> ports = cutPorts(*host, *viewer, row.push, viewerId);
    ASSERT_FALSE(ports.empty()) << dump(row.push ? viewer->send("offers") : host->send("offers"));
    ASSERT_EQ(shown(*viewer, viewerNotice), 0);
    ASSERT_EQ(shown(*host, hostNotice), 0);

    auto cut = std::make_unique<testsupport::UdpCut>(ports);
    ASSERT_TRUE(cut->ok()) << cut->error();
    QElapsedTimer sinceCut;
    sinceCut.start();

    // Told: the viewer pushes no more and shows its notice; the host, whose pull was cut, shows its own and
    // tells the viewer why it ended.
    const bool told = pollUntil([&] {
        return shown(*viewer, viewerNotice) >= 1 && !viewer->send("cobroadcast").value(QStringLiteral("pushing")).toBool(true)
            && (row.push || shown(*host, hostNotice) >= 1);
    }, kToldWithinMs);
    const qint64 toldMs = sinceCut.elapsed();
    ASSERT_TRUE(told) << "viewer: " << dump(viewer->send("messages")) << dump(viewer->send("cobroadcast"))
                      << "\nhost: " << dump(host->send("messages")) << "\nEnd.Lianmai reasons: "
                      << endingsFor(viewerId).join(' ').toStdString() << "\nviewer's log:\n"
                      << viewer->log().toStdString() << "\nhost's log:\n" << host->log().toStdString();
    std::printf("%s cut: told after %lld ms\n", row.name, static_cast<long long>(toldMs));
    if (!row.push) {
        EXPECT_TRUE(pollUntil([&] { return !endingsFor(viewerId).isEmpty(); }))
            << "the host's End.Lianmai did not come";
        EXPECT_EQ(endingsFor(viewerId).value(0), QStringLiteral("connection_lost"));
    }

    // Freed on the host's side: neither seat nor tile, once the viewer's ending came.
    const QJsonObject freed = host->poll("cobroadcast", [&](const QJsonObject& answer) {
        return !contains(answer.value(QStringLiteral("members")).toArray(), viewerId)
            && !contains(answer.value(QStringLiteral("embedded")).toArray(), viewerId)
            && !contains(answer.value(QStringLiteral("waiting")).toArray(), viewerId);
    }, kToldWithinMs);
    EXPECT_FALSE(contains(freed.value(QStringLiteral("members")).toArray(), viewerId)) << dump(freed);
    EXPECT_FALSE(contains(freed.value(QStringLiteral("embedded")).toArray(), viewerId)) << dump(freed);
    const QJsonObject tiles = host->poll("tiles", [&](const QJsonObject& answer) { return !hasTileOf(answer, viewerId); }, kToldWithinMs);
    EXPECT_FALSE(hasTileOf(tiles, viewerId)) << dump(tiles);

    // Nothing else is taken: the viewer watches the meeting's pictures move on, both stay in the meeting and
    // the host streams.
    const QImage after = frameWhere(*viewer, colourbars::showsBars, kMediaWithinMs);
    ASSERT_TRUE(colourbars::showsBars(after)) << viewer->log().toStdString();
    const std::optional<int> square = colourbars::squareCentre(after);
    const QImage later = frameWhere(*viewer, [&](const QImage& image) {
        const std::optional<int> now = colourbars::squareCentre(image);
        return colourbars::showsBars(image) && now && square && std::abs(*now - *square) > 4;
    }, kMediaWithinMs);
    EXPECT_NE(colourbars::squareCentre(later), square) << "the viewer's pictures stopped";
    const QJsonObject hostMeeting = host->send("meeting");
    EXPECT_TRUE(hostMeeting.value(QStringLiteral("running")).toBool() && hostMeeting.value(QStringLiteral("streaming")).toBool())
        << dump(hostMeeting);
    EXPECT_TRUE(viewer->send("meeting").value(QStringLiteral("running")).toBool());

    // The network back, the host invites again from the row and the viewer's camera plays.
    cut.reset();
    ASSERT_TRUE(invite()) << dump(host->send("rows"));
    EXPECT_TRUE(tileShowsCamera(hostTileOf(*host, viewerId))) << dump(host->send("messages")) << dump(viewer->send("messages"));
    EXPECT_TRUE(viewer->send("cobroadcast").value(QStringLiteral("pushing")).toBool());

    // Each side was told once, the whole way through; the pull's loss was the host's alone to tell (a cut
    // push silences the host's pull of it as well, so the host may tell it too, once).
    EXPECT_EQ(shown(*viewer, viewerNotice), 1) << dump(viewer->send("messages"));
    if (row.push)
        EXPECT_LE(shown(*host, hostNotice), 1) << dump(host->send("messages"));
    else
        EXPECT_EQ(shown(*host, hostNotice), 1) << dump(host->send("messages"));
    EXPECT_LE(endingsFor(viewerId).size(), 1) << endingsFor(viewerId).join(' ').toStdString();
    std::printf("%s cut: the host told %d time(s), End.Lianmai reasons: %s\n", row.name, shown(*host, hostNotice),
        endingsFor(viewerId).join(' ').toStdString().c_str());
    // Each ends cleanly: its meeting's last calls and the sanitizers' exit scan take their time on a busy
    // machine, the bound is far past them.
    for (AgentProcess* agent : { host, viewer }) {
        QElapsedTimer ending;
        ending.start();
        EXPECT_EQ(agent->terminate(120000), 0) << agent->name().toStdString() << ": " << agent->log().toStdString();
        std::printf("%s cut: %s ended %lld ms after SIGTERM\n", row.name, qPrintable(agent->name()),
            static_cast<long long>(ending.elapsed()));
    }
}

INSTANTIATE_TEST_SUITE_P(, MeetingCut,
    testing::Values(CutConnection { "Push", true }, CutConnection { "HostPull", false }),
    [](const testing::TestParamInfo<CutConnection>& info) { return std::string(info.param.name); });

// A class through a pause of the whole network between the programs and the service: every UDP datagram (the
// media) and every TCP segment to or from the service (its HTTP requests and chat rooms) is lost, while the
// host hosts with a viewer and a co-broadcaster. A pause shorter than the bound on the far ends' proofs
// (30 s) ends nothing: nobody is told anything, the viewer's picture and the co-broadcaster's tile at the
// host move again within 5 s of the return (as the agents saw the pictures arrive), on the same
// connections, in the same meeting and room, and the chat goes on. A cut past the bound ends the class as
// any lost connection does: the host's meeting ends with its notice, the viewer's and the co-broadcaster's
// pages close.
class MeetingPause : public MeetingE2E, public testing::WithParamInterface<int> {
protected:
    static constexpr int kProofBoundMs = 30000; // the engine's bound on its far ends' proofs
    static constexpr int kMovesWithinMs = 5000;

    // Whether the agent's meeting still runs on its meeting page.
    static bool inClass(AgentProcess& agent)
    {
        return agent.send("meeting").value(QStringLiteral("running")).toBool()
            && text(agent.send("page"), "page") != QLatin1String("page_ready");
    }

    // The room number the agent's meeting runs under: the one it hosts, or the one it joined.
    static QString roomNumber(AgentProcess& agent, bool hosting)
    {
        return text(
            agent.send(request("data", { { "key", hosting ? "meeting_key_main" : "meeting_key_client" } })),
            "text");
    }

    // When the viewer's pictures and the host's of `memberId` came again (wall-clock milliseconds): the first
    // of each at or after `since`, as the agents' clocks saw them arrive; -1 for none yet, or no such
    // connection.
    static std::pair<qint64, qint64> picturesSince(
        AgentProcess& viewer, AgentProcess& host, const QString& memberId, qint64 since)
    {
        const QJsonObject request { { QStringLiteral("cmd"), QStringLiteral("framessince") },
            { QStringLiteral("since"), since } };
        const QJsonObject atViewer = viewer.send(request);
        const QJsonObject atHost = host.send(request);
        return { qint64(atViewer.value(QStringLiteral("main")).toDouble(-1)),
            qint64(atHost.value(QStringLiteral("pulls")).toObject().value(memberId).toDouble(-1)) };
    }

    // Everything each agent was told so far.
    static std::string told(std::initializer_list<AgentProcess*> agents)
    {
        std::string all;
        for (AgentProcess* agent : agents)
            all += agent->name().toStdString() + ": " + dump(agent->send("messages")) + '\n';
        return all;
    }
};

TEST_P(MeetingPause, APauseOfTheWholeNetworkEndsNothingACutPastTheBoundEndsTheClass)
{
    const int cutMs = GetParam() * 1000;
    const bool ends = cutMs > kProofBoundMs;
    AgentProcess* host = start("host", "member");
    AgentProcess* viewer = start("viewer", "demo");
    AgentProcess* guest = start("guest", "lifetime");
    ASSERT_FALSE(HasFailure());
    const QString key = create(*host, QString());
    ASSERT_FALSE(key.isEmpty());
    const QJsonObject live = liveMeeting(key);
    ASSERT_FALSE(live.isEmpty()) << dump(m_state);
    ASSERT_TRUE(ok(join(*viewer, key, QString::fromUtf8("学生甲"), QString())));
    ASSERT_TRUE(ok(join(*guest, key, QString::fromUtf8("学生乙"), QString())));
    for (AgentProcess* member : { viewer, guest })
        ASSERT_TRUE(inMeeting(*member)) << dump(member->send("messages")) << member->log().toStdString();
    const QString guestId = text(guest->send("meeting"), "selfId");
    ASSERT_TRUE(
        colourbars::showsBars(frameWhere(*viewer, colourbars::showsBars, testsupport::kSafetyBoundMs)))
        << viewer->log().toStdString();
    ASSERT_TRUE(
        ok(guest->send(request("answer", { { "match", QString::fromUtf8("连麦") }, { "answer", 1 } }))));
    ASSERT_TRUE(clickRow(*host, guestId, QStringLiteral("video")));
    const QImage tile = tileWhere(
        *host, guestId, [](const QImage& picture) { return tileNumber(picture).has_value(); },
        testsupport::kSafetyBoundMs);
    ASSERT_TRUE(tileNumber(tile).has_value()) << dump(host->send("messages"));
    ASSERT_TRUE(guest->send("cobroadcast").value(QStringLiteral("pushing")).toBool());

    // What the class stands on: its connections (by their offers), its stream and its room.
    const QString mainOffer = text(viewer->send("offers"), "main");
    const QString pushOffer = text(guest->send("offers"), "push");
    const QString pullOffer
        = host->send("offers").value(QStringLiteral("pulls")).toObject().value(guestId).toString();
    ASSERT_FALSE(mainOffer.isEmpty() || pushOffer.isEmpty() || pullOffer.isEmpty());
    const std::string toldBefore = told({ host, viewer, guest });
    const QJsonArray streamers = liveMeeting(key).value(QStringLiteral("streamers")).toArray();
    ASSERT_GE(streamers.size(), 2) << dump(m_state);
    EXPECT_EQ(roomNumber(*viewer, false), key);
    EXPECT_EQ(roomNumber(*guest, false), key);
    // The agents clock the pictures as they come, from now on.
    const qint64 clocked = QDateTime::currentMSecsSinceEpoch();
    ASSERT_TRUE(pollUntil([&] {
        const auto [picture, tile] = picturesSince(*viewer, *host, guestId, clocked);
        return picture >= 0 && tile >= 0;
    })) << "the agents' clocks saw no picture";

    // The cut is made and ended on a thread of its own, so that its length is the test's whatever the agents'
    // answers take meanwhile.
    const int servicePort = QUrl(serviceUrl()).port();
    std::promise<std::string> made;
    std::future<std::string> cutMade = made.get_future();
    std::atomic<bool> cutOver { false };
    std::atomic<qint64> returned { 0 }; // when the cut ended (wall-clock milliseconds)
    std::thread cutting([&] {
        testsupport::UdpCut cut(testsupport::WholeNetwork { { servicePort } });
        made.set_value(cut.ok() ? std::string() : cut.error());
        if (cut.ok())
            std::this_thread::sleep_for(std::chrono::milliseconds(cutMs));
        returned = QDateTime::currentMSecsSinceEpoch();
        cutOver = true;
    });
    const std::string cutError = cutMade.get();
    // Watched through the cut: when the first of them leaves its class. The pictures left standing once no
    // media came for seconds are kept, to tell new ones from them. The agents are left alone for the cut's
    // last moment, so that the first look after it comes at once.
    qint64 endedMs = -1;
    QImage frozenPicture;
    std::optional<uint32_t> frozenNumber;
    QElapsedTimer inCut;
    inCut.start();
    pollUntil(
        [&] {
            if (cutOver || inCut.elapsed() >= cutMs - 1500)
                return true;
            if (endedMs < 0 && !(inClass(*host) && inClass(*viewer) && inClass(*guest)))
                endedMs = inCut.elapsed();
            if (frozenPicture.isNull() && !frozenNumber && inCut.elapsed() >= std::min(cutMs - 2000, 4000)) {
                frozenPicture = shownPicture(viewer->send("frames"));
                frozenNumber = tileNumber(tilePicture(host->send("tiles"), guestId));
            }
            return false;
        },
        cutMs + testsupport::kSafetyBoundMs);
    pollUntil([&] { return cutOver.load(); }, testsupport::kSafetyBoundMs);
    cutting.join();
    ASSERT_EQ(cutError, "");
    std::printf("cut of %d s: the first end %lld ms into it\n", GetParam(), static_cast<long long>(endedMs));

    if (ends) {
        // As any lost connection ends it: past the bound, the host's push and the members' pulls are lost.
        EXPECT_GE(endedMs, kProofBoundMs - 5000) << "ended before the bound, or not in the cut";
        const QString notice = QString::fromUtf8("直播出现异常，请稍后重试");
        EXPECT_TRUE(hasMessage(
            host->poll("messages", [&](const QJsonObject& answer) { return hasMessage(answer, notice); }),
            notice))
            << told({ host });
        for (AgentProcess* agent : { host, viewer, guest }) {
            EXPECT_TRUE(pollUntil([&] { return !inClass(*agent); })) << agent->name().toStdString();
            if (agent != host) {
                EXPECT_EQ(text(agent->send("page"), "page"), QStringLiteral("page_ready"))
                    << agent->name().toStdString();
            }
        }
        return;
    }

    // Nothing ended, and nobody was told anything.
    EXPECT_EQ(endedMs, -1) << told({ host, viewer, guest });
    ASSERT_TRUE(!frozenPicture.isNull() && frozenNumber.has_value()) << "no picture stood still in the cut";
    // The viewer's picture and the co-broadcaster's tile come again, on the connections they had, and move.
    std::pair<qint64, qint64> again { -1, -1 };
    pollUntil(
        [&] {
            again = picturesSince(*viewer, *host, guestId, returned);
            return again.first >= 0 && again.second >= 0;
        },
        testsupport::kSafetyBoundMs);
    const qint64 pictureMs = again.first >= 0 ? again.first - returned : -1;
    const qint64 tileMs = again.second >= 0 ? again.second - returned : -1;
    std::printf(
        "cut of %d s: the viewer's pictures came again %lld ms after the return, the co-broadcaster's "
        "at the host %lld ms\n",
        GetParam(), static_cast<long long>(pictureMs), static_cast<long long>(tileMs));
    EXPECT_GE(pictureMs, 0) << "the viewer's picture stood still";
    EXPECT_LE(pictureMs, kMovesWithinMs);
    EXPECT_GE(tileMs, 0) << "the co-broadcaster's tile stood still";
    EXPECT_LE(tileMs, kMovesWithinMs);
    EXPECT_TRUE(pollUntil([&] { return pictureMoved(frozenPicture, shownPicture(viewer->send("frames"))); }))
        << "the viewer's picture shows what it showed in the cut";
    EXPECT_TRUE(pollUntil([&] {
        const std::optional<uint32_t> number = tileNumber(tilePicture(host->send("tiles"), guestId));
        return number && *number != *frozenNumber;
    })) << "the co-broadcaster's tile shows what it showed in the cut";
    EXPECT_EQ(text(viewer->send("offers"), "main"), mainOffer);
    EXPECT_EQ(text(guest->send("offers"), "push"), pushOffer);
    EXPECT_EQ(
        host->send("offers").value(QStringLiteral("pulls")).toObject().value(guestId).toString(), pullOffer);
    const QJsonObject seats = host->send("cobroadcast");
    EXPECT_TRUE(contains(seats.value(QStringLiteral("members")).toArray(), guestId)) << dump(seats);
    EXPECT_TRUE(guest->send("cobroadcast").value(QStringLiteral("pushing")).toBool());
    for (AgentProcess* agent : { host, viewer, guest }) {
        EXPECT_TRUE(inClass(*agent)) << agent->name().toStdString();
        EXPECT_EQ(roomNumber(*agent, agent == host), key) << agent->name().toStdString();
    }
    EXPECT_TRUE(host->send("meeting").value(QStringLiteral("streaming")).toBool());
    EXPECT_EQ(told({ host, viewer, guest }), toldBefore);

    // The service holds the same meeting, stream and room, with everyone in it; the chat goes on.
    const QJsonObject after = liveMeeting(key);
    EXPECT_EQ(text(after, "room_id"), text(live, "room_id")) << dump(after);
    EXPECT_EQ(after.value(QStringLiteral("streamers")).toArray(), streamers) << dump(after);
    const QString said = QString::fromUtf8("网络回来了");
    ASSERT_TRUE(ok(viewer->send(request("chat", { { "text", said } }))));
    for (AgentProcess* agent : { host, viewer, guest }) {
        const QJsonObject items = agent->poll(
            "chatitems", [&](const QJsonObject& answer) { return chatCount(answer, said) == 1; });
        EXPECT_EQ(chatCount(items, said), 1) << agent->name().toStdString() << ": " << agent->log().toStdString();
    }
    EXPECT_TRUE(serviceShows("chat_rooms", [&](const QJsonObject& state) {
        const QJsonObject room = roomIn(state, text(live, "room_id"));
        return room.value(QStringLiteral("members")).toArray().size() >= 3
            && everyMember(
                room, [](const QJsonObject& m) { return m.value(QStringLiteral("connected")).toBool(); });
    })) << dump(m_state) << m_service->log().toStdString();
}

// 5, 10 and 20 s: nothing ends; 45 s: past the bound, the class ends.
INSTANTIATE_TEST_SUITE_P(, MeetingPause, testing::Values(5, 10, 20, 45),
    [](const testing::TestParamInfo<int>& info) { return "Cut" + std::to_string(info.param) + "s"; });

} // namespace
