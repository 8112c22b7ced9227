#pragma once

#include <QString>
#include <optional>

// Reading the server's headers of an incoming INVITE.
namespace SIPHeaders {

inline constexpr const char *YXICallIDHeader = "X-YXI_CALLID";
inline constexpr const char *SwitchphoneYXICallIDHeader = "X-YXI_SWITCHPHONE_YXI_CALLID";
inline constexpr const char *CallInfoHeader = "Call-Info";

// The seconds of the "answer-after" parameter of one Call-Info header value: the parameter name (any case),
// then "=" and a decimal number (blanks before it allowed, an optional sign). No parameter, no "=" after it, or
// no digits after the "=" give nothing: a malformed value never asks for an answer.
std::optional<int> answerAfter(const QString &callInfoValue);

// The host of the topmost Via header value ("SIP/2.0/TLS host:port;branch=..."), lower case; empty when the
// value cannot be read.
QString viaHost(const QString &viaValue);

} // namespace SIPHeaders
