#include "ui/tagdialogs/metadialog.h"

#include "core/fileutils.h"
#include "core/options.h"
#include "documents/kvdocument.h"
#include "editing/tagcommands.h"
#include "platform/dialogs.h"
#include "platform/filewrites.h"
#include "platform/programfolder.h"
#include "ui/common/ownedwindow.h"
#include "ui/filedialogs/filedialog.h"
#include "ui/tagdialogs/attributes.h"
#include "ui/tagdialogs/tagdialogsarea.h"
#include "ui/widgets/historycombo.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace kv::tagdialogs {

namespace {

const QString kCrLf = u"\r\n"_s;
const QString kResourceLine = u"<META NAME=\"resource-type\" CONTENT=\"document\">"_s;
const QString kGeneratorLine = u"<META NAME=\"generator\" CONTENT=\"Tolvane Software Korvex Professional 6\">"_s;

struct TMetaLine {
    QString Equiv;
    QString Name;
};
const TMetaLine kAuthor{u"<META HTTP-EQUIV=\"author\""_s, u"<META NAME=\"author\""_s};
const TMetaLine kDescription{u"<META HTTP-EQUIV=\"description\""_s, u"<META NAME=\"description\""_s};
const TMetaLine kKeywords{u"<META HTTP-EQUIV=\"keywords\""_s, u"<META NAME=\"keywords\""_s};
const TMetaLine kDistribution{u"<META HTTP-EQUIV=\"distribution\""_s, u"<META NAME=\"distribution\""_s};

// The text after the first a up to the next b (case ignored); empty when either is missing.
QString between(const QString &text, const QString &a, const QString &b)
{
    const qsizetype at = text.indexOf(a, 0, Qt::CaseInsensitive);
    if (at < 0)
        return {};
    const qsizetype from = at + a.size();
    const qsizetype end = text.indexOf(b, from, Qt::CaseInsensitive);
    if (end < 0)
        return {};
    return text.mid(from, end - from);
}

// Where the tag that starts at `at` with the text a ends: after its ">", or before the next tag
// or line break when it does not close.
qsizetype ownTagEnd(const QString &text, qsizetype at, const QString &a)
{
    if (a.endsWith(u'>'))
        return at + a.size();
    for (qsizetype i = at + a.size(); i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'>')
            return i + 1;
        if (c == u'<' || c == u'\r' || c == u'\n')
            return i;
    }
    return text.size();
}

// Replaces the part from the first a through the next b by the line; when b does not follow,
// only a's own tag is replaced.
void replaceSpan(QString &text, const QString &a, const QString &b, const QString &line)
{
    const qsizetype at = text.indexOf(a, 0, Qt::CaseInsensitive);
    if (at < 0)
        return;
    const qsizetype close = text.indexOf(b, at + a.size(), Qt::CaseInsensitive);
    const qsizetype end = close >= 0 ? close + b.size() : ownTagEnd(text, at, a);
    text.replace(at, end - at, line);
}

void append(QString &text, const QString &line) { text += line + kCrLf; }

bool holds(const QString &text, const QString &marker) { return text.contains(marker, Qt::CaseInsensitive); }

QString linesWithCrLf(const QString &memoText)
{
    QString text = memoText;
    if (text.isEmpty())
        return {};
    text.replace(u"\r\n"_s, u"\n"_s);
    if (text.endsWith(u'\n'))
        text.chop(1);
    QString result;
    for (const QString &line : text.split(u'\n'))
        result += line + kCrLf;
    return result;
}

QString contentOf(const QString &start, const QString &rest) { return ReadAttribute(start + rest + u">"_s, u"CONTENT"_s); }

} // namespace

