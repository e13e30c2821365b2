#include <devservice/http/secrets.h>

#include <QByteArray>

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>
#include <vector>

namespace devservice {

namespace {

    constexpr char kMask[] = "***";

    bool endsWith(const std::string& text, const char* tail)
    {
        const std::string suffix(tail);
        return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
    }

    // A query item's name or value as the routes read it (QUrlQuery, fully decoded): "%74oken" is "token".
    std::string decoded(const std::string& text)
    {
        return QByteArray::fromPercentEncoding(QByteArray::fromStdString(text)).toStdString();
    }

    // How long the scheme before a header's credential is ("Bearer " in "Bearer abc"); 0 when there is none.
    size_t schemeLength(const std::string& value)
    {
        const size_t space = value.find(' ');
        if (space == std::string::npos || space == 0)
            return 0;
        const bool letters = std::all_of(
            value.begin(), value.begin() + long(space), [](unsigned char c) { return std::isalpha(c); });
        return letters ? space + 1 : 0;
    }

    constexpr std::array<const char*, 4> kCredentialHeaders { "authorization", "proxy-authorization",
        "cookie", "set-cookie" };

} // namespace

bool isSecretName(const std::string& name)
{
    return name == "password" || name == "pwd" || name == "token" || name == "owner_key" || name == "code"
        || name == "wx_code" || endsWith(name, "_password") || endsWith(name, "_pwd") || endsWith(name, "_token");
}

Json::Value maskedSecrets(const Json::Value& value)
{
    Json::Value masked = value;
    std::vector<Json::Value*> pending { &masked };
    while (!pending.empty()) {
        Json::Value* node = pending.back();
        pending.pop_back();
        if (node->isObject()) {
            for (const std::string& name : node->getMemberNames()) {
                Json::Value& member = (*node)[name];
                // An empty text gives nothing away and shows that none was sent.
                const bool empty = member.isNull() || (member.isString() && member.asString().empty());
                if (isSecretName(name) && !empty && !member.isObject() && !member.isArray())
                    member = kMask;
                else
                    pending.push_back(&member);
            }
        } else if (node->isArray()) {
            for (Json::Value& element : *node)
                pending.push_back(&element);
        }
    }
    return masked;
}

std::string maskedQuery(const std::string& query)
{
    std::string out;
    size_t start = 0;
    while (start <= query.size()) {
        size_t end = query.find('&', start);
        if (end == std::string::npos)
            end = query.size();
        const std::string item = query.substr(start, end - start);
        const size_t equals = item.find('=');
        if (!out.empty() || start > 0)
            out += '&';
        if (equals != std::string::npos && isSecretName(decoded(item.substr(0, equals))))
            out += item.substr(0, equals + 1) + kMask;
        else
            out += item;
        start = end + 1;
    }
    return out;
}

bool isCredentialHeader(const std::string& name)
{
    std::string lower(name);
    std::transform(
        lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (std::find_if(kCredentialHeaders.begin(), kCredentialHeaders.end(),
            [&](const char* known) { return lower == known; })
        != kCredentialHeaders.end())
        return true;
    std::replace(lower.begin(), lower.end(), '-', '_');
    return isSecretName(lower) || endsWith(lower, "_key");
}

std::string maskedHeader(const std::string& name, const std::string& value)
{
    if (value.empty() || !isCredentialHeader(name))
        return value;
    // The scheme ("Bearer", "Basic") tells how a client signed in and gives nothing away.
    return value.substr(0, schemeLength(value)) + kMask;
}

std::vector<std::string> carriedCredentials(
    const std::vector<std::pair<std::string, std::string>>& headers, const std::string& query)
{
    std::vector<std::string> found;
    for (const auto& [name, value] : headers) {
        if (isCredentialHeader(name) && value.size() > schemeLength(value))
            found.push_back(value.substr(schemeLength(value)));
    }
    size_t start = 0;
    while (start < query.size()) {
        const size_t end = std::min(query.find('&', start), query.size());
        const size_t equals = query.find('=', start);
        if (equals < end && isSecretName(decoded(query.substr(start, equals - start))) && equals + 1 < end)
            found.push_back(decoded(query.substr(equals + 1, end - equals - 1)));
        start = end + 1;
    }
    return found;
}

} // namespace devservice
