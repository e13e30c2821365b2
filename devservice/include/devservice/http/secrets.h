#pragma once

#include <json/value.h>

#include <string>
#include <utility>
#include <vector>

namespace devservice {

// Whether a member or query item of that name carries a secret: passwords (room and account ones, and their
// digests), owner keys, tokens (session, join, auto sign-in) and authorization codes.
bool isSecretName(const std::string& name);

// `value` with every secret member that is not empty, at any depth, shown as "***"; walked without
// recursion.
Json::Value maskedSecrets(const Json::Value& value);

// A query text ("a=1&token=x") with the value of every secret item shown as "***"; the rest as it stands.
// Item names are compared as they decode ("%74oken" is "token").
std::string maskedQuery(const std::string& query);

// Whether a header of that name (any case) carries a credential: authorization and cookies, and any
// "x-…-token", "…-key" or other name that isSecretName() takes once its dashes are underscores.
bool isCredentialHeader(const std::string& name);

// The header's value with its credential shown as "***" ("Bearer ***", the scheme kept); any other header's
// value, and an empty one, as it stands.
std::string maskedHeader(const std::string& name, const std::string& value);

// The credentials a request carried in its headers (without their scheme) and in its query (decoded), as
// maskedHeader() and maskedQuery() hide them; empty ones left out.
std::vector<std::string> carriedCredentials(
    const std::vector<std::pair<std::string, std::string>>& headers, const std::string& query);

} // namespace devservice
