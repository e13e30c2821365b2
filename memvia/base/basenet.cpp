/*
 * Sends the membership plug-in's requests and reads their replies. makeBody adds the context
 * members and an MD5 signature over signText's sorted "name=value&" text. do_post optionally wraps
 * the body in an AES envelope, posts it and passes the status and body to readReply, which turns
 * them into a RequestResult. postAsync runs do_post on a pool thread and queues the outcome to the
 * application object's thread, where deliver hands it to the callback that was stored under the
 * request's id. postSync runs the same exchange on the caller's thread. abortExchanges raises the
 * abort flag that every postAsync exchange watches and waits for the pool to drain.
 */
#include "base/basenet.h"

#include "base/memvialog.h"
#include "base/wirenames.h"

#include <korvex/md5.h>
#include <korvex/zovnet.h>

#include <QCoreApplication>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <atomic>
#include <map>
#include <sstream>
#include <vector>

namespace {

// These are readReply's own codes: -11 when an encrypted result fails to decipher, and -10 when
// the reply is not JSON.
constexpr int kUndecipherable = -11;
constexpr int kUnparsable = -10;

// The program's own bound of a request (its other services' requests have the same).
constexpr long kDefaultTimeoutMs = 10000;
// It is atomic because do_post reads it on the pool threads while setTimeoutMs may change it on
// another thread.
std::atomic<long> exchangeTimeoutMs { kDefaultTimeoutMs };
std::atomic<bool> abortingExchanges { false }; // set while abortExchanges ends those under way

// The waiting callbacks by request id; touched on the GUI thread only.
std::map<int, RequestCallback>& callbackTable()
{
    // This is heap-allocated and never freed, so a delivery queued late in teardown still finds a
    // live table.
    static auto* table = new std::map<int, RequestCallback>;
    return *table;
}
int nextRequestId = 0;

// The user's texts of the transfer failures (libcurl's codes): the transfer library's own text is English
// and names its internals. Certificate failures of every kind share one text; a failure not listed has the
// general one.
struct TransferText {
    int code;
    const char* text;
};
constexpr char kCertificateText[]
    = QT_TRANSLATE_NOOP("BaseNet", "ssl证书认证失败，请退出杀毒软件，重启软件！");
// The codes 35, 60 and 77 all map to the certificate text.
constexpr TransferText kTransferTexts[] = {
    { 3, QT_TRANSLATE_NOOP("BaseNet", "请求地址不正确，请重启软件！") },
    { 5, QT_TRANSLATE_NOOP("BaseNet", "无法解析代理主机，请重试！") },
    { 6, QT_TRANSLATE_NOOP("BaseNet", "无网络连接，请检查网络，再重试！") },
    { 7, QT_TRANSLATE_NOOP("BaseNet", "无法连接到服务器，请检查网络，再重试！") },
    { 28, QT_TRANSLATE_NOOP("BaseNet", "网络请求超时，请重试！") },
    { 35, kCertificateText },
    { 56, QT_TRANSLATE_NOOP("BaseNet", "接收网络数据失败，请重试！") },
    { 60, kCertificateText },
    { 77, kCertificateText },
};
constexpr char kTransferFailedText[] = QT_TRANSLATE_NOOP("BaseNet", "网络请求失败，请重试！");

std::string transferText(int code)
{
    // Any code not listed keeps the general failure text.
    const char* text = kTransferFailedText;
    for (const TransferText& entry : kTransferTexts) {
        if (entry.code == code)
            text = entry.text;
    }
    // The text is translated at call time, so the failure reads in whatever language is loaded
    // when it happens.
    return QCoreApplication::translate("BaseNet", text).toStdString();
}

std::string numberText(const Json::Value& number)
{
    // An int is written exactly. Every other number is written through a stream with its default
    // format of six significant digits, so 1.5 becomes "1.5".
    if (number.isInt())
        return std::to_string(number.asInt());
    std::ostringstream stream;
    stream << number.asDouble();
    return stream.str();
}

std::string valueText(const Json::Value& value)
{
    switch (value.type()) {
    case Json::stringValue:
        return value.asString();
    case Json::intValue:
    case Json::uintValue:
    case Json::realValue:
        return numberText(value);
    case Json::booleanValue:
        // true is written as "1" and false as "0".
        return value.asBool() ? "1" : "0";
    case Json::arrayValue: {
        std::string text;
        for (Json::ArrayIndex i = 0; i < value.size(); ++i) {
            const Json::Value& element = value[i];
            // Elements are joined with commas. An element that is neither a string nor a number
            // adds nothing but still keeps its comma, so [1,null,"a"] gives "1,,a".
            if (i > 0)
                text += ',';
            if (element.isString())
                text += element.asString();
            else if (element.isNumeric())
                text += numberText(element);
        }
        return text;
    }
    case Json::nullValue:
    case Json::objectValue:
        break;
    }
    // Objects and null add an empty value to the signature text.
    return std::string();
}

} // namespace

