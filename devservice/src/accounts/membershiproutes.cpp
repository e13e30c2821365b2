#include <devservice/accounts/membershiproutes.h>

#include <devservice/http/jsonfields.h>

#include <devservice/accounts/qrpicture.h>

#include <QByteArray>
#include <QDateTime>
#include <QUrl>
#include <QUrlQuery>

#include <json/writer.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iomanip>
#include <locale>
#include <sstream>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace devservice {

namespace {

    // The service's own words: where it lives, its keys and the members it reads.
    constexpr char kApiBase[] = "/goapi";
    // The AES key the service decodes these routes' request envelopes with, and that answer()
    // encrypts the result text with when options.encrypt is set.
    constexpr char kEnvelopeKey[] = "norvo.zq_&^%*_84";
    // Each request's envelope must carry this version or it is refused; every reply carries it
    // too.
    constexpr int kEnvelopeVersion = 100;
    // Appended after the sorted members in membershipSignatureText before the MD5 digest is taken.
    constexpr char kSignSalt[] = "norvo.zq@19971204";
    constexpr char kSignMember[] = "sign";
    // Sent as the JSON errcode of a refused request, not as an HTTP status.
    constexpr int kRefused = 400;
    // The format of Account::endTime; applyPayment parses end dates back with the same format.
    constexpr char kTimeFormat[] = "yyyy-MM-dd HH:mm:ss";
    // An end date equal to this text marks a lifetime membership, which applyPayment never
    // extends.
    constexpr char kLifetimeEnd[] = "2199-12-31 23:59:59";

    // Int is checked as isInt() in checkMembers but as integral and not bool in the signature
    // context check.
    enum class Kind { Int, String };
    struct Member {
        const char* name;
        Kind kind;
    };

    // Appended to a path's own members when ApiPath::withDevice is set; all three must be strings.
    const std::vector<Member> kDevice
        = { { "mac_addr", Kind::String }, { "device_name", Kind::String }, { "machine_code", Kind::String } };

    // Its fields feed loginResult and productState; level, endTime and busiType change when an
    // order is paid.
    struct Account {
        std::string account;
        std::string password;
        int userId = 0;
        std::string nickName;
        std::string email;
        std::string telphone;
        int level = 1;
        std::string endTime;
        int busiType = 0;
        int maxDevice = 1;
        int clientDevice = 1;
        // Non-zero makes login() fail with this errcode before any token is issued; the seeded
        // "bound" account uses -10.
        int refusal = 0; // a login error the account always gets
        // Whether the account is configured with a live-start address (the service's own base URL), which a
        // host must then type into the client's settings before a meeting starts.
        bool liveStartAddress = false;
    };

    // days is how far a paid order moves the end date; business selects the list for type 2 and
    // sets busiType when paid.
    struct Product {
        int id;
        bool business;
        const char* name;
        int days;
        double primePrice;
        double realPrice;
    };

    // Ids 1 to 4 are personal plans and 11 and 12 business ones; getProductList shows one group or
    // the other.
    const Product kProducts[] = {
        { 1, false, "月度会员", 30, 30, 25 },
        { 2, false, "季度会员", 90, 90, 68 },
        { 3, false, "年度会员", 365, 360, 188 },
        { 4, false, "两年会员", 730, 720, 328 },
        { 11, true, "商业年度授权", 365, 2000, 1688 },
        { 12, true, "商业两年授权", 730, 4000, 2988 },
    };

    // Null for an unknown id; createPcOrder refuses such an id with errcode 1004 before an order
    // is made.
    const Product* findProduct(int id)
    {
        for (const Product& product : kProducts) {
            if (product.id == id)
                return &product;
        }
        return nullptr;
    }

    // payStatus and dealStatus are 0 until paid, then 1 (dealStatus stays 0 for a /pay visit with
    // deal=0); createdMs sets the auto-pay age.
    struct Order {
        int id = 0;
        std::string account;
        int productId = 0;
        int payStatus = 0;
        int dealStatus = 0;
        qint64 createdMs = 0;
    };

    // One attempt of the web QR login, keyed by its uuid; createdMs drives both its lifetime and
    // the automatic scan.
    struct WebQr {
        bool confirmed = false;
        bool cancelled = false;
        bool scanReported = false; // the one 404 between the scan and the confirmed code
        qint64 createdMs = 0;
    };

    // Local time, in the same format that applyPayment reads back.
    std::string timeText(const QDateTime& time) { return time.toString(kTimeFormat).toStdString(); }

