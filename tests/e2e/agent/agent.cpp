#include "agent.h"

#include "app/zovmeetingapplication.h"
#include "global/customevents.h"
#include "global/eventdeliverer.h"
#include "global/loginkeys.h"
#include "global/meetingprompt.h"
#include "global/menurunner.h"
#include "global/settings.h"
#include "media/openglwidget.h"
#include "media/painterwidget.h"
#include "media/peerconnectionwrapper.h"
#include "net/netmanager.h"
#include "ui/Dialog/cameraselectdialog.h"
#include "ui/Dialog/logindialog.h"
#include "ui/mainwindow.h"
#include "global/roomkeys.h"
#include "ui/part/meetingchatroomform.h"
#include "ui/part/meetingmainctrlform.h"
#include "ui/part/meetingmainform.h"
#include "ui/part/meetingmemberitemform.h"
#include "ui/part/memberinteractform.h"
#include "ui/part/memberlistwidget.h"
#include "ui/part/newmeetingreadyform.h"

#include "support/colourbars.h"

#include <bridge/abstract_config.h>
#include <bridge/bridge_init.h>
#include <bridge/dataauth.h>
#include <bridge/interface.h>

#include <capture/syntheticcamera.h>
#include <chatwidgets/chatmanager.h>
#include <chatwidgets/chatwidget.h>
#include <studio/screengrabber.h>
#include <studio/sourcewidget.h>
#include <studio/zovmwidget.h>

#include <libyuv/convert_argb.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QScreen>
#include <QCryptographicHash>
#include <QDateTime>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

namespace {

constexpr int kDesktopWidth = 1280;
constexpr int kDesktopHeight = 720;
// The sound mode (0 system sound only, 1 microphone only, 2 both, 3 none) of each entry of the ready page's
// sound box, in order.
constexpr int kModeOfVoicesIndex[] = { 2, 1, 0, 3 };

QString pngBase64(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QString::fromLatin1(bytes.toBase64());
}

QImage imageOf(const I420FramePtr& frame)
{
    if (!frame || !frame->data || frame->width == 0 || frame->height == 0)
        return {};
    QImage image(int(frame->width), int(frame->height), QImage::Format_ARGB32);
    libyuv::I420ToARGB(frame->dataY(), int(frame->strideY()), frame->dataU(), int(frame->strideU()), frame->dataV(),
        int(frame->strideV()), image.bits(), image.bytesPerLine(), image.width(), image.height());
    return image;
}

QString nameOf(const QWidget* widget)
{
    QString name = widget->objectName().isEmpty() ? QString::fromLatin1(widget->metaObject()->className())
                                                   : widget->objectName();
    for (const QWidget* parent = widget->parentWidget(); parent; parent = parent->parentWidget()) {
        if (!parent->objectName().isEmpty() && !parent->objectName().startsWith(QLatin1String("qt_"))) {
            name = parent->objectName() + '/' + name;
            break;
        }
    }
    return name;
}

QJsonArray labelTexts(const QWidget* widget)
{
    QJsonArray texts;
    for (const QLabel* label : widget->findChildren<QLabel*>()) {
        if (!label->text().isEmpty())
            texts.append(label->text());
    }
    return texts;
}

template <typename T>
QList<T*> allOf()
{
    QList<T*> found;
    for (QWidget* widget : QApplication::allWidgets()) {
        if (T* typed = qobject_cast<T*>(widget))
            found.append(typed);
    }
    return found;
}

// The colour bars with the square one step further at every grab, like a desktop that changes.
bool grabPattern(DesktopPicture& picture)
{
    static std::atomic<uint32_t> number { 0 };
    const QImage image = colourbars::draw(kDesktopWidth, kDesktopHeight, number++);
    picture.width = image.width();
    picture.height = image.height();
    picture.stride = image.bytesPerLine();
    picture.bgra.resize(size_t(picture.stride) * size_t(picture.height));
    std::memcpy(picture.bgra.data(), image.constBits(), picture.bgra.size());
    return true;
}

template <typename T>
T* first()
{
    const QList<T*> found = allOf<T>();
    return found.isEmpty() ? nullptr : found.first();
}

// Types into a line edit of `parent` as a user would: its text replaced.
bool type(QWidget* parent, const char* name, const QString& text)
{
    auto* edit = parent->findChild<QLineEdit*>(QLatin1String(name));
    if (!edit)
        return false;
    edit->setText(text);
    return true;
}

bool click(QWidget* parent, const char* name)
{
    auto* button = parent->findChild<QPushButton*>(QLatin1String(name));
    if (!button || !button->isEnabled())
        return false;
    button->click();
    return true;
}

QString dataText(const char* key)
{
    if (!CD || !CD->data)
        return QString();
    return QString::fromUtf8(CD->data->get_data(key, bg::Value("")).toStdString("").c_str());
}


qint64 idOf(const QJsonObject& request, const char* key = "userId")
{
    const QJsonValue value = request.value(QLatin1String(key));
    return value.isString() ? value.toString().toLongLong() : qint64(value.toDouble());
}

MeetingMemberItemForm* rowOf(qint64 userId)
{
    for (MeetingMemberItemForm* row : allOf<MeetingMemberItemForm>()) {
        if (row->isMember(userId) && row->isVisible())
            return row;
    }
    // The list gives widgets to the rows in view only: the member's row is scrolled into view, as a user
    // would scroll to it.
    for (MemberListWidget* list : allOf<MemberListWidget>()) {
        for (int i = 0; i < list->count(); ++i) {
            if (list->rowState(i)->record.userId != userId)
                continue;
            list->scrollToItem(list->item(i));
            list->placeRows();
            if (MeetingMemberItemForm* row = list->rowWidget(i))
                return row;
        }
    }
    return nullptr;
}

// The pointer rests on the row: the host's buttons of that row show, as they do for a user.
void hover(QWidget* row)
{
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(row, &enter);
}

bool clickShown(QWidget* parent, const char* name)
{
    auto* button = parent->findChild<QPushButton*>(QLatin1String(name));
    if (!button || !button->isVisibleTo(parent) || !button->isEnabled())
        return false;
    button->click();
    return true;
}

// The synthetic camera listed alone, with 320 x 240 beside its usual modes.
void listSyntheticCamera()
{
    const char* variable = std::getenv(capture::kSyntheticCameraVariable);
    const std::wstring name = QString::fromUtf8(variable && *variable ? variable : "Tavicast Test Camera").toStdWString();
    std::vector<capture::SyntheticCapability> modes;
    for (const capture::SyntheticCapability& mode : capture::defaultSyntheticCapabilities()) {
        if (mode.width == 640 && mode.height == 480) {
            capture::SyntheticCapability small = mode;
            small.width = 320;
            small.height = 240;
            modes.push_back(small);
        }
    }
    for (const capture::SyntheticCapability& mode : capture::defaultSyntheticCapabilities())
        modes.push_back(mode);
    capture::setCatalog([name, modes](const GUID& category) {
        std::vector<capture::DeviceEntry> entries;
        if (category == CLSID_VideoInputDeviceCategory)
            entries.push_back(capture::syntheticCameraEntry(name, modes));
        return entries;
    });
}

// The camera dialog as a user leaves it: the synthetic camera, 320 x 240. False when it offers neither.
bool chooseSmallSyntheticCamera()
{
    CameraSelectDialog* dialog = first<CameraSelectDialog>();
    auto* cameras = dialog ? dialog->findChild<QComboBox*>(QStringLiteral("comboBox_camera_name")) : nullptr;
    auto* modes = dialog ? dialog->findChild<QComboBox*>(QStringLiteral("comboBox_camera_resolution")) : nullptr;
    if (!cameras || !modes || cameras->count() == 0)
        return false;
    cameras->setCurrentIndex(0);
    for (int i = 0; i < modes->count(); ++i) {
        if (modes->itemText(i).contains(QLatin1String("320")) && modes->itemText(i).contains(QLatin1String("240"))) {
            modes->setCurrentIndex(i);
            return true;
        }
    }
    return false;
}

QJsonObject imageAnswer(const QWidget* widget, const QImage& image)
{
    return QJsonObject { { QStringLiteral("renderer"), nameOf(widget) }, { QStringLiteral("visible"), widget->isVisible() },
        { QStringLiteral("width"), image.width() }, { QStringLiteral("height"), image.height() },
        { QStringLiteral("png"), image.isNull() ? QString() : pngBase64(image) } };
}

// When the pictures of one connection reached its owner (wall-clock milliseconds, the same clock as the
// test's on this machine), the latest few thousand; each picture then goes on to the observer it was meant
// for. Put between a connection and its owner by "clockframes", so that a test can tell when pictures came
// again after a pause whatever its own questions took.
class FrameClock : public RemoteVideoObserver {
public:
    explicit FrameClock(RemoteVideoObserver* next)
        : m_next(next)
    {
    }

