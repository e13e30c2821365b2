#pragma once

// Points OpenSSL's SSL_CERT_DIR at an empty folder for the object's life: a TLS client then trusts only
// TAVICAST_CA_FILE and reads none of the system's hundreds of certificates, which under the sanitizers takes
// tens of seconds (minutes on a busy machine) in every process that opens a wss connection.

#include "support/scoped_env.h"

#include <QTemporaryDir>

#include <optional>

namespace testsupport {

class NoSystemAuthorities {
public:
    NoSystemAuthorities() { m_env.emplace("SSL_CERT_DIR", m_folder.path().toStdString()); }

private:
    QTemporaryDir m_folder;
    std::optional<ScopedEnv> m_env;
};

} // namespace testsupport
