#pragma once
// The reader of Korvex Express documents (".kve"): a file of typed records with a fixed byte layout
// that the reader turns into an HTML page. Everything in the file is outside input: every count is
// checked against what the file still holds before anything is read or allocated.

#include "platform/exception.h"

#include <QString>

class QIODevice;

// Raised when a Korvex Express file ends inside a field or holds a count it can not hold.
class EKVXFormatError : public Exception {
public:
    using Exception::Exception;
};

// Raised when the file, or the page it makes, does not fit in memory; the message names the file and
// its size.
class EKVXNoMemory : public EKVXFormatError {
public:
    using EKVXFormatError::EKVXFormatError;
};

// The page for the file; empty when the file can not be opened, is not a Korvex Express file, has a
// major version other than 1 or holds no records. A version that is not made of digits raises
// EConvertError; a truncated or damaged file raises EKVXFormatError, one too big for memory
// EKVXNoMemory. The file is opened without blocking, a regular file only.
QString ConvertKVXFileToHTML(const QString &FileName);
// The same over an open device (read from its current position).
QString ConvertKVXToHTML(QIODevice &device);