// The threads of postAsync's exchanges: the module's teardown waits for them, as they use the framework's
// components, which are released right after it.
static QThreadPool& exchangePool()
{
    static QThreadPool* pool = new QThreadPool; // never destroyed: exchanges may end during static teardown
    return *pool;
}

void BaseNet::waitForExchanges() { exchangePool().waitForDone(); }

void BaseNet::abortExchanges()
{
    // Every postAsync exchange watches this flag. It is cleared only after the pool has drained,
    // so no exchange still running sees it lowered.
    abortingExchanges = true;
    exchangePool().waitForDone();
    abortingExchanges = false;
}

BaseNet::BaseNet(QObject* parent)
    : Base(parent)
{
}

void BaseNet::setTimeoutMs(long milliseconds) { exchangeTimeoutMs = milliseconds; }

long BaseNet::timeoutMs() { return exchangeTimeoutMs; }

void BaseNet::postAsync(const std::string& url, const std::string& body, RequestCallback callback,
    bool encrypt, const std::string& token)
{
    // The callback is stored before the exchange starts, so the queued delivery always finds its
    // entry.
    const int id = nextRequestId++;
    callbackTable()[id] = std::move(callback);
    // The lambda captures every argument by value, because the caller's strings may be gone before
    // the pool thread runs.
    QtConcurrent::run(&exchangePool(), [url, body, encrypt, token, id] {
        const RequestResult outcome = do_post(url, body, encrypt, token, &abortingExchanges);
        // Handed to the application object's thread: the requesting object may be gone by then, the table
        // of callbacks is not.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [id, outcome] { deliver(id, outcome.errcode, outcome.errmsg, outcome.result); },
            Qt::QueuedConnection);
    });
}

int BaseNet::postSync(const std::string& url, const std::string& body, bool encrypt, const std::string& token,
    std::string& result, std::string& errmsg, const std::atomic<bool>* abort)
{
    // This runs on the caller's thread and blocks it until the exchange ends or abort is raised.
    const RequestResult outcome = do_post(url, body, encrypt, token, abort);
    result = outcome.result;
    errmsg = outcome.errmsg;
    return outcome.errcode;
}

void BaseNet::slot_callBack(int id, int errcode, QString errmsg, QString result)
{
    // This converts the Qt strings and then answers in the same way as a queued delivery.
    deliver(id, errcode, errmsg.toStdString(), result.toStdString());
}

void BaseNet::deliver(int id, int errcode, const std::string& errmsg, const std::string& result)
{
    auto& table = callbackTable();
    const auto entry = table.find(id);
    if (entry == table.end())
        return;
    // The entry is erased before the call, so each id is answered at most once, even if the
    // callback itself sends a new request.
    RequestCallback callback = std::move(entry->second);
    table.erase(entry);
    if (callback)
        callback(errcode, errmsg, result);
}

std::string BaseNet::makeBody(const std::string& params)
{
    // The request time is in whole seconds, taken from the microsecond clock.
    return makeBody(params, nowMicroseconds() / 1000000);
}

std::string BaseNet::makeBody(const std::string& params, int64_t reqTime)
{
    Json::Value object = parseJson(params);
    // Text that is not a JSON object, such as "[1]" or text that does not parse, becomes an empty
    // object. The body then carries only the context members and the signature.
    if (!object.isObject())
        object = Json::Value(Json::objectValue);
    // A signature the caller brought along would end up in the text it is checked against.
    object.removeMember(vipwire::kSignature);
    object[vipwire::kSignTime] = Json::Int64(reqTime);
    object[vipwire::kSignPlatform] = platform();
    object[vipwire::kSignPlatformType] = 1;
    object[vipwire::kSignAppVersion] = appVersion();
    object[vipwire::kSignChannel] = channelId();
    object[vipwire::kSignAppName] = appName();
    // The signature is set last, over every other member. Any value the caller gave for a context
    // member is overwritten first.
    object[vipwire::kSignature] = zov_crypt::MD5::md5Data(signText(object));
    return object.toStyledString();
}