    // Holds everything the routes change; apiRoute and pageRoute lock mutex around every handler,
    // so the maps and counters are only touched under it.
    class State {
    public:
        State()
        {
            // The initializers follow Account's field order: account, password, user id, nick
            // name, email, phone, level, end time, busiType, maxDevice, clientDevice, refusal and
            // then liveStartAddress.
            add({ "demo", "demo1234", 10001, "演示用户", "demo@example.com", "13800000001", 1, "", 0, 1, 1,
                0 });
            // The end date is fixed when the State is made, 60 days ahead, so it does not move
            // while the service runs.
            add({ "member", "member1234", 10002, "会员用户", "member@example.com", "13800000002", 2,
                timeText(QDateTime::currentDateTime().addDays(60)), 0, 2, 1, 0 });
            add({ "lifetime", "lifetime1234", 10003, "终身会员", "lifetime@example.com", "13800000003", 3,
                kLifetimeEnd, 1, 5, 1, 0 });
            add({ "bound", "bound1234", 10004, "已绑定", "bound@example.com", "13800000004", 1, "", 0, 1, 1,
                -10 });
            add({ "hostcheck", "hostcheck1234", 10005, "地址核对", "hostcheck@example.com", "13800000005", 2,
                timeText(QDateTime::currentDateTime().addDays(60)), 0, 2, 1, 0, true });
        }

        std::mutex mutex;
        std::map<std::string, Account> accounts;
        std::map<std::string, std::string> tokens; // bearer token → account
        std::map<std::string, std::string> autoTokens; // auto-login token → account
        std::map<int, Order> orders;
        std::map<std::string, WebQr> webQrs; // by uuid
        std::map<std::string, std::string> wechatCodes; // confirmed code → account
        // Order ids start at 5001 and only grow, so an id of 0 from a bad query never matches an
        // order.
        int nextOrder = 5001;
        // One counter serves tokens, auto-login tokens, QR uuids and WeChat codes, so each is
        // unique within this State; a first login of "demo" gets "tok-demo-1" and "auto-demo-2".
        int nextSerial = 1;

        std::string serial() { return std::to_string(nextSerial++); }

    private:
        void add(Account account) { accounts[account.account] = std::move(account); }
    };

    // No trailing newline. Used both for the result text that may be encrypted and for the whole
    // reply body.
    std::string compact(const Json::Value& value)
    {
        Json::FastWriter writer;
        writer.omitEndingLineFeed();
        return writer.write(value);
    }

    // Integers are written in decimal; any other number uses six significant digits, so 0.1234567
    // becomes "0.123457", with a '.' separator whatever locale the process runs in.
    std::string numberText(const Json::Value& value)
    {
        if (const std::optional<int> whole = jsonfields::toInt(value))
            return std::to_string(*whole);
        // "%g" in the C locale, whatever the locale of the process.
        std::ostringstream out;
        out.imbue(std::locale::classic());
        out << std::setprecision(6) << jsonfields::toDouble(value).value_or(0);
        return out.str();
    }

    // How one member's value is written into the signature text: strings as they are, bools as 1
    // or 0, numbers via numberText, arrays as their string and number elements joined by commas
    // (any other element leaves an empty slot), and null or objects as nothing.
    std::string valueText(const Json::Value& value)
    {
        if (const std::optional<std::string> text = jsonfields::toString(value))
            return *text;
        if (const std::optional<bool> flag = jsonfields::toBool(value))
            return *flag ? "1" : "0";
        if (value.isNumeric())
            return numberText(value);
        if (value.isArray()) {
            std::string text;
            for (Json::ArrayIndex i = 0; i < value.size(); ++i) {
                if (i > 0)
                    text += ',';
                const Json::Value& element = value[i];
                if (const std::optional<std::string> item = jsonfields::toString(element))
                    text += *item;
                else if (element.isNumeric() && !element.isBool())
                    text += numberText(element);
            }
            return text;
        }
        return std::string(); // null, object
    }

    // The envelope always has errcode, errmsg, encrypt and version. Only a success carries
    // "result": the compact JSON of the result, {} when it is null, AES-encrypted with the
    // envelope key when options.encrypt is set.
    ScriptedReply answer(const MembershipOptions& options, int errcode, const std::string& errmsg,
        const Json::Value& result = Json::Value())
    {
        Json::Value reply(Json::objectValue);
        reply["errcode"] = errcode;
        reply["errmsg"] = errmsg;
        reply["encrypt"] = options.encrypt ? 1 : 0;
        reply["version"] = kEnvelopeVersion;
        if (errcode == 0) {
            const std::string text = compact(result.isNull() ? Json::Value(Json::objectValue) : result);
            reply["result"] = options.encrypt ? aesEncrypt(text, kEnvelopeKey) : text;
        }
        ScriptedReply scripted;
        scripted.rawBody = compact(reply);
        return scripted;
    }

