/*
 * Edits one task in a modal dialog and copies the result back to the caller's record. Execute
 * drives it: ShowTask fills the widgets, the dialog (or a query installed with SetQuery) is
 * answered, the three history boxes are written, and TakeTask reads the widgets back. File names
 * are turned from stored to shown form and back against Documents, so Documents must be set before
 * Execute. The query is shared by all instances of the dialog.
 */
#include "ui/website/taskdialog.h"

#include "core/fileutils.h"
#include "core/helpservice.h"
#include "core/options.h"
#include "platform/dialogs.h"
#include "ui/common/ownedwindow.h"
#include "ui/filedialogs/filedialog.h"
#include "ui/website/websitepictures.h"
#include "ui/widgets/historycombo.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

#include <memory>
#include <utility>

using namespace Qt::Literals::StringLiterals;

namespace kv::website {

namespace {
TfrmProjTasks::TQuery &taskQuery()
{
    // Made on the first call; while it is empty, Execute runs the real dialog.
    static TfrmProjTasks::TQuery query;
    return query;
}

const QString kHistoryPath = u"\\Software\\Tolvane\\Korvex5\\Config\\Recent\\Tasks"_s;

QString withSlash(QString folder)
{
    // The closing slash makes the prefix test match whole folder names: without it "/w/docs" would
    // also match "/w/docs2/a.htm". An empty folder stays empty, so that it does not turn into the
    // root "/".
    if (!folder.isEmpty() && !folder.endsWith(u'/'))
        folder += u'/';
    return folder;
}
} // namespace

QString TaskFileShown(const QString &file, const QString &documents)
{
    if (file.isEmpty() || !QFileInfo::exists(file))
        return QString();
    const QString folder = withSlash(documents);
    // With Documents "/w/docs", the file "/w/docs/img/a.png" is shown as "img/a.png", and
    // "/w/other/b.htm" in full. Without a Documents folder no name is shortened.
    if (!folder.isEmpty() && file.startsWith(folder, Qt::CaseInsensitive))
        return file.mid(folder.size());
    return file;
}

QString TaskFileStored(const QString &text, const QString &documents)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return QString();
    // Names outside Documents are shown in full, so they come back here as absolute paths and are
    // kept as they are.
    if (trimmed.startsWith(u'/'))
        return trimmed;
    return MakeAbsolutePath(withSlash(documents), trimmed);
}

// Hands back the query it replaces, so that a caller can put the earlier one back afterwards.
TfrmProjTasks::TQuery TfrmProjTasks::SetQuery(TQuery query) { return std::exchange(taskQuery(), std::move(query)); }

TfrmProjTasks::TfrmProjTasks(QWidget *parent) : QDialog(parent)
{
    setObjectName(u"frmProjTasks"_s);
    setWindowTitle(u"Task Properties"_s);
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    layout->addLayout(form);

    m_subject = new QLineEdit(this);
    form->addRow(u"&Subject:"_s, m_subject);
    auto history = [this](const QString &value) {
        auto *box = new TTolvCombo(this);
        box->setEditable(true);
        box->SetRegPath(kHistoryPath);
        box->SetRegValue(value);
        box->SetRegStore(true);
        box->SetPreventDuplicates(true);
        box->SetMoveSelectedToTop(true);
        box->SetMaxItems(0);
        box->SetOptions(scAddOnExit | scAddOnCR | scWriteOnExit | scWriteOnCR);
        // Called last, when the registry path, value name and options are all in place.
        box->Loaded();
        return box;
    };
    m_to = history(u"AssTo"_s);
    form->addRow(u"Assigned &To:"_s, m_to);
    m_from = history(u"AssBy"_s);
    form->addRow(u"Assigned &By:"_s, m_from);

    auto *fileRow = new QHBoxLayout;
    m_file = new QLineEdit(this);
    auto *browseButton = new QToolButton(this);
    browseButton->setText(u"..."_s);
    browseButton->setToolTip(u"Choose File"_s);
    fileRow->addWidget(m_file, 1);
    fileRow->addWidget(browseButton);
    // The row holds the box and its button: the label is given the box, else its "&" shows.
    auto *fileLabel = new QLabel(u"&File:"_s, this);
    fileLabel->setBuddy(m_file);
    form->addRow(fileLabel, fileRow);
    connect(browseButton, &QToolButton::clicked, this, &TfrmProjTasks::browse);

    m_category = history(u"Category"_s);
    form->addRow(u"&Category:"_s, m_category);
    // Each status and priority with its picture, as the task list shows them.
    m_status = new QComboBox(this);
    // The position in this list is the number kept in the task's Status: 0 Not Started, 1 In
    // Progress, 2 Completed. Reordering the texts would change the meaning of existing tasks; the
    // pictures are chosen by the same number.
    const QString statuses[] = {u"Not Started"_s, u"In Progress"_s, u"Completed"_s};
    for (int i = 0; i < 3; ++i)
        m_status->addItem(TaskStatusPicture(i), statuses[i]);
    form->addRow(u"St&atus:"_s, m_status);
    m_priority = new QComboBox(this);
    // Positions are stored in the same way: 0 High, 1 Normal, 2 Low.
    const QString priorities[] = {u"High"_s, u"Normal"_s, u"Low"_s};
    for (int i = 0; i < 3; ++i)
        m_priority->addItem(TaskPriorityPicture(i), priorities[i]);
    form->addRow(u"&Priority:"_s, m_priority);
    m_due = new QDateEdit(this);
    m_due->setCalendarPopup(true);
    form->addRow(u"&Due Date:"_s, m_due);
    m_begin = new QDateEdit(this);
    m_begin->setCalendarPopup(true);
    form->addRow(u"B&egin Date:"_s, m_begin);
    m_notes = new QPlainTextEdit(this);
    form->addRow(u"&Notes:"_s, m_notes);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help, this);
    layout->addWidget(buttons);
    // The probe is thrown away: TakeTask runs here for its checks alone, so that the dialog stays
    // open after a message. Execute fills the caller's task later.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        TTaskDetails probe;
        if (TakeTask(probe))
            accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(buttons, &QDialogButtonBox::helpRequested, this, [] {
        ShowHelpTopic(HelpStringForTopic(u"frmRC_WebSites_Using_Tasks_With_WebSites.htm"_s));
    });
}

