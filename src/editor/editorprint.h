#pragma once
// The print object of an editor pane: page set-up and printing of the pane's document, coloured as
// the pane colours it, wrapped at the page width.

#include <QString>

#include <memory>

class QPrinter;
class TGenericTextEditor;

class TEditorPrintSupport {
public:
    explicit TEditorPrintSupport(TGenericTextEditor *editor);
    ~TEditorPrintSupport();
    TEditorPrintSupport(const TEditorPrintSupport &) = delete;
    TEditorPrintSupport &operator=(const TEditorPrintSupport &) = delete;

    // The printer the set-up and printing use (kept between calls, so the set-up holds).
    QPrinter *Printer();
    // The page set-up dialog; false when it was cancelled.
    bool PageSetup();
    // Prints the pane's document, after the print dialog when showDialog is set; false when the
    // dialog was cancelled or there is no document. Throws EFileError when the printer cannot start.
    bool Print(bool showDialog);
    // Pages printed by the last Print.
    int PageCount() const { return m_pages; }

private:
    void render(QPrinter &printer);

    TGenericTextEditor *m_editor;
    std::unique_ptr<QPrinter> m_printer;
    int m_pages = 0;
};