TMetaFields ParseHeadText(const QString &head)
{
    TMetaFields f;
    f.Title = DecodeAttributeValue(between(head, u"<TITLE>"_s, u"</TITLE>"_s));
    const QString base = between(head, u"<BASE"_s, u">"_s).trimmed();
    if (!base.isEmpty())
        f.Base = ReadAttribute(u"<BASE "_s + base + u">"_s, u"HREF"_s);
    const QString refresh = between(head, u"<meta http-equiv=\"refresh\""_s, u">"_s).trimmed();
    if (!refresh.isEmpty()) {
        f.Redirection = true;
        const qsizetype url = refresh.indexOf(u"URL="_s, 0, Qt::CaseInsensitive);
        if (url >= 0) {
            QString value = refresh.mid(url + 4);
            value.remove(u'"');
            f.RedirectUrl = DecodeAttributeValue(value.trimmed());
        }
        f.Delay = between(refresh, u"CONTENT=\""_s, u";"_s).trimmed().toInt();
    }
    struct TField {
        const TMetaLine &Line;
        QString *Value;
    };
    QString distribution;
    const TField fields[] = {{kAuthor, &f.Author}, {kDescription, &f.Description}, {kKeywords, &f.Keywords},
                             {kDistribution, &distribution}};
    for (const TField &field : fields) {
        QString rest = between(head, field.Line.Equiv, u">"_s).trimmed();
        QString start = field.Line.Equiv;
        if (rest.isEmpty()) {
            rest = between(head, field.Line.Name, u">"_s).trimmed();
            start = field.Line.Name;
            if (!rest.isEmpty()) {
                f.UseName = true;
                f.Redirection = false;
            }
        }
        if (!rest.isEmpty())
            *field.Value = contentOf(start + u" "_s, rest);
    }
    f.Local = distribution.toLower() == u"local"_s;
    return f;
}

QString BuildHeadText(const QString &head, const TMetaFields &f, bool multiFile)
{
    QString t = head;
    if (!multiFile) {
        const QString titleLine = u"<TITLE>"_s + f.Title.toHtmlEscaped() + u"</TITLE>"_s;
        if (!f.Title.trimmed().isEmpty()) {
            if (!holds(t, u"<TITLE>"_s))
                append(t, titleLine);
            else
                replaceSpan(t, u"<TITLE>"_s, u"</TITLE>"_s, titleLine);
        } else if (f.DeleteBlank) {
            replaceSpan(t, u"<TITLE>"_s, u"</TITLE>"_s, QString());
        }
        const QString baseLine = u"<BASE HREF=\""_s + EncodeAttributeValue(f.Base) + u"\">"_s;
        if (!f.Base.trimmed().isEmpty()) {
            if (!holds(t, u"<base href=\""_s))
                append(t, baseLine);
            else
                replaceSpan(t, u"<BASE HREF=\""_s, u"\">"_s, baseLine);
        } else if (f.DeleteBlank) {
            replaceSpan(t, u"<BASE HREF=\""_s, u"\">"_s, QString());
        }
    }
    if (!holds(t, u"<meta name=\"resource-type\" content=\"document\">"_s))
        append(t, kResourceLine);
    if (!holds(t, u"<meta name=\"generator\" content=\"tolvane software korvex professional "_s))
        append(t, kGeneratorLine);
    if (!multiFile && f.Redirection) {
        const QString line = u"<META HTTP-EQUIV=\"refresh\" CONTENT=\""_s + QString::number(f.Delay) + u" ;URL="_s
                             + EncodeAttributeValue(f.RedirectUrl) + u"\">"_s;
        if (!holds(t, u"<meta http-equiv=\"refresh\""_s))
            append(t, line);
        else
            replaceSpan(t, u"<META HTTP-EQUIV=\"refresh"_s, u"\">"_s, line);
    }

    auto keywordValue = [&f](bool replacing) {
        const QString typed = linesWithCrLf(f.Keywords);
        if (replacing)
            return typed;
        QStringList parts;
        if (f.KeywordsAsTyped)
            parts << typed;
        if (f.KeywordsLower)
            parts << typed.toLower();
        if (f.KeywordsUpper)
            parts << typed.toUpper();
        return parts.join(u", "_s);
    };
    struct TField {
        const TMetaLine &Line;
        QString Value;
        bool Keywords;
    };
    const TField fields[] = {{kAuthor, f.Author, false},
                             {kDescription, f.Description, false},
                             {kKeywords, f.Keywords, true},
                             {kDistribution, f.Local ? u"Local"_s : u"Global"_s, false}};
    for (const TField &field : fields) {
        QString existing;
        if (holds(t, field.Line.Equiv))
            existing = field.Line.Equiv;
        if (holds(t, field.Line.Name))
            existing = field.Line.Name;
        const QString start = f.UseName ? field.Line.Name : field.Line.Equiv;
        auto line = [&](bool replacing) {
            const QString value = field.Keywords ? keywordValue(replacing) : field.Value;
            return start + u" CONTENT=\""_s + EncodeAttributeValue(value) + u"\">"_s;
        };
        const bool blank = field.Value.trimmed().isEmpty();
        if (!existing.isEmpty()) {
            if (!blank)
                replaceSpan(t, existing, u"\">"_s, line(true));
            else if (f.DeleteBlank)
                replaceSpan(t, existing, u"\">"_s, QString());
        } else if (!blank) {
            append(t, line(false));
        }
    }
    return t;
}

