#pragma once
// File names as the system keeps them: bytes, which need not be UTF-8 (an archive made on another
// system, a name from a server). Qt decodes such a byte as U+FFFD and encodes U+FFFD as its UTF-8
// form, so a name that is not UTF-8 comes back from Qt as another file's name. These functions keep
// every name exact: a byte that is no part of a valid UTF-8 sequence is kept as the lone surrogate
// U+DC80 + (byte - 0x80), a character no valid UTF-8 name decodes to, and goes back to that byte.
//
// A name that holds such a character must not be handed to Qt's file functions (QFile, QFileInfo,
// QDir), which would reach the file with U+FFFD in its place: open it with the functions of
// core/insidefolder.h, or leave it out and name it.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace kv {

// The name's bytes as text, every byte kept.
QString DecodeLocalName(QByteArrayView bytes);
// The text's bytes: UTF-8, with each kept byte given back as it was. A lone surrogate that is no kept
// byte (no decoded name holds one) becomes U+FFFD's bytes.
QByteArray EncodeLocalName(QStringView name);
// True when the name holds a kept byte that is not UTF-8.
bool HasNonUtf8Bytes(QStringView name);
// The name for people to read: a kept byte shows as "\xFF", every other character as it is.
QString ShownLocalName(QStringView name);

// Whether a path that came from Qt (a folder list of a panel, a file dialog, the command line) lost
// a byte: one of its parts holds U+FFFD, and the folder of that part holds an entry that is not
// U+FFFD's bytes but that Qt reads as that part (a name that is not UTF-8). Which file such a path
// stands for can not be told: it is neither opened nor handed on.
bool NameLostAByte(const QString &path);
// Whether a path may name another file than the one meant when it is handed to another program or
// to Qt: it lost a byte, or it holds a kept byte, which Qt hands on as U+FFFD's bytes.
bool NameMayBeAnotherFile(const QString &path);
// What the user is told of such a path where a file was to be opened: "Korvex did not open <name>:
// its name is not valid UTF-8, ...".
QString NameNotUtf8Message(const QString &path);

} // namespace kv
