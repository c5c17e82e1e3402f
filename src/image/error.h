#pragma once

#include <stdexcept>
#include <string>

#include <QCoreApplication>
#include <QString>

namespace vistrel {

// The one exception type of the program. Handlers let it escape; the
// application shows its text in the standard error box and carries on.
class Error : public std::runtime_error {
public:
    explicit Error(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};

// Raised by a bitmap asked for a row it does not have.
class ScanLineError : public Error {
public:
    ScanLineError()
        : Error(QCoreApplication::translate("Image",
                                            "スキャンライン のインデックスが範囲を越えました")) {}
};

} // namespace vistrel