    void onRemoteFrame(const char* sourceId, const I420FramePtr& frame) override
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_times.push_back(QDateTime::currentMSecsSinceEpoch());
            if (m_times.size() > 4096)
                m_times.pop_front();
        }
        if (m_next)
            m_next->onRemoteFrame(sourceId, frame);
    }

    // The first picture at or after `since`; -1 when none came since.
    qint64 firstSince(qint64 since) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto first = std::lower_bound(m_times.begin(), m_times.end(), since);
        return first == m_times.end() ? -1 : *first;
    }

private:
    RemoteVideoObserver* const m_next;
    mutable std::mutex m_mutex;
    std::deque<qint64> m_times;
};

// The clocks, by connection id. Never freed: a connection's thread may hand a picture to its clock while the
// program ends.
std::map<QString, FrameClock*>& frameClocks()
{
    static auto* clocks = new std::map<QString, FrameClock*>;
    return *clocks;
}

// The clock of the connection, put in place the first time.
FrameClock* clockOf(PeerConnectionWrapper* connection)
{
    FrameClock*& clock = frameClocks()[connection->sourceId()];
    if (!clock) {
        clock = new FrameClock(connection->observer.load());
        connection->observer = clock;
    }
    return clock;
}

} // namespace

bool presetVideo(const QString& size, const QString& fps)
{
    bg::Abstract_Config* store = CD ? CD->config : nullptr;
    const QStringList sides = size.split(QLatin1Char('x'));
    bool wide = false, high = false, rate = false;
    const QSize video = sides.size() == 2 ? QSize(sides[0].toInt(&wide), sides[1].toInt(&high)) : QSize();
    const int framesPerSecond = fps.toInt(&rate);
    if (!store || !wide || !high || !rate || video.isEmpty() || framesPerSecond <= 0)
        return false;
    cfgSetSize(store, kCfgVideoSize, video);
    cfgSetInt(store, kCfgVideoFps, framesPerSecond);
    store->save();
    return true;
}

