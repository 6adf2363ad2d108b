#pragma once

// The character set a page declares in its first 1024 bytes, found as browsers find it: markup is
// read tag by tag, comments and other declarations are passed over, and the first <meta> that names
// a set by its "charset" attribute, or by a "content" attribute beside http-equiv="Content-Type",
// gives it. Quoted attribute values are read whole, so a "<meta" or ">" inside one is not markup.

#include <QByteArray>
#include <QByteArrayView>

namespace kv::charset {

// The declared name in lower case, empty when the page declares none. A UTF-16 name is answered as
// "utf-8" and x-user-defined as "windows-1252", as browsers read them in a declaration (the bytes
// that hold the declaration cannot be UTF-16).
QByteArray DeclaredCharset(QByteArrayView head);

} // namespace kv::charset
