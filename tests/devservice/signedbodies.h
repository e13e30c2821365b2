// Request bodies as the client sends them to the service's signed routes, built with the service's own
// helpers.
#pragma once

#include <devservice/http/requestverifier.h>
#include <devservice/http/servicetable.h>

#include <json/reader.h>
#include <json/writer.h>

#include <string>

namespace signedbodies {

inline Json::Value parse(const std::string& text)
{
    Json::Value value;
    Json::Reader().parse(text, value);
    return value;
}

inline std::string compact(const Json::Value& value)
{
    Json::FastWriter writer;
    writer.omitEndingLineFeed();
    return writer.write(value);
}

// Adds the signature members to `body`, signed as the service checks it.
inline void sign(Json::Value& body)
{
    namespace wire = devservice::wire;
    body[wire::kSignTime] = 1700000000;
    body[wire::kSignPlatform] = 1;
    body[wire::kSignPlatformType] = 1;
    body[wire::kSignClient] = wire::kSignClientText;
    body[wire::kSignAppVersion] = "1.0.0";
    body[wire::kSignAppName] = "Tavimeet";
    body[wire::kSignature] = devservice::md5Hex(devservice::signatureText(body));
}

// `members` (JSON object text) with the signature members, signed as the service checks it.
inline std::string signedText(const std::string& members)
{
    Json::Value body = parse(members);
    sign(body);
    return compact(body);
}

inline std::string envelope(const std::string& plain, const std::string& key, const std::string& versionText)
{
    return R"({"params":")" + devservice::aesEncrypt(plain, key) + R"(","version":)" + versionText + "}";
}

// Signed and wrapped in the envelope of the meeting API's common key.
inline std::string commonEnvelope(const std::string& members)
{
    return envelope(signedText(members), devservice::keys::kCommon, "200");
}

} // namespace signedbodies