bool presetSignIn(const QString& account, const QString& password)
{
    bg::Abstract_Config* store = CD ? CD->config : nullptr;
    if (account.isEmpty() || password.isEmpty() || !store)
        return false;
    const QByteArray digest = QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Md5).toHex();
    cfgSetStdString(store, kCfgKeyAuto, "1");
    cfgSetStdString(store, kCfgAccount, account.toUtf8().constData());
    cfgSetStdString(store, kCfgPassword, digest.constData());
    store->save();
    return true;
}

// Media under the sanitizers on a busy machine connects slowly: every studio's push gets more time,
// including those of meeting forms made after the meeting was asked for. A studio is shown (polished)
// before its push starts.
bool Agent::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Polish) {
        if (auto* studio = qobject_cast<ZovMWidget*>(watched))
            studio->setConnectTimeoutMs(60000);
    }
    return QObject::eventFilter(watched, event);
}

Agent::Agent(ZovMeetingApplication& app, QObject* parent)
    : QObject(parent)
    , m_app(app)
{
    qApp->installEventFilter(this);
    m_app.setMessageSink([this](const QString& title, const QString& text, int buttons) {
        recordMessage(QStringLiteral("box"), title, text, buttons);
    });
    setMeetingPromptHook([this](const MeetingPrompt& prompt) { return answerPrompt(prompt); });
    setMenuRunner([this](QMenu& menu, QPoint) -> QAction* {
        QJsonArray items;
        QAction* chosen = nullptr;
        for (QAction* action : menu.actions()) {
            items.append(action->text());
            if (!m_menuChoice.isEmpty() && action->text() == m_menuChoice)
                chosen = action;
        }
        m_menus.append(QJsonObject { { QStringLiteral("items"), items },
            { QStringLiteral("chosen"), chosen ? chosen->text() : QString() } });
        m_menuChoice.clear();
        return chosen;
    });
    studio::setScreenGrabber(grabPattern);
    listSyntheticCamera();
    // Every offer goes out as a request task tagged with its connection's id, and comes back with the
    // task's outcome: kept, so that a test may cut the network under one connection's candidates.
    connect(NetManager::instance(), &NetManager::SRVGetRtcSdpResult, this,
        [this](bool, const QString&, int, const QString&, const QString& uuid, const QString& sdp) { keepOffer(uuid, sdp); });
    addCommands();
    addMeetingCommands();
}

Agent::~Agent()
{
    capture::setCatalog({});
    setMenuRunner({});
    studio::setScreenGrabber({});
    setMeetingPromptHook({});
    m_app.setMessageSink({});
}

// The prompt stays open for the rule's delay, as a modal box would, with the event loop running.
int Agent::answerPrompt(const MeetingPrompt& prompt)
{
    recordMessage(QStringLiteral("prompt"), prompt.title, prompt.text, prompt.buttons);
    PromptRule rule;
    for (const PromptRule& candidate : m_promptRules) {
        if (prompt.text.contains(candidate.match)) {
            rule = candidate;
            break;
        }
    }
    if (rule.delayMs > 0) {
        QEventLoop wait;
        QTimer::singleShot(rule.delayMs, &wait, &QEventLoop::quit);
        wait.exec();
    }
    if (rule.answer == 1 && prompt.text == QLatin1String("camera") && !chooseSmallSyntheticCamera())
        return 0;
    return rule.answer;
}

void Agent::keepOffer(const QString& connectionId, const QString& base64Offer)
{
    constexpr size_t kKept = 32;
    if (connectionId.isEmpty())
        return;
    m_offers.emplace_back(connectionId, QString::fromUtf8(QByteArray::fromBase64(base64Offer.toLatin1())));
    if (m_offers.size() > kKept)
        m_offers.pop_front();
}

QString Agent::offerOf(const QString& connectionId) const
{
    for (auto it = m_offers.rbegin(); it != m_offers.rend(); ++it) {
        if (it->first == connectionId)
            return it->second;
    }
    return QString();
}

void Agent::recordMessage(const QString& kind, const QString& title, const QString& text, int buttons)
{
    m_messages.append(QJsonObject { { QStringLiteral("kind"), kind }, { QStringLiteral("title"), title },
        { QStringLiteral("text"), text }, { QStringLiteral("buttons"), buttons } });
}

