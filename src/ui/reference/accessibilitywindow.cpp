/*
 * Shows the accessibility checker's findings for a text buffer as a clickable list. RunCheck lets
 * a TAccessibilityGenerator write its report into a private document, ParseFindings turns the
 * report's lines into positions and texts, and the list gets one row per finding. Row numbers
 * serve as indexes into m_findings, so list and findings are filled and cleared together and the
 * list must stay unsorted. The window never moves the caret itself: clicks leave as GoTo and
 * EditElementAtCaret signals for the owner to carry out.
 */
#include "ui/reference/accessibilitywindow.h"

#include "components/textbuffer.h"
#include "documents/kvdocument.h"
#include "experts/accessibility.h"
#include "platform/dialogs.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

TfrmAccessibility::TfrmAccessibility(QWidget *parent) : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint)
{
    setObjectName(u"frmAccessibility"_s);
    setWindowTitle(u"Accessibility"_s);
    resize(401, 328);
    auto *layout = new QVBoxLayout(this);
    auto *panTop = new QWidget(this);
    panTop->setObjectName(u"panTop"_s);
    auto *top = new QVBoxLayout(panTop);
    for (const QString &text :
         {u"Below is a list of all the tags in the current document that do not contain all the possible accessibility attributes. "_s,
          u"Clicking on an item in the list will go to the start of that tag in the document. Double Clicking will select the tag and open the appropriate dialog so that you can add the missing accessibility attributes."_s,
          u"Click the Help button for more information on making your Web Pages more accessible, "_s}) {
        auto *label = new QLabel(text, panTop);
        label->setWordWrap(true);
        top->addWidget(label);
    }
    layout->addWidget(panTop);
    lstAccessibility = new QListWidget(this);
    lstAccessibility->setObjectName(u"lstAccessibility"_s);
    layout->addWidget(lstAccessibility, 1);
    auto *bottom = new QHBoxLayout;
    btnHelp = new QPushButton(u"&Help"_s, this);
    btnHelp->setObjectName(u"btnHelp"_s);
    btnRefresh = new QPushButton(u"&Refresh"_s, this);
    btnRefresh->setObjectName(u"btnRefresh"_s);
    butOK = new QPushButton(u"&OK"_s, this);
    butOK->setObjectName(u"butOK"_s);
    butOK->setDefault(true);
    bottom->addWidget(btnHelp);
    bottom->addStretch();
    bottom->addWidget(btnRefresh);
    bottom->addWidget(butOK);
    layout->addLayout(bottom);
    connect(btnRefresh, &QPushButton::clicked, this, &TfrmAccessibility::RunCheck);
    // Hiding keeps the window object for the next use, while hideEvent drops the findings.
    connect(butOK, &QPushButton::clicked, this, &QWidget::hide);
    connect(btnHelp, &QPushButton::clicked, this, [this] { Q_EMIT HelpRequested(u"accessibility.htm"_s); });
    connect(lstAccessibility, &QListWidget::itemClicked, this, [this] { GoToFinding(lstAccessibility->currentRow()); });
    // GoTo goes out first because EditElementAtCaret works on whatever element the caret is in by
    // then. With no current row (-1) neither signal is sent.
    connect(lstAccessibility, &QListWidget::itemDoubleClicked, this, [this] {
        GoToFinding(lstAccessibility->currentRow());
        if (lstAccessibility->currentRow() >= 0)
            Q_EMIT EditElementAtCaret();
    });
}

// Defined here because the header only forward-declares TKVDocument, and the unique_ptr needs the
// complete type to delete it.
TfrmAccessibility::~TfrmAccessibility() = default;

void TfrmAccessibility::ClearFindings()
{
    m_findings.clear();
    lstAccessibility->clear();
}

QList<TAccessibilityError> TfrmAccessibility::ParseFindings(const QStringList &lines)
{
    QList<TAccessibilityError> out;
    for (const QString &line : lines) {
        TAccessibilityError e;
        e.Text = line;
        const qsizetype open = line.indexOf(u'('), close = line.indexOf(u')');
        if (open >= 0 && close > open) {
            const QString inside = line.mid(open + 1, close - open - 1);
            const qsizetype comma = inside.indexOf(u',');
            bool ok = false;
            const qsizetype l = (comma >= 0 ? inside.left(comma) : inside).trimmed().toLongLong(&ok);
            e.Line = ok ? l : 0;
            // The report counts lines from 1 and the finding from 0; a 0 or an unreadable number
            // stays 0 instead of going negative.
            if (e.Line > 0)
                --e.Line;
            const qsizetype c = comma >= 0 ? inside.mid(comma + 1).trimmed().toLongLong(&ok) : 0;
            e.Column = comma >= 0 && ok ? c : 0;
        }
        const qsizetype marker = line.indexOf(u"HTML Element "_s);
        if (marker >= 0)
            e.Text = line.mid(marker + 13);
        out << e;
    }
    return out;
}

void TfrmAccessibility::RunCheck()
{
    THourGlass busy;
    ClearFindings();
    // A new document for each run, so the report starts out empty and the previous one is
    // released.
    m_report = std::make_unique<TKVDocument>();
    TAccessibilityGenerator generator;
    generator.SetElementSyntaxManager(m_elements);
    generator.SetScriptSyntaxManager(m_scripts);
    generator.SetMode(2);
    generator.SetLimit(255);
    // The buffer and both syntax managers are read from the members at each run, so a newly set
    // one takes effect with the next check.
    generator.SetInputBuffer(m_buffer);
    generator.SetOutputBuffer(m_report->GetTextBuffer());
    generator.Run();
    QStringList lines = m_report->GetText().split(u"\r\n"_s);
    // Splitting leaves an empty string after a final line break, and also for an empty report;
    // each would otherwise show up as a blank row.
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    m_findings = ParseFindings(lines);
    lstAccessibility->setUpdatesEnabled(false);
    for (const TAccessibilityError &e : m_findings)
        lstAccessibility->addItem(e.Text);
    lstAccessibility->setUpdatesEnabled(true);
}

void TfrmAccessibility::GoToFinding(int index)
{
    // Covers the -1 of a list without a current row as well as a row that has no finding.
    if (index < 0 || index >= m_findings.size())
        return;
    Q_EMIT GoTo(m_findings[index].Line, m_findings[index].Column);
}

void TfrmAccessibility::keyReleaseEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_F5)
        RunCheck();
    QDialog::keyReleaseEvent(event);
}

// The positions go stale once the document is edited, so nothing is kept while hidden; the list
// stays empty until RunCheck runs again.
void TfrmAccessibility::hideEvent(QHideEvent *event)
{
    ClearFindings();
    QDialog::hideEvent(event);
}