    // The HTML reply for the browser-facing routes; title and text go into the page as they are.
    ScriptedReply page(const std::string& title, const std::string& text)
    {
        ScriptedReply scripted;
        scripted.rawBody = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + title
            + "</title></head><body><p>" + text + "</p></body></html>\n";
        return scripted;
    }

    // Used for poll answers, which the client reads as "name=value;" parts rather than JSON.
    ScriptedReply plainText(const std::string& text)
    {
        ScriptedReply scripted;
        scripted.rawBody = text;
        return scripted;
    }

    std::string origin(const RecordedRequest& request)
    {
        return std::string(request.secure ? "https" : "http") + "://" + request.header("host");
    }

    // Every demo account's avatar: a 48 x 48 PNG of a white figure on blue.
    constexpr char kAvatarPath[] = "/images/avatar.png";
    // The length is passed explicitly because the bytes include zeros, which would end a C-string
    // constructor early. The static is built once and shared by every reply.
    const std::string& avatarPicture()
    {
        static const std::string picture(
        "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x30\x00\x00\x00\x30"
        "\x08\x02\x00\x00\x00\xd8\x60\x6e\xd0\x00\x00\x00\x95\x49\x44\x41\x54\x78\xda\xed\xd8\xcb\x0d\x80"
        "\x30\x0c\x03\xd0\x2c\xc5\xac\x8c\x0b\x03\x20\x95\xfc\x6b\x88\x2d\xce\xd1\x43\x42\x71\x8b\x1c\xe7"
        "\x05\xf5\x08\x41\x04\x11\x44\x10\x41\x04\x11\x84\x05\x7a\x66\x1b\x68\x9d\x56\x90\x3e\x1d\x20\x6b"
        "\x86\x81\x7c\x19\x03\x8a\x84\x20\x82\x20\x41\x6c\x7b\x34\x50\x45\x75\xeb\xbf\x42\x1b\x28\xc5\xa4"
        "\x9c\x0f\x0c\x2a\x35\xe9\x27\x8b\x69\xd3\x54\x68\x56\xa0\x0a\x93\x75\xa0\xf8\xd6\x71\xe2\x66\x7f"
        "\xdf\x43\xf1\x42\x88\x4c\x90\xf4\xda\x0a\xbe\xcf\x47\x40\x0d\x26\x4f\x97\xf5\x6b\x54\xe5\xda\x46"
        "\x31\xb4\x7d\x9b\xe6\x17\x27\x46\xb8\xab\x34\xe2\xdf\x8f\x59\x47\xd8\x1b\x08\x92\xf1\x3f\xd9\xee"
        "\x2b\x2f\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
            206);
        return picture;
    }

    // Empty when the header is missing, lacks the case-sensitive "Bearer " prefix, or names a
    // token this State never issued. Callers hold the state mutex.
    std::string bearerAccount(State& state, const RecordedRequest& request)
    {
        const std::string header = request.header("authorization");
        const std::string prefix = "Bearer ";
        if (header.compare(0, prefix.size(), prefix) != 0)
            return std::string();
        const auto found = state.tokens.find(header.substr(prefix.size()));
        return found == state.tokens.end() ? std::string() : found->second;
    }

    // Parses the raw query each time; a missing item gives an empty string.
    std::string queryItem(const RecordedRequest& request, const char* name)
    {
        return QUrlQuery(QString::fromStdString(request.query)).queryItemValue(name).toStdString();
    }

    // A one-element array; product_type just echoes what the request asked for.
    Json::Value productState(const Account& account, int productType)
    {
        Json::Value state(Json::objectValue);
        state["product_type"] = productType;
        state["product_level"] = account.level;
        state["end_time"] = account.endTime;
        state["busi_type"] = account.busiType;
        state["max_device"] = account.maxDevice;
        state["client_device"] = account.clientDevice;
        Json::Value states(Json::arrayValue);
        states.append(state);
        return states;
    }

