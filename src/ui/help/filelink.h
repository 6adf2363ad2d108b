#pragma once
// The choose-file window of the tag dialogs: the user picks a file and gets the link to it, relative
// to the active document (core/partners.h, FileLinkFor).

#include <QString>

class QWidget;

// Shows the "Choose File" dialog (filter, starting in the folder, with the current link's file
// name) and returns the link to the chosen file, or an empty text when the user cancels. For a
// document with a file name the folder becomes the chosen file's folder.
QString ChooseFileLink(QWidget *owner, const QString &filter, const QString &currentLink, QString &initialFolder);
