#pragma once
// How many bytes a browser loads for a page: the length of its text plus the size of every
// distinct local file the page names as a background, an image source or a low-resolution image
// source.

#include <QString>

// The weight of a page with this text; fileName is the page's file (empty for an untitled page):
// references are found beside it when they do not name an existing file themselves. References
// that name no file add nothing.
qint64 GetDocumentSize(const QString &text, const QString &fileName);