    // A login: new tokens for the account and everything the client keeps of it.
    Json::Value loginResult(
        State& state, const Account& account, int productType, const RecordedRequest& request)
    {
        // Each login mints a fresh bearer token and auto-login token; earlier ones are never
        // removed and keep working.
        const std::string token = "tok-" + account.account + "-" + state.serial();
        const std::string autoToken = "auto-" + account.account + "-" + state.serial();
        state.tokens[token] = account.account;
        state.autoTokens[autoToken] = account.account;
        Json::Value result(Json::objectValue);
        result["user_id"] = account.userId;
        result["user_name"] = account.account;
        result["nick_name"] = account.nickName;
        result["email"] = account.email;
        result["telphone"] = account.telphone;
        result["avatar"] = origin(request) + kAvatarPath;
        result["token"] = token;
        result["auto_login_token"] = autoToken;
        Json::Value config(Json::objectValue);
        config["show_delay"] = 0;
        // Empty unless the account has liveStartAddress set, in which case it is this service's
        // own origin.
        config["meetting_host"] = account.liveStartAddress ? origin(request) : std::string();
        result["config"] = config;
        result["product_state"] = productState(account, productType);
        return result;
    }

    // A paid order moves the account's end date on by the product's days from today or from its current
    // end, whichever is later.
    void applyPayment(Account& account, const Product& product)
    {
        // Lifetime accounts are left untouched, including their level and busiType.
        if (account.endTime == kLifetimeEnd)
            return;
        const QDateTime now = QDateTime::currentDateTime();
        QDateTime end = QDateTime::fromString(QString::fromStdString(account.endTime), kTimeFormat);
        // An empty or unparsable end date, or one already past, counts from now. For example,
        // "member" with 60 days left who pays for product 1 ends 90 days after the State was made.
        if (!end.isValid() || end < now)
            end = now;
        account.endTime = timeText(end.addDays(product.days));
        // Paying raises the level to at least 2, so "demo" goes from 1 to 2 while a level-3
        // account stays at 3.
        account.level = std::max(account.level, 2);
        if (product.business)
            account.busiType = 1;
    }

    // Orders old enough pay themselves when the service is told to (--auto-pay). Every order of an account
    // buys the same membership, and one the user switched past (another plan, another pay way) is left
    // unpaid by a real buyer: only each account's newest order pays itself, once.
    void settleAutoPay(State& state, const MembershipOptions& options)
    {
        // A non-positive autoPayMs turns auto-pay off, so only /pay settles orders.
        if (options.autoPayMs <= 0)
            return;
        // Picks each account's order with the highest id. The pointers into state.orders stay
        // valid because nothing is inserted or erased during this pass.
        std::map<std::string, Order*> newest;
        for (auto& [id, order] : state.orders) {
            Order*& latest = newest[order.account];
            if (!latest || order.id > latest->id)
                latest = &order;
        }
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        for (auto& [account, order] : newest) {
            // Only an unpaid newest order at least autoPayMs old is paid; an older unpaid order of
            // the same account is never reached.
            if (order->payStatus != 0 || now - order->createdMs < options.autoPayMs)
                continue;
            order->payStatus = 1;
            order->dealStatus = 1;
            if (const Product* product = findProduct(order->productId))
                applyPayment(state.accounts[account], *product);
        }
    }

    // Scan-page codes of the WeChat web login, read as the client reads them: "name=value" parts split at
    // ";".
    bool readScanPage(const std::string& page, int& errcode, std::string& code)
    {
        // True only if a window.wx_errcode part was found; the code is optional, and its quotes
        // are removed. Names are matched case-insensitively, and a part holding more than one '='
        // is skipped. "window.wx_errcode=405;window.wx_code='wx-qr3-4';" gives 405 and wx-qr3-4.
        bool found = false;
        const QStringList parts = QString::fromStdString(page).split(';');
        for (const QString& part : parts) {
            const QStringList pair = part.trimmed().split('=');
            if (pair.size() != 2)
                continue;
            const QString name = pair[0].trimmed().toLower();
            if (name == "window.wx_errcode") {
                errcode = pair[1].trimmed().toInt();
                found = true;
            } else if (name == "window.wx_code") {
                code = pair[1].trimmed().remove('\'').remove('"').toStdString();
            }
        }
        return found;
    }

    using Handler = std::function<ScriptedReply(State&, const RecordedRequest&, const Json::Value&)>;

    // members lists what this path needs beyond the signature context; withDevice adds the three
    // device strings.
    struct ApiPath {
        const char* path;
        std::vector<Member> members;
        bool withDevice;
        Handler handler;
    };

