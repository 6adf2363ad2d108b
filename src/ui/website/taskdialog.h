#pragma once
// The Task Properties dialog: edits one task of the WebSite's shared task list (subject, who it is
// assigned to and by, the file it is about, category, status, priority, dates and notes). The file
// is shown relative to the WebSite's Documents folder when it lies inside it.

#include <QDialog>
#include <QString>

#include "website/tasks.h"

#include <functional>

class QComboBox;
class QDateEdit;
class QLineEdit;
class QPlainTextEdit;
class TTolvCombo;

namespace kv::website {

// The file as the dialog shows it: relative to the Documents folder when inside it (ignoring
// case), else in full; empty when the file does not exist.
QString TaskFileShown(const QString &file, const QString &documents);
// The file the dialog's text names: empty for an empty text, else resolved against the Documents
// folder.
QString TaskFileStored(const QString &text, const QString &documents);

class TfrmProjTasks : public QDialog {
    Q_OBJECT
public:
    explicit TfrmProjTasks(QWidget *parent = nullptr);

    // The Documents folder of the WebSite.
    QString Documents;
    // Fills the fields from the task; a new task starts Not Started, Normal, dated today.
    void ShowTask(const TTaskDetails &task, bool isNew);
    // Checks the fields and fills the task from them; false (with the message shown) when the
    // subject or the status is missing.
    bool TakeTask(TTaskDetails &task);
    // Runs the dialog on the task; true on OK with the task edited in place.
    bool Execute(TTaskDetails &task, bool isNew);

    QLineEdit *Subject() const { return m_subject; }
    QComboBox *Status() const { return m_status; }
    QComboBox *Priority() const { return m_priority; }
    QLineEdit *FileBox() const { return m_file; }
    QPlainTextEdit *Notes() const { return m_notes; }

    // Tests answer the dialog: fill the fields and return true for OK.
    using TQuery = std::function<bool(TfrmProjTasks &dialog)>;
    static TQuery SetQuery(TQuery query);

private:
    void browse();

    QLineEdit *m_subject = nullptr;
    TTolvCombo *m_to = nullptr;
    TTolvCombo *m_from = nullptr;
    TTolvCombo *m_category = nullptr;
    QLineEdit *m_file = nullptr;
    QComboBox *m_status = nullptr;
    QComboBox *m_priority = nullptr;
    QDateEdit *m_due = nullptr;
    QDateEdit *m_begin = nullptr;
    QPlainTextEdit *m_notes = nullptr;
};

} // namespace kv::website