// --- TfrmMeta -----------------------------------------------------------------------------------

TfrmMeta::TfrmMeta(QWidget *parent)
    : TTagDialog(u"TfrmMeta"_s, u"Document Information (Meta Tags)"_s, u"di_Document_Information"_s, parent)
{
    const QString recent = QString::fromUtf16(kRecentKey) + u"\\"_s;
    pageDoc = new QTabWidget(this);
    pageDoc->setObjectName(u"pageDoc"_s);
    SetHelpContext(pageDoc, 301);

    auto *tabInfo = new QWidget;
    tabInfo->setObjectName(u"tabInfo"_s);
    auto *info = new QFormLayout(tabInfo);
    cmbTitle = HistoryCombo(u"cmbTitle"_s, recent, u"Title"_s, 10, true, true);
    cmbBase = HistoryCombo(u"cmbBase"_s, recent, u"Base"_s, 10, true, true);
    info->addRow(u"&Document Title "_s, cmbTitle);
    info->addRow(u"&Base URL"_s, cmbBase);
    pageDoc->addTab(tabInfo, u"Title"_s);

    auto *tabMeta = new QWidget;
    tabMeta->setObjectName(u"tabMeta"_s);
    auto *meta = new QFormLayout(tabMeta);
    cmbAuthor = HistoryCombo(u"cmbAuthor"_s, recent, u"Author"_s, 10, true, true);
    memDescription = new QPlainTextEdit(tabMeta);
    memDescription->setObjectName(u"memDescription"_s);
    meta->addRow(u"Documents &Author's name"_s, cmbAuthor);
    meta->addRow(u"Description"_s, memDescription);
    pageDoc->addTab(tabMeta, u"Author && Description"_s);

    auto *tabMeta2 = new QWidget;
    tabMeta2->setObjectName(u"tabMeta2"_s);
    auto *kw = new QVBoxLayout(tabMeta2);
    memKeywords = new QPlainTextEdit(tabMeta2);
    memKeywords->setObjectName(u"memKeywords"_s);
    memKeywords->setAccessibleName(u"Keywords"_s);
    kw->addWidget(memKeywords, 1);
    chkKeywords = new QCheckBox(u"Insert As Typed"_s, tabMeta2);
    chkKeywords->setObjectName(u"chkKeywords"_s);
    chkKeywords->setChecked(true);
    chkUppercase = new QCheckBox(u"Insert All Uppercase"_s, tabMeta2);
    chkUppercase->setObjectName(u"chkUppercase"_s);
    chkLowercase = new QCheckBox(u"Insert All Lowercase"_s, tabMeta2);
    chkLowercase->setObjectName(u"chkLowercase"_s);
    auto *checks = new QHBoxLayout;
    checks->addWidget(chkKeywords);
    checks->addWidget(chkUppercase);
    checks->addWidget(chkLowercase);
    kw->addLayout(checks);
    auto *files = new QHBoxLayout;
    auto *load = new QPushButton(u"&Load Keywords File"_s, tabMeta2);
    load->setObjectName(u"btnLoadKeywords"_s);
    auto *save = new QPushButton(u"&Save Keywords File"_s, tabMeta2);
    save->setObjectName(u"btnSaveKeywords"_s);
    files->addWidget(load);
    files->addWidget(save);
    kw->addLayout(files);
    pageDoc->addTab(tabMeta2, u"Keywords"_s);

    auto *tabMeta3 = new QWidget;
    tabMeta3->setObjectName(u"tabMeta3"_s);
    auto *dist = new QVBoxLayout(tabMeta3);
    chkName = new QCheckBox(u"Use &Name insead of HTTP-EQUIV"_s, tabMeta3);
    chkName->setObjectName(u"chkName"_s);
    cmbDistribution = new QComboBox(tabMeta3);
    cmbDistribution->setObjectName(u"cmbDistribution"_s);
    cmbDistribution->addItems({u"Global"_s, u"Local"_s});
    cmbDistribution->setAccessibleName(u"Distribution"_s);
    dist->addWidget(chkName);
    dist->addWidget(cmbDistribution);
    dist->addStretch();
    pageDoc->addTab(tabMeta3, u"Distribution"_s);

    auto *tabRedirection = new QWidget;
    tabRedirection->setObjectName(u"tabRedirection"_s);
    auto *red = new QVBoxLayout(tabRedirection);
    chkRedirection = new QCheckBox(u"&Enable Web Document Redirection"_s, tabRedirection);
    chkRedirection->setObjectName(u"chkRedirection"_s);
    red->addWidget(chkRedirection);
    auto *wait = new QHBoxLayout;
    m_waitLabel = new QLabel(u" &Wait for"_s, tabRedirection);
    spinDelay = new QSpinBox(tabRedirection);
    spinDelay->setObjectName(u"spinDelay"_s);
    spinDelay->setRange(0, 2000000000);
    m_waitLabel->setBuddy(spinDelay);
    m_secondsLabel = new QLabel(u"seconds before changing Web Documents"_s, tabRedirection);
    wait->addWidget(m_waitLabel);
    wait->addWidget(spinDelay);
    wait->addWidget(m_secondsLabel);
    red->addLayout(wait);
    m_urlLabel = new QLabel(u"New &URL:"_s, tabRedirection);
    cmbRedirection = HistoryCombo(u"cmbRedirection"_s, recent, u"Redirection"_s, 10, true, true);
    m_urlLabel->setBuddy(cmbRedirection);
    red->addWidget(m_urlLabel);
    red->addWidget(cmbRedirection);
    red->addStretch();
    pageDoc->addTab(tabRedirection, u"Redirection"_s);

    Column()->addWidget(pageDoc, 1);
    cmbBlankFields = new QComboBox(this);
    cmbBlankFields->setObjectName(u"cmbBlankFields"_s);
    cmbBlankFields->setAccessibleName(u"Blank boxes"_s);
    cmbBlankFields->addItems({u"Blank boxes delete related document fields"_s,
                              u"Blank boxes make no change to related document fields"_s});
    std::unique_ptr<TKorvexOptions> own;
    cmbBlankFields->setCurrentIndex(CurrentOptions(own).MetaDeleteBlankFields() ? 0 : 1);
    Column()->addWidget(cmbBlankFields);
    FinishLayout();
    resize(560, 360); // wide enough for the five tabs

    connect(chkName, &QCheckBox::toggled, this, [this](bool on) {
        if (on) {
            chkRedirection->setChecked(false);
            SetRedirectionEnabled(false);
        }
    });
    connect(chkRedirection, &QCheckBox::toggled, this, [this](bool on) {
        if (on) {
            chkName->setChecked(false);
            SetRedirectionEnabled(true);
        }
    });
    connect(load, &QPushButton::clicked, this, [this] { LoadKeywords(); });
    connect(save, &QPushButton::clicked, this, [this] { SaveKeywords(); });
}

