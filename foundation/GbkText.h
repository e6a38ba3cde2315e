#pragma once

#include <QByteArray>
#include <QString>

#include <string>
#include <string_view>

namespace kmx {

// Texts on the wire and in the dealer's files are GBK byte strings; screens and tools show them as
// Unicode. These helpers are the one place where the two meet. Decoding uses GB18030, a superset of
// GBK, so every GBK byte string decodes; bytes that are not valid become U+FFFD, and a character
// cut off at the very end is dropped.

QString GbkToQString(std::string_view gbk);
QString GbkToQString(const QByteArray& gbk);
// Characters that GBK cannot hold are encoded in GB18030's four-byte form (never lost).
std::string QStringToGbk(const QString& text);
QByteArray QStringToGbkBytes(const QString& text);

// UTF-8 <-> GBK for plain-C++ callers (tools, tables kept in UTF-8 source).
std::string GbkToUtf8(std::string_view gbk);
std::string Utf8ToGbk(std::string_view utf8);

} // namespace kmx