void Agent::addCommands()
{
    m_control.addCommand(QStringLiteral("ping"), [](const QJsonObject&) {
        return QJsonObject { { QStringLiteral("pid"), qint64(QCoreApplication::applicationPid()) } };
    });

    m_control.addCommand(QStringLiteral("page"), [this](const QJsonObject&) {
        MainWindow* window = m_app.mainWindow();
        auto* stack = window ? window->findChild<QStackedWidget*>(QStringLiteral("stackedWidget_main")) : nullptr;
        if (!stack || !stack->currentWidget())
            return ControlServer::failure(QStringLiteral("the main window has no page"));
        return QJsonObject { { QStringLiteral("page"), stack->currentWidget()->objectName() } };
    });

    // Maximises the main window, as its button does, and gives it the size a window manager gives a maximised
    // window on a screen of that size ("width", "height"): without a window manager nothing would.
    m_control.addCommand(QStringLiteral("window"), [this](const QJsonObject& request) {
        MainWindow* window = m_app.mainWindow();
        const QSize size(
            request.value(QStringLiteral("width")).toInt(), request.value(QStringLiteral("height")).toInt());
        if (!window || size.isEmpty())
            return ControlServer::failure(
                QStringLiteral("window needs a main window, \"width\" and \"height\""));
        window->showMaximized();
        window->setGeometry(QRect(QPoint(0, 0), size));
        // A window is never larger than its screen (the offscreen platform's is 800 x 600).
        const QSize shown = size.boundedTo(window->screen()->geometry().size());
        return QJsonObject { { QStringLiteral("width"), shown.width() },
            { QStringLiteral("height"), shown.height() } };
    });

    // Signs a member in as the client itself would at start-up: the stored account and digest with automatic
    // sign-in on, then the login dialog's automatic sign-in.
    m_control.addCommand(QStringLiteral("signin"), [this](const QJsonObject& request) {
        const QString account = request.value(QStringLiteral("account")).toString();
        const QString password = request.value(QStringLiteral("password")).toString();
        if (!presetSignIn(account, password))
            return ControlServer::failure(QStringLiteral("signin needs \"account\" and \"password\""));
        // The main window builds its login dialog when the automatic sign-in runs.
        MainWindow* window = m_app.mainWindow();
        LoginDialog* dialog = window ? window->ensureLoginDialog() : nullptr;
        if (!dialog)
            return ControlServer::failure(QStringLiteral("no main window"));
        QMetaObject::invokeMethod(dialog, "AutoLogin", Qt::QueuedConnection);
        return QJsonObject {};
    });

    // Signs in as a user does: the main window's sign-in button opens the login dialog (modal), then, inside
    // its loop, the password page, the account and the password typed and the dialog's login button
    // clicked. Answers at once; "account" tells when the sign-in is done.
    m_control.addCommand(QStringLiteral("login"), [this](const QJsonObject& request) {
        const QString account = request.value(QStringLiteral("account")).toString();
        const QString password = request.value(QStringLiteral("password")).toString();
        MainWindow* window = m_app.mainWindow();
        QPushButton* open = window ? window->findChild<QPushButton*>(QStringLiteral("pushButton_login")) : nullptr;
        if (account.isEmpty() || password.isEmpty() || !open)
            return ControlServer::failure(QStringLiteral("login needs \"account\", \"password\" and the main window"));
        // Polls until the dialog shows (the click below runs it), for at most ten seconds.
        auto* poll = new QTimer(window);
        poll->setInterval(50);
        auto tries = std::make_shared<int>(0);
        QObject::connect(poll, &QTimer::timeout, poll, [poll, tries, account, password] {
            LoginDialog* dialog = first<LoginDialog>();
            if (dialog && dialog->isVisible()) {
                if (auto* page = dialog->findChild<QAbstractButton*>(QStringLiteral("toolButton_to_pwd_login_page")))
                    page->click();
                type(dialog, "lineEdit_user_name", account);
                type(dialog, "lineEdit_pwd", password);
                click(dialog, "pushButton_login");
            } else if (++*tries < 200) {
                return;
            }
            poll->deleteLater();
            poll->stop();
        });
        poll->start();
        QTimer::singleShot(0, open, [open] { open->click(); });
        return QJsonObject {};
    });

    m_control.addCommand(QStringLiteral("account"), [](const QJsonObject&) {
        return QJsonObject { { QStringLiteral("signedIn"), isSignedIn() } };
    });

    m_control.addCommand(QStringLiteral("messages"), [this](const QJsonObject&) {
        return QJsonObject { { QStringLiteral("messages"), m_messages } };
    });

    m_control.addCommand(QStringLiteral("rows"), [](const QJsonObject&) {
        QJsonArray rows;
        for (const MeetingMemberItemForm* row : allOf<MeetingMemberItemForm>()) {
            const MemberRecord& record = row->memberData();
            if (record.peerId.isEmpty())
                continue; // a widget the list keeps for rows to come, showing nobody
            const QLabel* logo = row->findChild<QLabel*>(QStringLiteral("label_mmitem_type_logo"));
            rows.append(QJsonObject { { QStringLiteral("userId"), QString::number(record.userId) },
                { QStringLiteral("name"), record.displayName }, { QStringLiteral("host"), record.host },
                { QStringLiteral("device"), record.deviceType }, { QStringLiteral("kind"), row->kind() },
                { QStringLiteral("top"), row->mapToGlobal(QPoint()).y() },
                { QStringLiteral("icon"), logo ? logo->styleSheet() : QString() },
                { QStringLiteral("visible"), row->isVisible() }, { QStringLiteral("labels"), labelTexts(row) } });
        }
        return QJsonObject { { QStringLiteral("rows"), rows } };
    });

    // The chat items of every list of the chat panels: each item's plain text and its labels, and what its
    // bubble shows: the plain text and the images drawn in it.
    // With "clip", each text is cut to that many characters and the plain texts' whole lengths come in
    // "plainLengths": a list of long texts answers in a few kilobytes.
    m_control.addCommand(QStringLiteral("chatitems"), [](const QJsonObject& request) {
        static const QRegularExpression image(QStringLiteral("<img[^>]*src=\"([^\"]+)\""));
        const int clip = request.value(QStringLiteral("clip")).toInt(-1);
        const auto clipped = [clip](const QString& text) { return clip >= 0 ? text.left(clip) : text; };
        QJsonArray items;
        for (const MeetingChatRoomForm* panel : allOf<MeetingChatRoomForm>()) {
            const ChatManager* chat = panel->chatManager();
            const QListWidget* list = chat ? chat->chatListWidget() : nullptr;
            if (!list)
                continue;
            for (int i = 0; i < list->count() && i < chat->itemCount(); ++i) {
                // The row's text as screen readers get it, then its label and time.
                const ChatManagerStruct style = chat->itemStyle(i);
                QJsonArray texts;
                for (const QString& text : { list->item(i)->text(), style.label, style.time }) {
                    if (!text.isEmpty())
                        texts.append(clipped(text));
                }
                QJsonArray plain, plainLengths, images;
                if (const QTextDocument* document = chat->itemDocument(i)) {
                    const QString whole = chat->itemShownText(i);
                    plain.append(clipped(whole));
                    plainLengths.append(whole.size());
                    auto match = image.globalMatch(document->toHtml());
                    while (match.hasNext())
                        images.append(match.next().captured(1));
                }
                QJsonObject item { { QStringLiteral("view"), nameOf(list) },
                    { QStringLiteral("texts"), texts }, { QStringLiteral("plain"), plain },
                    { QStringLiteral("images"), images } };
                if (clip >= 0)
                    item.insert(QStringLiteral("plainLengths"), plainLengths);
                items.append(item);
            }
        }
        return QJsonObject { { QStringLiteral("items"), items } };
    });

    // Each renderer's last picture, as PNG in Base64.
    m_control.addCommand(QStringLiteral("frames"), [](const QJsonObject&) {
        QJsonArray frames;
        auto add = [&frames](const QWidget* renderer, const QImage& image) {
            frames.append(QJsonObject { { QStringLiteral("renderer"), nameOf(renderer) },
                { QStringLiteral("visible"), renderer->isVisible() }, { QStringLiteral("width"), image.width() },
                { QStringLiteral("height"), image.height() },
                { QStringLiteral("png"), image.isNull() ? QString() : pngBase64(image) } });
        };
        for (const PainterWidget* painter : allOf<PainterWidget>())
            add(painter, painter->image());
        for (const OpenGLWidget* gl : allOf<OpenGLWidget>())
            add(gl, imageOf(gl->frame()));
        return QJsonObject { { QStringLiteral("frames"), frames } };
    });

    // Creates a meeting from the ready page as a user does: title, and a password or none; the settings are
    // left as they are.
    m_control.addCommand(QStringLiteral("create"), [](const QJsonObject& request) {
        NewMeetingReadyForm* ready = first<NewMeetingReadyForm>();
        if (!ready)
            return ControlServer::failure(QStringLiteral("no ready page"));
        // Media under the sanitizers on a busy machine connects slowly: the push gets more time.
        for (ZovMWidget* studio : allOf<ZovMWidget>())
            studio->setConnectTimeoutMs(60000);
        click(ready, "pushButton_change_to_creat");
        const QString password = request.value(QStringLiteral("password")).toString();
        type(ready, "lineEdit_create_meetingtitle", request.value(QStringLiteral("title")).toString());
        if (auto* noPassword = ready->findChild<QCheckBox*>(QStringLiteral("checkBox_no_pwd")))
            noPassword->setChecked(password.isEmpty());
        if (!password.isEmpty())
            type(ready, "lineEdit_create_meetingpwd", password);
        // The sound mode, chosen in the sound box as a user would; without it the box keeps what it shows.
        if (request.contains(QStringLiteral("audioMode"))) {
            const int mode = request.value(QStringLiteral("audioMode")).toVariant().toInt();
            const auto entry = std::find(std::begin(kModeOfVoicesIndex), std::end(kModeOfVoicesIndex), mode);
            auto* voices = ready->findChild<QComboBox*>(QStringLiteral("comboBox_voices"));
            if (entry == std::end(kModeOfVoicesIndex) || !voices
                || voices->count() <= entry - std::begin(kModeOfVoicesIndex))
                return ControlServer::failure(QStringLiteral("no such sound mode"));
            voices->setCurrentIndex(int(entry - std::begin(kModeOfVoicesIndex)));
        }
        if (!click(ready, "pushButton_create_meeting"))
            return ControlServer::failure(QStringLiteral("the create button is not usable"));
        return QJsonObject {};
    });

    // What the ready page shows: the title and sound mode of the create page, the name of the join page.
    m_control.addCommand(QStringLiteral("ready"), [](const QJsonObject&) {
        NewMeetingReadyForm* ready = first<NewMeetingReadyForm>();
        auto* title = ready ? ready->findChild<QLineEdit*>(QStringLiteral("lineEdit_create_meetingtitle")) : nullptr;
        auto* voices = ready ? ready->findChild<QComboBox*>(QStringLiteral("comboBox_voices")) : nullptr;
        auto* name = ready ? ready->findChild<QLineEdit*>(QStringLiteral("lineEdit_add_name")) : nullptr;
        if (!title || !voices || !name)
            return ControlServer::failure(QStringLiteral("no ready page"));
        const int index = voices->currentIndex();
        return QJsonObject { { QStringLiteral("title"), title->text() },
            { QStringLiteral("audioMode"), index >= 0 && index < 4 ? kModeOfVoicesIndex[index] : -1 },
            { QStringLiteral("name"), name->text() } };
    });

    m_control.addCommand(QStringLiteral("join"), [](const QJsonObject& request) {
        NewMeetingReadyForm* ready = first<NewMeetingReadyForm>();
        if (!ready)
            return ControlServer::failure(QStringLiteral("no ready page"));
        click(ready, "pushButton_change_to_add");
        type(ready, "lineEdit_add_meeting_key", request.value(QStringLiteral("key")).toString());
        type(ready, "lineEdit_add_name", request.value(QStringLiteral("name")).toString());
        type(ready, "lineEdit_add_pwd", request.value(QStringLiteral("password")).toString());
        if (!click(ready, "pushButton_add_meeting"))
            return ControlServer::failure(QStringLiteral("the join button is not usable"));
        return QJsonObject {};
    });

    // Sends a chat text through the meeting's chat panel.
    m_control.addCommand(QStringLiteral("chat"), [](const QJsonObject& request) {
        MeetingChatRoomForm* panel = first<MeetingChatRoomForm>();
        EditWidget* edit = panel ? panel->findChild<EditWidget*>(QStringLiteral("widget_editbox")) : nullptr;
        if (!edit || !edit->textEdit())
            return ControlServer::failure(QStringLiteral("no chat input"));
        edit->textEdit()->setPlainText(request.value(QStringLiteral("text")).toString());
        if (!click(panel, "pushButton_mcrf_send"))
            return ControlServer::failure(QStringLiteral("the send button is not usable"));
        return QJsonObject {};
    });

    m_control.addCommand(QStringLiteral("stop"), [](const QJsonObject&) {
        MeetingMainForm* meeting = first<MeetingMainForm>();
        if (!meeting || !click(meeting, "pushButton_stop"))
            return ControlServer::failure(QStringLiteral("no stop button"));
        return QJsonObject {};
    });

    m_control.addCommand(QStringLiteral("meeting"), [](const QJsonObject&) {
        MeetingMainForm* meeting = first<MeetingMainForm>();
        // The meeting form is built at the first meeting: before it, no meeting runs.
        if (!meeting)
            return QJsonObject { { QStringLiteral("running"), false }, { QStringLiteral("host"), false },
                { QStringLiteral("streaming"), false },
                { QStringLiteral("key"), dataText(kRoomMeetingKeyMain) },
                { QStringLiteral("selfId"), QStringLiteral("0") } };
        return QJsonObject { { QStringLiteral("running"), !meeting->isClosing() },
            { QStringLiteral("host"), meeting->isHost() }, { QStringLiteral("streaming"), meeting->isStreaming() },
            { QStringLiteral("key"), dataText(kRoomMeetingKeyMain) },
            { QStringLiteral("selfId"), QString::number(meeting->selfMemberId()) } };
    });

    // The host's studio: the encoding's settings, and the canvas pictures composed so far.
    m_control.addCommand(QStringLiteral("studio"), [](const QJsonObject&) {
        MeetingMainForm* meeting = first<MeetingMainForm>();
        const ZovMWidget* studio = meeting ? meeting->findChild<ZovMWidget*>() : nullptr;
        if (!studio)
            return ControlServer::failure(QStringLiteral("no studio"));
        return QJsonObject { { QStringLiteral("width"), studio->outputSize().width() },
            { QStringLiteral("height"), studio->outputSize().height() }, { QStringLiteral("fps"), studio->fps() },
            { QStringLiteral("bitrateKbps"), studio->videoBitRate() },
            { QStringLiteral("keyFrameSec"), studio->keyFrameSec() },
            { QStringLiteral("constantRate"), studio->rateControl() == EncodeRateControl_Constant },
            { QStringLiteral("composed"), double(studio->composedFrameCount()) } };
    });

    // A run-time data text, as the forms read it.
    m_control.addCommand(QStringLiteral("data"), [](const QJsonObject& request) {
        const QByteArray key = request.value(QStringLiteral("key")).toString().toUtf8();
        return QJsonObject { { QStringLiteral("text"), dataText(key.constData()) } };
    });

    // The main window's close button, as the user clicks it; answered before the window's close runs.
    m_control.addCommand(QStringLiteral("close"), [this](const QJsonObject&) {
        MainWindow* window = m_app.mainWindow();
        if (!window || !window->findChild<QPushButton*>(QStringLiteral("pushButton_main_close")))
            return ControlServer::failure(QStringLiteral("no close button"));
        QMetaObject::invokeMethod(window, [window] { click(window, "pushButton_main_close"); }, Qt::QueuedConnection);
        return QJsonObject {};
    });

    m_control.addCommand(QStringLiteral("quit"), [](const QJsonObject&) {
        QMetaObject::invokeMethod(qApp, [] { QApplication::closeAllWindows(); QCoreApplication::quit(); },
            Qt::QueuedConnection);
        return QJsonObject {};
    });
}

