/*
 * Converts between GBK byte strings, QString and UTF-8 through GB18030 converters, with every path
 * passing through QString.
 */
#include "GbkText.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace kmx {

QString GbkToQString(std::string_view gbk)
{
    // Opening a converter is costly next to a short text; a stateless one can be reused.
    thread_local QStringDecoder decoder("GB18030", QStringConverter::Flag::Stateless);
    return decoder.decode(QByteArrayView(gbk.data(), static_cast<qsizetype>(gbk.size())));
}

QString GbkToQString(const QByteArray& gbk)
{
    return GbkToQString(std::string_view(gbk.constData(), static_cast<size_t>(gbk.size())));
}

QByteArray QStringToGbkBytes(const QString& text)
{
    // One stateless encoder per thread, as with the decoder, so threads never share converter
    // state.
    thread_local QStringEncoder encoder("GB18030", QStringConverter::Flag::Stateless);
    return encoder.encode(text);
}

std::string QStringToGbk(const QString& text)
{
    return QStringToGbkBytes(text).toStdString();
}

std::string GbkToUtf8(std::string_view gbk)
{
    return GbkToQString(gbk).toStdString();
}

std::string Utf8ToGbk(std::string_view utf8)
{
    // The UTF-8 text is read with its explicit size, so embedded zero bytes are kept.
    return QStringToGbk(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
}

} // namespace kmx
