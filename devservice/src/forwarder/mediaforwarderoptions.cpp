/*
 * Reads the forwarder's options from the environment: a whole number that falls back when unset,
 * empty, not all digits or too long, and a comma-separated list of ICE addresses with their blanks
 * trimmed.
 */
#include <devservice/forwarder/mediaforwarder.h>

#include <glib.h>

#include <cstdlib>
#include <sstream>

namespace devservice {

long long MediaForwarderOptions::numberFromEnvironment(const char* variable, long long fallback)
{
    const char* value = std::getenv(variable);
    if (!value || !*value)
        return fallback;
    long long number = 0;
    for (const char* c = value; *c; ++c) {
        // Checking before each multiply keeps the value below about ten billion, far inside long
        // long; "12a" gives the fallback.
        if (!g_ascii_isdigit(*c) || number > 1000000000)
            return fallback;
        number = number * 10 + (*c - '0');
    }
    return number;
}

std::vector<std::string> MediaForwarderOptions::iceAddressesFromEnvironment()
{
    std::vector<std::string> addresses;
    const char* value = std::getenv("TAVICAST_ICE_ADDRESSES");
    if (!value)
        return addresses;
    std::stringstream list(value);
    std::string address;
    while (std::getline(list, address, ',')) {
        const auto first = address.find_first_not_of(" \t");
        const auto last = address.find_last_not_of(" \t");
        // Skips entries of blanks only, so "a, ,b" yields two addresses.
        if (first != std::string::npos)
            addresses.push_back(address.substr(first, last - first + 1));
    }
    return addresses;
}

} // namespace devservice
