// Error codes of the card layer: card information, the tuple iterator and the parser.
#pragma once

constexpr long kCardErrBadParameter = -10006;
constexpr long kCardErrNoMemory = -10007;
constexpr long kCardErrBusFault = -10059;
constexpr long kCardErrPermissionFault = -10060;
constexpr long kCardErrWriteProtectFault = -10065;

constexpr long kCISErrUnrecognizedTuple = -10521;
constexpr long kCISErrBeyondTuple = -10524;
constexpr long kCISErrLongLinkAfterNoLink = -10525;
constexpr long kCISErrNoLinkAfterLongLink = -10526;
constexpr long kCISErrBadLinkTarget = -10527;
constexpr long kCISErrJedecWithoutDevice = -10530;
constexpr long kCISErrChecksum = -10531;
constexpr long kCISErrNoCIS = -10532;
constexpr long kCISErrNoFirstTuple = -10533;
constexpr long kCISErrBadFirstTuple = -10534;