void TfrmProjTasks::ShowTask(const TTaskDetails &task, bool isNew)
{
    m_subject->setText(task.Subject);
    m_to->setCurrentText(task.To);
    m_from->setCurrentText(task.From);
    if (isNew) {
        m_priority->setCurrentIndex(1);
        m_status->setCurrentIndex(0);
        m_due->setDate(QDate::currentDate());
        m_begin->setDate(QDate::currentDate());
        // A new task starts with the first category of the history, or with none when the history
        // is empty; the category in the task itself is not used.
        m_category->setCurrentIndex(m_category->count() > 0 ? 0 : -1);
        m_file->setText(TaskFileShown(task.FileName, Documents));
    } else {
        m_file->setText(TaskFileShown(task.FileName, Documents));
        // A category missing from the history is still shown, as typed text.
        const int at = m_category->findText(task.Category);
        if (at >= 0)
            m_category->setCurrentIndex(at);
        else
            m_category->setCurrentText(task.Category);
        // An unknown status selects nothing, and TakeTask then insists on a choice, while an
        // unknown priority falls back to Normal. A task holding 7 in both shows an empty status
        // and priority 1.
        m_status->setCurrentIndex(task.Status >= 0 && task.Status <= 2 ? task.Status : -1);
        m_priority->setCurrentIndex(task.Priority >= 0 && task.Priority <= 2 ? task.Priority : 1);
        // A date box can not be empty, so a missing date shows as today, and OK then stores today.
        m_due->setDate(task.Due.isValid() ? task.Due.date() : QDate::currentDate());
        m_begin->setDate(task.Begin.isValid() ? task.Begin.date() : QDate::currentDate());
    }
    // Descriptions are kept with "\r\n" while the box works with "\n"; TakeTask makes the opposite
    // change. The copy is needed because replace works in place and the task is const.
    m_notes->setPlainText(QString(task.Description).replace(u"\r\n"_s, u"\n"_s));
}

bool TfrmProjTasks::TakeTask(TTaskDetails &task)
{
    // Both checks come before the first assignment, so a false return leaves the caller's task as
    // it was.
    if (m_subject->text().isEmpty()) {
        MessageDlg(u"Please enter a Subject for this task."_s, mtError, mbOK);
        return false;
    }
    if (m_status->currentIndex() < 0) {
        MessageDlg(u"Please enter a Status for this task."_s, mtError, mbOK);
        return false;
    }
    task.Subject = m_subject->text();
    task.To = m_to->currentText();
    task.From = m_from->currentText();
    task.FileName = TaskFileStored(m_file->text(), Documents);
    task.Category = m_category->currentText();
    task.Status = m_status->currentIndex();
    task.Priority = m_priority->currentIndex() < 0 ? 1 : m_priority->currentIndex();
    // Only the day is edited: the time stored is midnight, whatever time the task had before.
    task.Due = QDateTime(m_due->date(), QTime(0, 0));
    task.Begin = QDateTime(m_begin->date(), QTime(0, 0));
    task.Description = m_notes->toPlainText().replace(u"\n"_s, u"\r\n"_s);
    // Derived from the description just stored, so it has to follow that line.
    task.Summary = TaskSummary(task.Description);
    return true;
}

bool TfrmProjTasks::Execute(TTaskDetails &task, bool isNew)
{
    ShowTask(task, isNew);
    bool ok;
    // A query takes the place of exec and so passes by the check behind the OK button; the
    // TakeTask at the end still applies it, and Execute can return false after a query that
    // returned true.
    if (taskQuery())
        ok = taskQuery()(*this);
    else
        ok = exec() == QDialog::Accepted;
    if (!ok)
        return false;
    for (TTolvCombo *box : {m_to, m_from, m_category}) {
        // Empty boxes add no entry to their history, but are written like the others.
        if (!box->currentText().isEmpty())
            box->AddHistoryItem(box->currentText());
        box->WriteToRegistry();
    }
    return TakeTask(task);
}

void TfrmProjTasks::browse()
{
    // Declared before the reference so that anything CurrentOptions places in it lives until the
    // dialog is done.
    std::unique_ptr<TKorvexOptions> own;
    const TKorvexOptions &options = CurrentOptions(own);
    TOwnedWindow<TFileDialog> dialog(this);
    dialog->OpenFile = true;
    dialog->Title = u"Choose File"_s;
    dialog->Preview = options.DlgPreview();
    dialog->DefaultExt = options.DefaultDocExtension();
    dialog->Filter = kv::DocumentFileFilter();
    dialog->InitialDir = Documents;
    dialog->WinOptions = ofHideReadOnly | ofPathMustExist | ofFileMustExist;
    dialog->CustomOptions = ptofHideReadOnly | ptofPathMustExist | ptofFileMustExist;
    if (dialog->Execute()) {
        // The list of files is preferred; the single name serves when the list is empty.
        const QString file = dialog->Files.isEmpty() ? dialog->Filename : dialog->Files.first();
        m_file->setText(TaskFileShown(file, Documents));
    }
}

} // namespace kv::website