TfrmMeta::~TfrmMeta()
{
    try {
        std::unique_ptr<TKorvexOptions> own;
        const TKorvexOptions &options = CurrentOptions(own);
        const_cast<TKorvexOptions &>(options).SetMetaDeleteBlankFields(cmbBlankFields->currentIndex() == 0);
    } catch (...) {
        // A store that refuses the value keeps the old choice.
    }
}

void TfrmMeta::SetRedirectionEnabled(bool on)
{
    for (QWidget *w : {static_cast<QWidget *>(m_waitLabel), static_cast<QWidget *>(m_secondsLabel),
                       static_cast<QWidget *>(m_urlLabel), static_cast<QWidget *>(spinDelay),
                       static_cast<QWidget *>(cmbRedirection)})
        w->setEnabled(on);
}

void TfrmMeta::SetHeadText(const QString &head)
{
    GivenHead = head;
    WorkingHead = head;
}

void TfrmMeta::FormShow()
{
    if (WorkingHead.isEmpty() && !sTagText.isEmpty())
        SetHeadText(sTagText);
    const TMetaFields f = ParseHeadText(WorkingHead);
    if (!f.Title.isEmpty())
        cmbTitle->setEditText(f.Title);
    if (!f.Base.isEmpty())
        cmbBase->setEditText(f.Base);
    chkRedirection->setChecked(f.Redirection);
    if (!f.RedirectUrl.isEmpty())
        cmbRedirection->setEditText(f.RedirectUrl);
    spinDelay->setValue(f.Delay);
    if (f.UseName)
        chkName->setChecked(true);
    cmbAuthor->setEditText(f.Author);
    if (!f.Description.isEmpty())
        memDescription->setPlainText(f.Description);
    if (!f.Keywords.isEmpty())
        memKeywords->setPlainText(f.Keywords);
    cmbDistribution->setCurrentIndex(f.Local ? 1 : 0);
    const int title = pageDoc->indexOf(findChild<QWidget *>(u"tabInfo"_s));
    const int redirection = pageDoc->indexOf(findChild<QWidget *>(u"tabRedirection"_s));
    pageDoc->setTabVisible(title, !MultiFileMode);
    pageDoc->setTabVisible(redirection, !MultiFileMode);
    pageDoc->setCurrentIndex(MultiFileMode ? 1 : 0);
}

