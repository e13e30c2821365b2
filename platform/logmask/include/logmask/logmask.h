#pragma once

#include <string>
#include <string_view>

// The names of the members that carry a secret on the wire, in what the program and the plug-in send and
// receive: tokens, passwords (of accounts, meetings and rooms), the chat room's owner key, the signature,
// WeChat authorisation codes and the scan page that holds one. One list for both binaries and every log line.
bool isSecretMember(std::string_view name);

// Log lines never carry credentials. In `text`, the values of the members that isSecretMember names become
// "***", wherever they appear: in a JSON text, or escaped inside a JSON string (a reply's "result", a request
// logged as text). The text need not parse: a value cut short is hidden up to the end. Everything else stays
// as it is.
//
// One forward pass over the text, without recursion: its time and stack do not grow with the length of a
// value or with nesting. Pure function, callable from any thread.
std::string maskSecrets(std::string_view text);

// Why `token`, read from a service's reply, must not be kept and sent back in an "Authorization" header, or
// nullptr when it may. A token is visible ASCII (no blank, no control character) of at most kMaxTokenLength
// characters; an empty one stands for no token and sends no header. The reason never quotes the token, so
// it may be logged. Pure function, callable from any thread.
constexpr size_t kMaxTokenLength = 4096;
const char* tokenFault(std::string_view token);
