#pragma once
// Printing the active document from the document window: the page set-up or the print dialog of
// the editor pane's print object, with the printer settings kept in "printersetup.dat" in the
// program folder between runs.

#include <QString>

class QPrinter;
class TGenericTextEditor;

// Page set-up (setupOnly) or printing with the print dialog. Without an installed printer the user is
// told so and nothing else happens; the settings are saved only after a set-up or a print that was
// not cancelled. Failures are silent.
void PrintDocument(TGenericTextEditor *editor, bool setupOnly);

// The settings file and its format: one "name=value" line each for the printer, the paper, the
// orientation, the colour mode, the copies and the margins in millimetres.
QString PrinterSetupFile();
void LoadPrinterSetup(QPrinter &printer, const QString &file);
bool SavePrinterSetup(const QPrinter &printer, const QString &file);
