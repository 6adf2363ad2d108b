#pragma once
// The one error hierarchy of the program. Every error that the program raises on purpose is an
// Exception (or one of its E... subclasses) carrying the text that the user may be shown.

#include <QByteArray>
#include <QString>
#include <exception>

class Exception : public std::exception {
public:
    explicit Exception(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}
    const QString &Message() const noexcept { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// Raised by the registry wrapper when a value can not be read or written.
class ERegistryException : public Exception {
public:
    using Exception::Exception;
};

// Raised when a modal dialog component is run while it is already running.
class EAlreadyExecuting : public Exception {
public:
    using Exception::Exception;
};

// Raised for a file that can not be read or written where the caller asked to be told.
class EFileError : public Exception {
public:
    using Exception::Exception;
};

// Raised by a strict conversion of a text that is not a number ("'x' is not a valid integer value").
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// Raised for an index that a list does not have ("List index out of bounds (n)").
class EStringListError : public Exception {
public:
    using Exception::Exception;
};

// The silent abort: it ends an operation without a message; callers catch it and clean up.
class EAbort : public Exception {
public:
    EAbort() : Exception(QStringLiteral("Operation aborted")) {}
    using Exception::Exception;
};