    // Returns the first missing or mistyped member's message, or empty when all are present. Int
    // members must satisfy isInt, which is stricter than the signature check's integral test.
    std::string checkMembers(const Json::Value& members, const ApiPath& api)
    {
        std::vector<Member> wanted = api.members;
        if (api.withDevice)
            wanted.insert(wanted.end(), kDevice.begin(), kDevice.end());
        for (const Member& member : wanted) {
            const Json::Value& value = jsonfields::member(members, member.name);
            const bool typed = member.kind == Kind::Int ? value.isInt() : value.isString();
            if (!typed)
                return std::string("missing or mistyped member \"") + member.name + "\"";
        }
        return std::string();
    }

    // envelope and aesKey have the service decode the body with the envelope key. The checks then
    // run in order: version, object, signature, members. Each refusal is an errcode-400 envelope,
    // and the state lock is taken only once the request has passed them all.
    Route apiRoute(std::shared_ptr<State> state, MembershipOptions options, ApiPath api)
    {
        Route route;
        route.aesKey = kEnvelopeKey;
        route.envelope = true;
        route.signedBody = false; // the membership signature is checked here, not the program's
        route.handler = [state, options, api](const RecordedRequest& request) {
            if (jsonfields::toInt(request.envelopeVersion) != kEnvelopeVersion)
                return answer(options, kRefused, "unknown envelope version");
            if (!request.members.isObject())
                return answer(options, kRefused, "the body is not a JSON object");
            const SignatureCheck check = verifyMembershipSignature(request.members);
            if (!check.valid)
                return answer(options, kRefused, check.problem);
            const std::string problem = checkMembers(request.members, api);
            if (!problem.empty())
                return answer(options, kRefused, problem);
            std::lock_guard<std::mutex> lock(state->mutex);
            return api.handler(*state, request, request.members);
        };
        return route;
    }

    // For browser-style pages: no envelope, no signature; the handler reads the raw query and runs
    // under the state lock.
    Route pageRoute(
        std::shared_ptr<State> state, std::function<ScriptedReply(State&, const RecordedRequest&)> handler)
    {
        Route route;
        route.signedBody = false;
        route.handler = [state, handler](const RecordedRequest& request) {
            std::lock_guard<std::mutex> lock(state->mutex);
            return handler(*state, request);
        };
        return route;
    }

} // namespace

// Members are sorted by name, "sign" is skipped, and each is written as "name=value&"; then "&"
// and the salt are added. For {"b":"x","a":"y","sign":…} the text is "a=y&b=x&&" followed by the
// salt.
std::string membershipSignatureText(const Json::Value& object)
{
    std::vector<std::string> names = object.getMemberNames();
    std::sort(names.begin(), names.end());
    std::string text;
    for (const std::string& name : names) {
        if (name != kSignMember)
            text += name + "=" + valueText(jsonfields::member(object, name)) + "&";
    }
    return text + "&" + kSignSalt;
}

// The context members must all be present with the right types, and a "client" member is refused.
// The MD5 hex digest of the signature text must equal "sign"; the mismatch message includes the
// expected digest, so a test can see what it should have sent.
SignatureCheck verifyMembershipSignature(const Json::Value& object)
{
    if (!object.isObject())
        return { false, "the body is not a JSON object" };
    const Member context[] = { { "req_time", Kind::Int }, { "platform", Kind::Int },
        { "platform_type", Kind::Int }, { "app_version", Kind::String }, { "channel_id", Kind::Int },
        { "app_name", Kind::String }, { kSignMember, Kind::String } };
    for (const Member& member : context) {
        const Json::Value& value = jsonfields::member(object, member.name);
        const bool typed
            = member.kind == Kind::Int ? value.isIntegral() && !value.isBool() : value.isString();
        if (!typed)
            return { false, std::string("missing or mistyped member \"") + member.name + "\"" };
    }
    if (object.isMember("client"))
        return { false, "unexpected member \"client\"" };
    const std::string expected = md5Hex(membershipSignatureText(object));
    if (jsonfields::stringOf(object, kSignMember) != expected)
        return { false, "signature mismatch: expected " + expected };
    return { true, std::string() };
}

// Describes a freshly made State, so the accounts appear in the map's order, sorted by account
// name, and the end dates are computed at the time of the call.
std::string membershipDemoText()
{
    const State state;
    std::string text;
    for (const auto& [name, account] : state.accounts) {
        text += "membership account: " + name + " / " + account.password + " (level "
            + std::to_string(account.level);
        if (!account.endTime.empty())
            text += ", ends " + account.endTime;
        if (account.refusal)
            text += ", login answers errcode " + std::to_string(account.refusal);
        if (account.liveStartAddress)
            text += ", live-start address: the base URL above";
        text += ")\n";
    }
    return text;
}

