#pragma once
// The document kinds: the ordinals the document manager passes and stores as file types.

#include <QtGlobal>

enum TDocumentType : qint32 { dtDefault = 0, dtHTML = 1, dtCSS = 2, dtJavaScript = 3, dtVBScript = 4, dtASP = 5, dtText = 6 };