TMetaFields TfrmMeta::Fields() const
{
    TMetaFields f;
    f.Title = cmbTitle->currentText();
    f.Base = cmbBase->currentText();
    f.Author = cmbAuthor->currentText();
    f.Description = memDescription->toPlainText();
    f.Keywords = memKeywords->toPlainText();
    f.KeywordsAsTyped = chkKeywords->isChecked();
    f.KeywordsUpper = chkUppercase->isChecked();
    f.KeywordsLower = chkLowercase->isChecked();
    f.UseName = chkName->isChecked();
    f.Local = cmbDistribution->currentIndex() == 1;
    f.Redirection = chkRedirection->isChecked();
    f.Delay = spinDelay->value();
    f.RedirectUrl = cmbRedirection->currentText();
    f.DeleteBlank = cmbBlankFields->currentIndex() == 0;
    return f;
}

QString TfrmMeta::BuildHeadText() const { return kv::tagdialogs::BuildHeadText(WorkingHead, Fields(), MultiFileMode); }

void TfrmMeta::BuildResult() { sResult = BuildHeadText(); }

void TfrmMeta::LoadKeywords()
{
    TFileQuestion question;
    question.Title = u"Choose File"_s;
    question.InitialDir = kv::userFolder() + u"keywords"_s;
    question.Filter = u"Keyword Files|*.kwd"_s;
    const QString name = AskOpenFileName(this, question);
    if (name.isEmpty())
        return;
    QString text, error;
    if (LoadFileToString(name, text, &error))
        memKeywords->setPlainText(text);
    else
        MessageDlg(error, mtError, mbOK);
}

