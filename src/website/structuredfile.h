#pragma once
// Named values in a WebSite file. A value is addressed by a storage path (relative to the given
// storage, levels separated by "\") and a stream name, and is read or written as a text, a 4-byte
// integer, a byte or a block of bytes. An empty storage path addresses nothing.
//
// No helper raises: a read that fails gives the default (empty text, the caller's default, an
// untouched buffer), a write that fails leaves the file as it was. Every writing helper commits the
// storage passed in; when that is a sub-storage the caller commits the root afterwards.
//
// Texts are stored as bytes without length or terminator: UTF-8, which leaves ASCII as it is; a
// stored text that is not valid UTF-8 (written by an older program in an 8-bit code page) reads as
// Latin-1.

#include "website/structuredstorage.h"

#include <QString>
#include <QStringList>

#include <memory>

std::unique_ptr<TPTStgStorage> OpenValueStorage(TPTStgStorage *storage, const QString &path, bool create);

QString ReadStgString(TPTStgStorage *storage, const QString &path, const QString &name);
void WriteStgString(TPTStgStorage *storage, const QString &path, const QString &name, const QString &text);
void UpdateStgString(TPTStgStorage *storage, const QString &path, const QString &name, const QString &text);

qint32 ReadStgInteger(TPTStgStorage *storage, const QString &path, const QString &name, qint32 defaultValue);
void WriteStgInteger(TPTStgStorage *storage, const QString &path, const QString &name, qint32 value);
void UpdateStgInteger(TPTStgStorage *storage, const QString &path, const QString &name, qint32 value);

quint8 ReadStgByte(TPTStgStorage *storage, const QString &path, const QString &name, quint8 defaultValue);
void WriteStgByte(TPTStgStorage *storage, const QString &path, const QString &name, quint8 value);
void UpdateStgByte(TPTStgStorage *storage, const QString &path, const QString &name, quint8 value);

void WriteStgBlob(TPTStgStorage *storage, const QString &path, const QString &name, qint32 size, const void *buffer);
void ReadStgBlob(TPTStgStorage *storage, const QString &path, const QString &name, qint32 size, void *buffer);

void DeleteStgElement(TPTStgStorage *storage, const QString &name);
void ListStgStreams(TPTStgStorage *storage, const QString &path, QStringList &list);
void ListStgStorages(TPTStgStorage *storage, const QString &path, QStringList &list);
