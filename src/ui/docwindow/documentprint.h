#pragma once
// Printing the active document from the document window: the page set-up or the print dialog of
// the editor pane's print object, with the printer settings kept in "printersetup.dat" in the
// program folder between runs.

#include <QString>

#include <functional>

class QPrinter;
class TEditorPrintSupport;
class TGenericTextEditor;

// Page set-up (setupOnly) or printing with the print dialog. Without an installed printer the user is
// told so and nothing else happens; the settings are saved only after a set-up or a print that was
// not cancelled. Failures are silent.
void PrintDocument(TGenericTextEditor *editor, bool setupOnly);

// Tests: stands in for the printer system and its dialogs. It gets the pane that prints and the
// pane's print object with the stored settings loaded, and answers whether the set-up or the print
// went through. An empty function goes back to the system's printers.
using TPrintRunner = std::function<bool(TGenericTextEditor *editor, TEditorPrintSupport &print, bool setupOnly)>;
void SetPrintRunner(TPrintRunner runner);

// The settings file and its format: one "name=value" line each for the printer, the paper, the
// orientation, the colour mode, the copies and the margins in millimetres.
QString PrinterSetupFile();
void LoadPrinterSetup(QPrinter &printer, const QString &file);
bool SavePrinterSetup(const QPrinter &printer, const QString &file);