void TfrmMeta::SaveKeywords()
{
    const QString folder = kv::userFolder() + u"keywords"_s;
    QDir().mkpath(folder);
    TFileQuestion question;
    question.InitialDir = folder;
    question.Filter = u"Keyword Files|*.kwd"_s;
    question.DefaultExt = u"kwd"_s;
    const QString name = AskSaveFileName(this, question);
    if (name.isEmpty())
        return;
    // Written whole or not at all: a failed write keeps the old file.
    if (!kv::writeFileAtomically(name, linesWithCrLf(memKeywords->toPlainText()).toUtf8()))
        MessageDlg(u"The keywords could not be saved to "_s + name + u"."_s, mtError, mbOK);
}

namespace {

// Where the content of the first HEAD element lies: after its start tag, up to its end tag (up to
// the start tag's end when it has none). False for a page without one.
bool findHeadContent(const QString &text, qsizetype &start, qsizetype &length)
{
    const TSelectionParts head = SplitSelection(text, u"head"_s, true);
    const qsizetype startEnd = head.Found() ? StartTagEnd(head.Element) : -1;
    if (startEnd < 0)
        return false;
    start = head.Before.size() + startEnd + 1;
    const qsizetype close = head.Element.lastIndexOf(u"</head"_s, -1, Qt::CaseInsensitive);
    length = close > startEnd ? head.Before.size() + close - start : 0;
    return true;
}

} // namespace

QString ReadHeadContent(const QString &documentText)
{
    qsizetype start = 0, length = 0;
    return findHeadContent(documentText, start, length) ? documentText.mid(start, length) : QString();
}

void WriteHeadContent(TKVDocument &document, const QString &content)
{
    qsizetype start = 0, length = 0;
    QString written = content;
    if (!findHeadContent(document.GetText(), start, length)) {
        // The HEAD goes after the HTML start tag, or at the start of a page without one; its content
        // starts on a line of its own.
        const TSelectionParts html = SplitSelection(document.GetText(), u"html"_s);
        const bool hasHtml = html.Found() && StartTagEnd(html.Element) >= 0;
        const qsizetype at = hasHtml ? html.Before.size() + html.Element.size() : 0;
        document.InsertAt(at, hasHtml ? u"\r\n<HEAD></HEAD>"_s : u"<HEAD></HEAD>\r\n"_s);
        if (!written.startsWith(u'\r') && !written.startsWith(u'\n'))
            written.prepend(u"\r\n"_s);
    }
    // The editor's own writer tells the preview; a start tag with attributes is written here.
    if (kv::editing::SetHeadContent(document, written))
        return;
    if (findHeadContent(document.GetText(), start, length))
        document.ReplaceRange(start, length, written);
}

bool ShowMetaTagsDialog(TKVDocument *document, QWidget *owner)
{
    if (!document)
        return false;
    const QString head = ReadHeadContent(document->GetText());
    BeginBusy();
    TOwnedWindow<TfrmMeta> dialog(owner);
    EndBusy();
    dialog->SetHeadText(head);
    dialog->DocumentFileName = document->FileName;
    dialog->DocumentBodyTag = kv::editing::GetBodyTag(*document);
    dialog->sFileName = document->FileName;
    if (!dialog->ShowModal())
        return false;
    document->BeginUndoGroup(u"Document Information"_s);
    WriteHeadContent(*document, dialog->sResult);
    document->EndUndoGroup();
    return true;
}

std::function<QString(const QString &head)> ChooseSiteHeadBuilder(QWidget *owner)
{
    BeginBusy();
    TOwnedWindow<TfrmMeta> dialog(owner);
    EndBusy();
    dialog->MultiFileMode = true;
    dialog->SetHeadText(QString());
    if (!dialog->ShowModal())
        return {};
    const TMetaFields fields = dialog->Fields();
    return [fields](const QString &head) { return kv::tagdialogs::BuildHeadText(head, fields, true); };
}

} // namespace kv::tagdialogs