std::string BaseNet::signText(const Json::Value& object)
{
    // std::string compares as unsigned bytes, a prefix first.
    std::vector<std::string> names = object.getMemberNames();
    std::sort(names.begin(), names.end());
    std::string text;
    for (const std::string& name : names)
        text += name + "=" + valueText(object[name]) + "&";
    // Every pair ends in '&', and one more '&' comes before the key. So {"a":1,"b":"x"} gives
    // "a=1&b=x&&" followed by the key.
    return text + "&" + signKey();
}

RequestResult BaseNet::do_post(const std::string& url, const std::string& body, bool encrypt,
    const std::string& token, const std::atomic<bool>* abort)
{
    BG_LOGE("Memvia do_post: %s", url.c_str());
    Zov_Client::ZovNet client(std::string {});
    client.appendHeader(vipwire::kContentTypeHeader, vipwire::kContentTypeValue);
    // The token header is sent only when there is a token.
    if (!token.empty())
        client.appendHeader(vipwire::kTokenHeader, vipwire::kTokenPrefix + token);
    client.setTimeoutMs(timeoutMs());
    client.setAbortFlag(abort);

    std::string payload = body;
    if (encrypt) {
        bool ok = false;
        const std::string cipher = aesEncrypt(body, cryptKey(envelopeVersion()), &ok);
        // A body that cannot be encrypted is never sent, and the caller receives the failure text
        // instead.
        if (!ok) {
            RequestResult failure;
            failure.errmsg
                = QCoreApplication::translate("BaseNet", "请求数据加密失败，未发送！").toStdString();
            return failure;
        }
        Json::Value envelope(Json::objectValue);
        envelope[vipwire::kEnvelopeCipher] = cipher;
        envelope[vipwire::kEnvelopeVersion] = envelopeVersion();
        payload = envelope.toStyledString();
    }
    const Zov_Client::ZovResponse response = client.post(url, payload);
    return readReply(response.status, response.body);
}

RequestResult BaseNet::readReply(int status, const std::string& body)
{
    RequestResult outcome;
    if (status != 200) {
        // A status of 28 gives -28 with the timeout text. A status of 404 gives -404 with the
        // reply body as the message.
        outcome.errcode = -status;
        // Below 100 no response arrived: the body is the transfer library's account of the failure.
        outcome.errmsg = status < 100 ? transferText(status) : body;
        return outcome;
    }
    bool parsed = false;
    const Json::Value reply = parseJson(body, &parsed);
    if (!parsed) {
        outcome.errcode = kUnparsable;
        outcome.errmsg = body;
        return outcome;
    }
    const int code = intMember(reply, vipwire::kReplyCode);
    // A non-zero code from the service is returned as it is, together with the service's own
    // message.
    if (code != 0) {
        outcome.errcode = code;
        outcome.errmsg = stringMember(reply, vipwire::kReplyMessage);
        return outcome;
    }
    const int encrypted = intMember(reply, vipwire::kReplyEncrypted);
    const int version = intMember(reply, vipwire::kReplyVersion);
    // An encrypted reply from an envelope version other than the plug-in's own returns the upgrade
    // message and no result.
    if (encrypted >= 1 && version >= 1 && version != envelopeVersion()) {
        outcome.errmsg
            = QCoreApplication::translate("BaseNet", "服务已经升级，请升级到更高版本！", "server_update")
                  .toStdString();
        return outcome;
    }
    std::string result = stringMember(reply, vipwire::kReplyData);
    // An empty result is not deciphered. It is returned as success with an empty result.
    if (!result.empty() && encrypted > 0) {
        bool ok = false;
        result = aesDecrypt(result, cryptKey(envelopeVersion()), &ok);
        if (!ok) {
            outcome.errcode = kUndecipherable;
            outcome.errmsg
                = QCoreApplication::translate("BaseNet", "服务器返回数据解密失败，请重试！").toStdString();
            return outcome;
        }
    }
    outcome.errcode = 0;
    outcome.errmsg = stringMember(reply, vipwire::kReplyMessage);
    outcome.result = result;
    return outcome;
}