// The meeting's own operations, each reached through the widget a user would use.
void Agent::addMeetingCommands()
{
    // The host's "silence all" box of the chat panel, set to "on".
    m_control.addCommand(QStringLiteral("silenceall"), [](const QJsonObject& request) {
        MeetingChatRoomForm* panel = first<MeetingChatRoomForm>();
        auto* box = panel ? panel->findChild<QCheckBox*>(QStringLiteral("checkBox_silenceAll")) : nullptr;
        if (!box || !box->isVisibleTo(panel) || !box->isEnabled())
            return ControlServer::failure(QStringLiteral("no silence-all box"));
        if (box->isChecked() != request.value(QStringLiteral("on")).toBool())
            box->click();
        return QJsonObject { { QStringLiteral("checked"), box->isChecked() } };
    });

    // The host's buttons of a member's row, shown as the pointer rests on it: "kick", "video" or "voice"
    // (an invitation, or its withdrawal when the button is already down).
    m_control.addCommand(QStringLiteral("row"), [](const QJsonObject& request) {
        MeetingMemberItemForm* row = rowOf(idOf(request));
        if (!row)
            return ControlServer::failure(QStringLiteral("no row of that member"));
        const QString button = request.value(QStringLiteral("button")).toString();
        const char* name = button == QLatin1String("kick") ? "pushButton_mmitem_delete"
            : button == QLatin1String("video")             ? "pushButton_mmitem_video"
            : button == QLatin1String("voice")             ? "pushButton_mmitem_audio"
                                                           : nullptr;
        if (!name)
            return ControlServer::failure(QStringLiteral("\"button\" is kick, video or voice"));
        hover(row);
        if (!clickShown(row, name))
            return ControlServer::failure(QStringLiteral("the row shows no %1 button").arg(button));
        return QJsonObject {};
    });

    // A right click on the co-broadcast tile of a member; the menu it opens chooses "item" (none: dismissed).
    // The menu runs once the click has been handled: "menus" tells what it offered.
    m_control.addCommand(QStringLiteral("tilemenu"), [this](const QJsonObject& request) {
        const qint64 userId = idOf(request);
        for (MemberInteractForm* tile : allOf<MemberInteractForm>()) {
            if (tile->userId() != userId || !tile->isVisible())
                continue;
            m_menuChoice = request.value(QStringLiteral("item")).toString();
            const QPoint centre = tile->rect().center();
            QContextMenuEvent click(QContextMenuEvent::Mouse, centre, tile->mapToGlobal(centre));
            QApplication::sendEvent(tile, &click);
            return QJsonObject {};
        }
        return ControlServer::failure(QStringLiteral("no shown tile of that member"));
    });

    m_control.addCommand(QStringLiteral("menus"), [this](const QJsonObject&) {
        return QJsonObject { { QStringLiteral("menus"), m_menus } };
    });

    // How the next prompts whose text holds "match" are answered: "answer" 1 (first button) or 0, after
    // "delayMs". A later rule for the same text replaces the earlier one.
    m_control.addCommand(QStringLiteral("answer"), [this](const QJsonObject& request) {
        PromptRule rule;
        rule.match = request.value(QStringLiteral("match")).toString();
        rule.answer = request.value(QStringLiteral("answer")).toInt(1) == 1 ? 1 : 0;
        rule.delayMs = qBound(0, request.value(QStringLiteral("delayMs")).toInt(0), 120000);
        if (rule.match.isEmpty())
            return ControlServer::failure(QStringLiteral("answer needs \"match\""));
        for (auto it = m_promptRules.begin(); it != m_promptRules.end(); ++it) {
            if (it->match == rule.match) {
                m_promptRules.erase(it);
                break;
            }
        }
        m_promptRules.push_back(rule);
        return QJsonObject {};
    });

    // The control bar's camera button, pressed when its state differs from "on"; the camera dialog's prompt
    // is answered as the rules say (by default: accepted with the synthetic camera at 320 x 240).
    m_control.addCommand(QStringLiteral("camera"), [](const QJsonObject& request) {
        MeetingMainCtrlForm* bar = first<MeetingMainCtrlForm>();
        auto* button = bar ? bar->findChild<QAbstractButton*>(QStringLiteral("pushButton_open_or_close_camera")) : nullptr;
        if (!button || !button->isVisibleTo(bar) || !button->isEnabled())
            return ControlServer::failure(QStringLiteral("no camera button"));
        if (bar->isCameraOn() != request.value(QStringLiteral("on")).toBool()) {
            // The click opens the modal dialog: it runs once this answer is out.
            QMetaObject::invokeMethod(button, "click", Qt::QueuedConnection);
        }
        return QJsonObject {};
    });

    m_control.addCommand(QStringLiteral("cameraon"), [](const QJsonObject&) {
        MeetingMainCtrlForm* bar = first<MeetingMainCtrlForm>();
        MeetingMainForm* meeting = first<MeetingMainForm>();
        return QJsonObject { { QStringLiteral("on"), bar && bar->isCameraOn() },
            { QStringLiteral("source"), meeting && meeting->cameraSource() != nullptr } };
    });

    // The screen-cast answers of the host's row, which reach the meeting as events 1011 (accept or refuse)
    // and 1012 (end).
    m_control.addCommand(QStringLiteral("screencast"), [](const QJsonObject& request) {
        const qint64 userId = idOf(request);
        const QString action = request.value(QStringLiteral("action")).toString();
        if (action == QLatin1String("accept") || action == QLatin1String("refuse"))
            EventDeliverer::instance()->deliver(new ViewerMemberToupingEvent(userId, action == QLatin1String("accept")));
        else if (action == QLatin1String("end"))
            EventDeliverer::instance()->deliver(new ViewerMemberToupingEndEvent(userId));
        else
            return ControlServer::failure(QStringLiteral("\"action\" is accept, refuse or end"));
        return QJsonObject {};
    });

    // The co-broadcast tiles as they stand, each with its picture when a source is bound.
    m_control.addCommand(QStringLiteral("tiles"), [](const QJsonObject&) {
        QJsonArray tiles;
        for (MemberInteractForm* tile : allOf<MemberInteractForm>()) {
            if (!tile->isVisible())
                continue;
            QJsonObject entry { { QStringLiteral("userId"), QString::number(tile->userId()) },
                { QStringLiteral("bound"), tile->isSourceBound() }, { QStringLiteral("labels"), labelTexts(tile) } };
            SourceWidget* stream = tile->findChild<SourceWidget*>();
            if (tile->isSourceBound() && stream && stream->isVisible())
                entry.insert(QStringLiteral("picture"), imageAnswer(stream, stream->grab().toImage()));
            tiles.append(entry);
        }
        return QJsonObject { { QStringLiteral("tiles"), tiles } };
    });

    // The co-broadcast state of the meeting form, host and viewer side.
    m_control.addCommand(QStringLiteral("cobroadcast"), [](const QJsonObject&) {
        MeetingMainForm* meeting = first<MeetingMainForm>();
        if (!meeting)
            return ControlServer::failure(QStringLiteral("no meeting form"));
        QJsonArray members, waiting, embedded;
        for (const auto& [id, name] : meeting->coBroadcastMembers())
            members.append(QString::number(id));
        for (qint64 id : meeting->waitingMembers())
            waiting.append(QString::number(id));
        for (const CoBroadcastRecord& record : meeting->coBroadcasts()) {
            if (record.source)
                embedded.append(QString::number(record.userId));
        }
        return QJsonObject { { QStringLiteral("members"), members }, { QStringLiteral("waiting"), waiting },
            { QStringLiteral("embedded"), embedded }, { QStringLiteral("pushing"), meeting->isCoBroadcasting() },
            { QStringLiteral("invitationPending"), meeting->isInvitationPending() } };
    });

    // The offers of the meeting's connections as they stand: a viewer's pull of the meeting's stream
    // ("main"), its own co-broadcast push ("push"; each empty when none, or its offer not sent yet) and the
    // host's pull of each member ("pulls", by member).
    m_control.addCommand(QStringLiteral("offers"), [this](const QJsonObject&) {
        MeetingMainForm* meeting = first<MeetingMainForm>();
        if (!meeting)
            return ControlServer::failure(QStringLiteral("no meeting form"));
        const PeerConnectionWrapper* push = meeting->coBroadcastPush();
        QJsonObject pulls;
        for (const CoBroadcastRecord& record : meeting->coBroadcasts()) {
            if (record.connection)
                pulls.insert(QString::number(record.userId), offerOf(record.connection->sourceId()));
        }
        const PeerConnectionWrapper* main = meeting->mainPull();
        return QJsonObject { { QStringLiteral("main"), main ? offerOf(main->sourceId()) : QString() },
            { QStringLiteral("push"), push ? offerOf(push->sourceId()) : QString() },
            { QStringLiteral("pulls"), pulls } };
    });

    // When the pictures of the meeting's connections came again: of a viewer's pull of the meeting's stream
    // ("main") and of the host's pull of each member ("pulls", by member), the first one at or after "since"
    // (wall-clock milliseconds; -1: none yet). The first call puts the connections' clocks in place.
    m_control.addCommand(QStringLiteral("framessince"), [](const QJsonObject& request) {
        MeetingMainForm* meeting = first<MeetingMainForm>();
        if (!meeting)
            return ControlServer::failure(QStringLiteral("no meeting form"));
        const qint64 since = request.value(QStringLiteral("since")).toVariant().toLongLong();
        QJsonObject pulls;
        for (const CoBroadcastRecord& record : meeting->coBroadcasts()) {
            if (record.connection)
                pulls.insert(QString::number(record.userId), clockOf(record.connection)->firstSince(since));
        }
        PeerConnectionWrapper* main = meeting->mainPull();
        return QJsonObject { { QStringLiteral("main"), main ? clockOf(main)->firstSince(since) : qint64(-1) },
            { QStringLiteral("pulls"), pulls } };
    });

    // The whole main window as the user sees it.
    m_control.addCommand(QStringLiteral("screenshot"), [this](const QJsonObject&) {
        MainWindow* window = m_app.mainWindow();
        if (!window)
            return ControlServer::failure(QStringLiteral("no main window"));
        return imageAnswer(window, window->grab().toImage());
    });
}