// Every call makes a new State, so two calls give independent accounts and orders; each path it
// fills replaces any route already at that path in routes.
void addMembershipRoutes(RouteTable& routes, MembershipOptions options)
{
    auto state = std::make_shared<State>();
    const std::string base = kApiBase;

    Route avatar;
    avatar.signedBody = false;
    // Neither enveloped nor signed; every account's avatar URL points here.
    avatar.handler = [](const RecordedRequest&) {
        ScriptedReply reply;
        reply.rawBody = avatarPicture();
        reply.contentType = "image/png";
        return reply;
    };
    routes[kAvatarPath] = avatar;
    const auto failure
        = [options](int errcode, const char* errmsg) { return answer(options, errcode, errmsg); };
    const auto success = [options](const Json::Value& result) { return answer(options, 0, "", result); };

    // The refusal is checked before loginResult runs, so a refused account is never issued tokens;
    // product_type comes from the request's members.
    const auto login = [success, failure](State& s, const RecordedRequest& request, const std::string& name) {
        const auto account = s.accounts.find(name);
        if (account == s.accounts.end())
            return failure(1001, "账号或密码错误");
        if (account->second.refusal)
            return failure(account->second.refusal, "该账号已在其他设备绑定，请先解绑");
        return success(loginResult(s, account->second, jsonfields::intOf(request.members, "product_type").value_or(0), request));
    };

    const ApiPath apis[] = {
        { "/user/checkLoginByAccount",
            { { "product_type", Kind::Int }, { "account", Kind::String }, { "password", Kind::String } },
            true,
            [login, failure](State& s, const RecordedRequest& request, const Json::Value& m) {
                const auto account = s.accounts.find(jsonfields::stringOf(m, "account").value_or(""));
                const std::string password = jsonfields::stringOf(m, "password").value_or("");
                // The login dialog sends the password's MD5 digest; a plain password is taken too.
                if (account == s.accounts.end()
                    || (password != account->second.password && password != md5Hex(account->second.password)))
                    return failure(1001, "账号或密码错误");
                return login(s, request, account->first);
            } },
        { "/user/checkLoginByWechatCode", { { "product_type", Kind::Int }, { "code", Kind::String } }, true,
            [login, failure](State& s, const RecordedRequest& request, const Json::Value& m) {
                const auto code = s.wechatCodes.find(jsonfields::stringOf(m, "code").value_or(""));
                if (code == s.wechatCodes.end())
                    return failure(1002, "微信授权码无效");
                const std::string name = code->second;
                // The code is erased before the login, so each code logs in once; a second try
                // gets errcode 1002.
                s.wechatCodes.erase(code);
                return login(s, request, name);
            } },
        { "/user/checkByAutoLoginToken",
            { { "product_type", Kind::Int }, { "auto_login_token", Kind::String } }, true,
            [login, failure](State& s, const RecordedRequest& request, const Json::Value& m) {
                // Auto-login tokens are not consumed, so one can be used again, and each use mints
                // a new pair.
                const auto found = s.autoTokens.find(jsonfields::stringOf(m, "auto_login_token").value_or(""));
                if (found == s.autoTokens.end())
                    return failure(1003, "自动登录已失效，请重新登录");
                return login(s, request, found->second);
            } },
        { "/versionCheck", { { "app_name", Kind::String } }, true,
            [success](State&, const RecordedRequest&, const Json::Value&) {
                Json::Value result(Json::objectValue);
                result["version"] = "1.0.0";
                return success(result);
            } },
        { "/user/getProductState", { { "product_type", Kind::Int } }, false,
            [success, failure, options](State& s, const RecordedRequest& request, const Json::Value& m) {
                // Without a valid bearer token the answer is errcode 401. Auto-pay is settled
                // first so that a paid order's new end date shows at once.
                const std::string name = bearerAccount(s, request);
                if (name.empty())
                    return failure(401, "请先登录");
                settleAutoPay(s, options);
                return success(productState(s.accounts[name], jsonfields::intOf(m, "product_type").value_or(0)));
            } },
        { "/user/getProductList", { { "product_type", Kind::Int }, { "type", Kind::Int } }, false,
            [success](State&, const RecordedRequest&, const Json::Value& m) {
                // Type 2 selects the business products; any other type lists the personal ones.
                const bool business = jsonfields::intOf(m, "type") == 2;
                Json::Value list(Json::arrayValue);
                for (const Product& product : kProducts) {
                    if (product.business != business)
                        continue;
                    Json::Value item(Json::objectValue);
                    item["id"] = product.id;
                    item["product_type"] = jsonfields::intOf(m, "product_type").value_or(0);
                    item["name"] = product.name;
                    item["sum"] = 1;
                    item["discrible"]
                        = std::string(product.name) + "，" + std::to_string(product.days) + "天";
                    item["product_url"] = "";
                    item["prime_price"] = product.primePrice;
                    item["real_price"] = product.realPrice;
                    item["valid_day"] = product.days;
                    list.append(item);
                }
                Json::Value result(Json::objectValue);
                result["productList"] = list;
                return success(result);
            } },
        { "/user/createPcOrder", { { "product_id", Kind::Int }, { "describle", Kind::String } }, false,
            [success, failure, base](State& s, const RecordedRequest& request, const Json::Value& m) {
                const std::string name = bearerAccount(s, request);
                if (name.empty())
                    return failure(401, "请先登录");
                if (!findProduct(jsonfields::intOf(m, "product_id").value_or(0)))
                    return failure(1004, "商品不存在");
                // pay_way is not in this path's required members but must be "c" or "f"; it is
                // checked after the product, so an unknown product wins with 1004.
                const std::string payWay = jsonfields::stringOf(m, "pay_way").value_or("");
                if (payWay != "c" && payWay != "f")
                    return failure(1005, "不支持的支付方式");
                Order order;
                order.id = s.nextOrder++;
                order.account = name;
                order.productId = jsonfields::intOf(m, "product_id").value_or(0);
                order.createdMs = QDateTime::currentMSecsSinceEpoch();
                s.orders[order.id] = order;
                Json::Value result(Json::objectValue);
                result["order_id"] = order.id;
                // qr_code links to the /pay page; opening it pays the order.
                result["qr_code"] = origin(request) + base + "/pay?order_id=" + std::to_string(order.id);
                return success(result);
            } },
        { "/user/checkOrder", { { "order_id", Kind::Int } }, false,
            [success, failure, options](State& s, const RecordedRequest& request, const Json::Value& m) {
                // An unknown order, or one belonging to another account, answers 1006. Without a
                // bearer token the account is empty, which no order has.
                settleAutoPay(s, options);
                const auto order = s.orders.find(jsonfields::intOf(m, "order_id").value_or(0));
                if (order == s.orders.end() || order->second.account != bearerAccount(s, request))
                    return failure(1006, "订单不存在");
                Json::Value result(Json::objectValue);
                result["order_id"] = order->second.id;
                result["pay_status"] = order->second.payStatus;
                result["deal_status"] = order->second.dealStatus;
                return success(result);
            } },
        { "/user/getJumpJsWebUrl",
            { { "jump_target", Kind::String }, { "product_type", Kind::Int }, { "token", Kind::String } },
            false,
            [success, base](State&, const RecordedRequest& request, const Json::Value& m) {
                // The target is percent-encoded into the jump URL, and /page echoes it back as its
                // title and text.
                const QString target = QString::fromStdString(jsonfields::stringOf(m, "jump_target").value_or(""));
                Json::Value result(Json::objectValue);
                result["jump_url"] = origin(request) + base
                    + "/page?target=" + QUrl::toPercentEncoding(target).toStdString();
                return success(result);
            } },
        { "/wechat/getWechatWebQRCode", {}, false,
            [success, base, options](State& s, const RecordedRequest& request, const Json::Value&) {
                const std::string uuid = "qr" + s.serial();
                WebQr qr;
                qr.createdMs = QDateTime::currentMSecsSinceEpoch();
                s.webQrs[uuid] = qr;
                Json::Value result(Json::objectValue);
                // The "$1" and "$2" placeholders are left in the text as they are.
                result["wechat_net"] = origin(request) + base + "/wechat/poll?uuid=" + uuid + "&last=$1&_=$2";
                result["local"] = options.webQrLocal ? 1 : 0;
                result["wechat_qrcode"] = origin(request) + base + "/wechat/qrcode.png?uuid=" + uuid;
                return success(result);
            } },
        { "/user/checkWechatScanBody", { { "body_text", Kind::String } }, false,
            [success, failure](State&, const RecordedRequest&, const Json::Value& m) {
                // body_text is the scan page in base64; a page without window.wx_errcode fails
                // with 1007.
                const QByteArray page
                    = QByteArray::fromBase64(QByteArray::fromStdString(jsonfields::stringOf(m, "body_text").value_or("")));
                int errcode = 0;
                std::string code;
                if (!readScanPage(page.toStdString(), errcode, code))
                    return failure(1007, "无法解析扫码页面");
                Json::Value result(Json::objectValue);
                result["wx_errcode"] = errcode;
                result["wx_code"] = code;
                return success(result);
            } },
    };
    for (const ApiPath& api : apis)
        routes[base + api.path] = apiRoute(state, options, api);

    routes[base + "/pay"] = pageRoute(state, [](State& s, const RecordedRequest& request) {
        // A missing or non-numeric order_id reads as 0, which no order has.
        const auto order = s.orders.find(std::atoi(queryItem(request, "order_id").c_str()));
        if (order == s.orders.end())
            return page("订单不存在", "订单不存在");
        // Only the first visit pays. deal=0 marks the order paid but not dealt and skips
        // applyPayment; any later visit shows the success page and changes nothing.
        if (order->second.payStatus == 0) {
            order->second.payStatus = 1;
            order->second.dealStatus = queryItem(request, "deal") == "0" ? 0 : 1;
            if (order->second.dealStatus == 1)
                applyPayment(s.accounts[order->second.account], *findProduct(order->second.productId));
        }
        return page("支付成功", "订单 " + std::to_string(order->second.id) + " 已支付");
    });
    routes[base + "/page"] = pageRoute(state, [](State&, const RecordedRequest& request) {
        const std::string target = queryItem(request, "target");
        return page(target, "会员中心页面：" + target);
    });
    // cancel=1 cancels the attempt; any other visit confirms it, and visiting again is harmless.
    routes[base + "/wechat/scan"] = pageRoute(state, [](State& s, const RecordedRequest& request) {
        const auto qr = s.webQrs.find(queryItem(request, "uuid"));
        if (qr == s.webQrs.end())
            return page("二维码已失效", "二维码已失效");
        if (queryItem(request, "cancel") == "1") {
            qr->second.cancelled = true;
            return page("已取消", "已取消登录");
        }
        qr->second.confirmed = true;
        return page("已确认", "已确认登录");
    });
    // The attempt's code as a picture: its confirm page's address, as a phone would read it.
    routes[base + "/wechat/qrcode.png"] = pageRoute(state, [base](State& s, const RecordedRequest& request) {
        // An unknown uuid gets the HTML notice instead of an image.
        const std::string uuid = queryItem(request, "uuid");
        if (s.webQrs.find(uuid) == s.webQrs.end())
            return page("二维码已失效", "二维码已失效");
        ScriptedReply picture;
        picture.rawBody = qrPicturePng(origin(request) + base + "/wechat/scan?uuid=" + uuid);
        picture.contentType = "image/png";
        return picture;
    });
    // What the client polls: 408 while nobody has scanned, 404 once the scan is confirmed, then 405 with a
    // code; 403 when cancelled and 402 for an expired or unknown attempt.
    routes[base + "/wechat/poll"] = pageRoute(state, [options](State& s, const RecordedRequest& request) {
        // Unknown or expired attempts answer 402 first and cancelled ones 403. Past
        // webQrAutoScanMs an attempt confirms itself: with 3000, a poll at 1 s answers 408, the
        // first poll after 3 s answers 404, and the next answers 405 with a code.
        const std::string uuid = queryItem(request, "uuid");
        const auto qr = s.webQrs.find(uuid);
        const qint64 age
            = qr == s.webQrs.end() ? 0 : QDateTime::currentMSecsSinceEpoch() - qr->second.createdMs;
        if (qr == s.webQrs.end() || age > options.webQrLifetimeMs)
            return plainText("window.wx_errcode=402;window.wx_code='';");
        if (qr->second.cancelled)
            return plainText("window.wx_errcode=403;window.wx_code='';");
        if (options.webQrAutoScanMs > 0 && age >= options.webQrAutoScanMs)
            qr->second.confirmed = true;
        if (!qr->second.confirmed)
            return plainText("window.wx_errcode=408;window.wx_code='';");
        if (!qr->second.scanReported) {
            qr->second.scanReported = true;
            return plainText("window.wx_errcode=404;window.wx_code='';");
        }
        const std::string code = "wx-" + uuid + "-" + s.serial();
        // Every issued code logs in the "demo" account. The attempt is erased, so a later poll on
        // this uuid answers 402.
        s.wechatCodes[code] = "demo";
        s.webQrs.erase(qr);
        return plainText("window.wx_errcode=405;window.wx_code='" + code + "';");
    });
}

} // namespace devservice
