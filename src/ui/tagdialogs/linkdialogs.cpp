#include "ui/tagdialogs/linkdialogs.h"

#include "core/fileutils.h"
#include "core/options.h"
#include "core/strutils.h"
#include "ui/common/interfacehelpers.h"
#include "ui/common/ownedwindow.h"
#include "ui/filedialogs/filedialog.h"
#include "ui/tagdialogs/attributes.h"
#include "ui/tagdialogs/wizardpictures.h"
#include "ui/widgets/historycombo.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace kv::tagdialogs {

namespace {

const QStringList kFrameTargets = {u"_parent"_s, u"_self"_s, u"_top"_s, u"_blank"_s};

QComboBox *editableCombo(QWidget *parent, const QString &name, const QStringList &items = {})
{
    auto *combo = new QComboBox(parent);
    combo->setObjectName(name);
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert);
    LetReturnReachTheDialog(combo);
    combo->addItems(items);
    combo->setEditText(QString());
    return combo;
}

QLineEdit *edit(QWidget *parent, const QString &name)
{
    auto *line = new QLineEdit(parent);
    line->setObjectName(name);
    return line;
}

bool blank(const QString &text) { return text.trimmed().isEmpty(); }

QString trimSlashes(QString text)
{
    while (!text.isEmpty() && (text.startsWith(u'/') || text.startsWith(u'\\')))
        text.remove(0, 1);
    while (!text.isEmpty() && (text.endsWith(u'/') || text.endsWith(u'\\')))
        text.chop(1);
    return text;
}

} // namespace

// --- TfrmLink -----------------------------------------------------------------------------------

TfrmLink::TfrmLink(QWidget *parent) : TTagDialog(u"TfrmLink"_s, u"Insert Hyperlink"_s, u"dlg_Insert_Link"_s, parent)
{
    auto *form = new QFormLayout;
    auto *urlRow = new QHBoxLayout;
    txtURL = HistoryCombo(u"txtURL"_s, QString::fromUtf16(kRecentKey), u"Href"_s, 0, false, true);
    txtURL->setEditText(u"http://"_s);
    spdFiles = BrowseButton(u"spdFiles"_s);
    spdWizard = new QToolButton(this);
    spdWizard->setObjectName(u"spdWizard"_s);
    spdWizard->setProperty("kvPicture", u"bmpWizard"_s);
    spdWizard->setText(u"Wizard..."_s);
    spdWizard->setToolTip(u"Insert HyperLink Wizard"_s);
    urlRow->addWidget(txtURL, 1);
    urlRow->addWidget(spdFiles);
    urlRow->addWidget(spdWizard);
    auto *urlLabel = new QLabel(u"&URL:"_s, this);
    urlLabel->setBuddy(txtURL);
    form->addRow(urlLabel, urlRow);
    txtDesc = edit(this, u"txtDesc"_s);
    form->addRow(u"&Description:"_s, txtDesc);
    cmbTarget = editableCombo(this, u"cmbTarget"_s, kFrameTargets);
    form->addRow(u"Target &frame:"_s, cmbTarget);
    cmbJump = editableCombo(this, u"cmbJump"_s);
    form->addRow(u"&Named target:"_s, cmbJump);
    Column()->addLayout(form);

    btnAccess = AccessButton(this);
    Column()->addWidget(btnAccess, 0, Qt::AlignLeft);
    pnlAccess = new QWidget(this);
    pnlAccess->setObjectName(u"pnlAccess"_s);
    auto *access = new QFormLayout(pnlAccess);
    auto *keyRow = new QHBoxLayout;
    cmbAccessKey = AccessKeyList(true);
    img1 = Indicator(u"img1"_s);
    keyRow->addWidget(cmbAccessKey, 1);
    keyRow->addWidget(img1);
    AddBuddyRow(access, u"Access &key:"_s, cmbAccessKey, keyRow);
    auto *tabRow = new QHBoxLayout;
    spnTabIndex = TabIndexField();
    img2 = Indicator(u"img2"_s);
    tabRow->addWidget(spnTabIndex, 1);
    tabRow->addWidget(img2);
    AddBuddyRow(access, u"Tab &index:"_s, spnTabIndex, tabRow);
    Column()->addWidget(pnlAccess);
    FinishLayout();
    resize(460, 290);
    // The fields' help topics.
    SetHelpContext(txtURL, 284);
    SetHelpContext(txtDesc, 285);
    SetHelpContext(cmbTarget, 286);
    SetHelpContext(cmbJump, 287);
    SetHelpContext(cmbAccessKey, 18);
    SetHelpContext(spnTabIndex, 19);

    connect(spdFiles, &QToolButton::clicked, this, [this] {
        const QString reference = ChooseFile(kv::DocumentFileFilter());
        if (!reference.isEmpty())
            txtURL->setEditText(reference);
    });
    connect(spdWizard, &QToolButton::clicked, this, &TfrmLink::spdWizardClick);
    connect(btnAccess, &QToolButton::toggled, this, &TfrmLink::ExpandForm);
    connect(cmbAccessKey, &QComboBox::currentIndexChanged, this, &TfrmLink::CheckAccess);
    connect(spnTabIndex, &QSpinBox::valueChanged, this, &TfrmLink::CheckAccess);

    CheckAccess();
    const bool shown = KorvexOptions ? KorvexOptions->ShowAccessibility() : true;
    btnAccess->setChecked(shown);
    ExpandForm(shown);
}

void TfrmLink::ExpandForm(bool shown)
{
    pnlAccess->setVisible(shown);
    btnAccess->setChecked(shown);
    resize(width(), shown ? 377 : 290);
}

void TfrmLink::CheckAccess()
{
    SetIndicator(img1, !cmbAccessKey->currentText().isEmpty());
    SetIndicator(img2, spnTabIndex->value() != 0);
}

void TfrmLink::ParseForInternalLinks(const QString &documentText)
{
    QStringList regions;
    ExtractMarkedRegions(documentText, u"<a name="_s, u">"_s, false, regions);
    for (const QString &region : regions) {
        const QString name = ReadAttribute(region, u"NAME"_s);
        if (!blank(name))
            cmbJump->addItem(name);
    }
    cmbJump->setEditText(QString());
}

void TfrmLink::FormShow() { ParseForLink(); }

void TfrmLink::ParseForLink()
{
    bNeedsEndTag = true;
    const QString lower = sTagText.toLower();
    if (lower.contains(u"href"_s))
        bNeedsEndTag = lower.contains(u"</a>"_s);
    const qsizetype end = lower.indexOf(u"</a>"_s);
    if (end >= 0)
        sTagText.truncate(end);
    txtURL->setEditText(ReadAttribute(sTagText, u"HREF"_s));
    if (bFromWizard) {
        bFromWizard = false;
    } else {
        const QString key = ReadAttribute(sTagText, u"ACCESSKEY"_s);
        if (!key.isEmpty())
            cAccessKey = key[0];
        iTabIndex = ReadNumberAttribute(sTagText, u"TABINDEX"_s);
    }
    // The keys are listed in upper case; a key written in lower case is the same key.
    SelectEntry(cmbAccessKey, cAccessKey.isNull() ? QString() : QString(cAccessKey.toUpper()));
    if (cAccessKey.isNull())
        cmbAccessKey->setCurrentIndex(-1);
    spnTabIndex->setValue(iTabIndex);
    if (txtURL->currentText().isEmpty() && blank(cmbJump->currentText())) {
        static const QStringList defaults = {QString(), u"http://"_s, u"mailto:"_s, u"ftp://"_s, u"news://"_s};
        if (iLinkKind >= 1 && iLinkKind <= 4)
            txtURL->setEditText(defaults[iLinkKind]);
    }
    cmbTarget->setEditText(ReadAttribute(sTagText, u"TARGET"_s));
    txtDesc->setText(sDescription);
    cmbJump->setEditText(sJump);
    CheckAccess();
}

QString TfrmLink::BuildLink() const
{
    QString text = sTagText.isEmpty() ? u"<A HREF=\"\">"_s : sTagText;
    QString url = txtURL->currentText();
    const QString jump = cmbJump->currentText();
    if (url.trimmed().toLower() == u"http://"_s && !blank(jump))
        url.clear();
    if (!jump.isEmpty())
        url += jump.startsWith(u'#') ? jump : u'#' + jump;
    SetAttributeValue(text, u"HREF"_s, url);
    WriteAttribute(text, u"ACCESSKEY"_s, cmbAccessKey->currentText());
    WriteAttribute(text, u"TABINDEX"_s, spnTabIndex->value() ? QString::number(spnTabIndex->value()) : QString());
    WriteAttribute(text, u"TARGET"_s, cmbTarget->currentText());
    // The description is the element's content: what follows the start tag is replaced when it is
    // the description the dialog was given, else the description is added after it.
    const QString description = txtDesc->text();
    const qsizetype tagEnd = StartTagEnd(text);
    const QString content = tagEnd >= 0 ? text.mid(tagEnd + 1) : QString();
    if (!sDescription.isEmpty() && tagEnd >= 0 && content.compare(sDescription, Qt::CaseInsensitive) == 0)
        text = text.left(tagEnd + 1) + description;
    else if (!sDescription.isEmpty() && PosNoCase(u">"_s + sDescription, text) > 0)
        text = ReplaceAllNoCase(text, u">"_s + sDescription, u">"_s + description);
    else
        text += description;
    if (!text.toUpper().contains(u"</A>"_s) && bNeedsEndTag)
        text += u"</A>"_s;
    return text;
}

void TfrmLink::BuildResult() { sResult = BuildLink(); }

void TfrmLink::spdWizardClick()
{
    TOwnedWindow<TfrmLinkWiz> wizard(this);
    // The wizard gets the start tag; the description goes beside it and comes back as the content.
    QString element = sTagText.isEmpty() ? u"<A HREF=\"\">"_s : StartTag(sTagText);
    SetAttributeValue(element, u"HREF"_s, txtURL->currentText());
    WriteAttribute(element, u"TARGET"_s, cmbTarget->currentText());
    wizard->sTagText = element;
    wizard->sDescription = txtDesc->text();
    wizard->sFileName = sFileName;
    wizard->sJump = cmbJump->currentText();
    const QString key = cmbAccessKey->currentText();
    wizard->cAccessKey = key.isEmpty() ? QChar() : key[0];
    wizard->iTabIndex = spnTabIndex->value();
    for (int i = 0; i < cmbJump->count(); ++i)
        wizard->Targets << cmbJump->itemText(i);
    // The dialog steps aside while its wizard runs.
    bool ok = false;
    RunHidden([&wizard, &ok] { ok = wizard->ShowModal(); });
    if (ok) {
        sTagText = wizard->sResult;
        sDescription = wizard->sDescription;
        sJump = wizard->sJump;
        cAccessKey = wizard->cAccessKey;
        iTabIndex = wizard->iTabIndex;
        bFromWizard = true;
        ParseForLink();
    }
}

// --- TfrmLinkWiz --------------------------------------------------------------------------------

TfrmLinkWiz::TfrmLinkWiz(QWidget *parent) : TTagDialog(u"TfrmLinkWiz"_s, u"Insert HyperLink Wizard"_s, QString(), parent)
{
    pageLink = new QStackedWidget(this);
    pageLink->setObjectName(u"pageLink"_s);
    auto page = [this](const QString &name) {
        auto *w = new QWidget(pageLink);
        w->setObjectName(name);
        pageLink->addWidget(w);
        return w;
    };
    tab1 = page(u"tab1"_s);
    auto *l1 = new QVBoxLayout(tab1);
    auto *intro = new QLabel(u"This wizard builds a link step by step. Choose the kind of link:"_s, tab1);
    intro->setWordWrap(true);
    l1->addWidget(intro);
    cmbType = new QComboBox(tab1);
    cmbType->setObjectName(u"cmbType"_s);
    cmbType->addItems({u"Web Site Link"_s, u"File Link"_s, u"FTP Link"_s, u"Email Link"_s, u"Newsgroup Link"_s,
                       u"Telnet Link"_s, u"Gopher Link"_s});
    auto *typeLabel = new QLabel(u"&Kind of link:"_s, tab1);
    typeLabel->setBuddy(cmbType);
    l1->addWidget(typeLabel);
    l1->addWidget(cmbType);
    l1->addStretch();

    tab2 = page(u"tab2"_s);
    auto *l2 = new QVBoxLayout(tab2);
    lblDesc = new QLabel(tab2);
    lblDesc->setObjectName(u"lblDesc"_s);
    lblDesc->setWordWrap(true);
    l2->addWidget(lblDesc);
    auto field = [&](QLabel *&label, QLineEdit *&line, const QString &name, QLayout *row) {
        label = new QLabel(tab2);
        label->setObjectName(u"lbl"_s + name.right(1));
        line = edit(tab2, name);
        label->setBuddy(line);
        l2->addWidget(label);
        if (row)
            l2->addLayout(row);
        else
            l2->addWidget(line);
    };
    auto *rowA = new QHBoxLayout;
    field(lblA, txtA, u"txtA"_s, rowA);
    spdFiles = BrowseButton(u"spdFiles"_s);
    rowA->addWidget(txtA, 1);
    rowA->addWidget(spdFiles);
    field(lblB, txtB, u"txtB"_s, nullptr);
    field(lblC, txtC, u"txtC"_s, nullptr);
    l2->addStretch();

    tab3 = page(u"tab3"_s);
    auto *l3 = new QFormLayout(tab3);
    txtDescription = edit(tab3, u"txtDescription"_s);
    l3->addRow(u"&Description:"_s, txtDescription);
    txtFrame = editableCombo(tab3, u"txtFrame"_s, kFrameTargets);
    l3->addRow(u"Target &frame:"_s, txtFrame);

    tab4 = page(u"tab4"_s);
    auto *l4 = new QVBoxLayout(tab4);
    auto *explain = new QLabel(u"An access key lets a visitor follow the link from the keyboard; the tab index sets "
                               "its place in the order of the Tab key."_s, tab4);
    explain->setWordWrap(true);
    l4->addWidget(explain);
    auto *f4 = new QFormLayout;
    auto *keyRow = new QHBoxLayout;
    cmbAccessKey = AccessKeyList(true);
    img1 = Indicator(u"img1"_s);
    keyRow->addWidget(cmbAccessKey, 1);
    keyRow->addWidget(img1);
    AddBuddyRow(f4, u"Access &key:"_s, cmbAccessKey, keyRow);
    auto *tabRow = new QHBoxLayout;
    spnTabIndex = TabIndexField();
    img2 = Indicator(u"img2"_s);
    tabRow->addWidget(spnTabIndex, 1);
    tabRow->addWidget(img2);
    AddBuddyRow(f4, u"Tab &index:"_s, spnTabIndex, tabRow);
    l4->addLayout(f4);
    butAdvanced = new QPushButton(u"&Advanced"_s, tab4);
    butAdvanced->setObjectName(u"butAdvanced"_s);
    l4->addWidget(butAdvanced, 0, Qt::AlignLeft);
    l4->addStretch();

    tabAdvanced = page(u"tabAdvanced"_s);
    auto *la = new QFormLayout(tabAdvanced);
    txtPort = edit(tabAdvanced, u"txtPort"_s);
    la->addRow(u"&Port number:"_s, txtPort);
    cmbTarget = editableCombo(tabAdvanced, u"cmbTarget"_s);
    lblTarget = new QLabel(u"&Target:"_s, tabAdvanced);
    lblTarget->setObjectName(u"lblTarget"_s);
    lblTarget->setBuddy(cmbTarget);
    la->addRow(lblTarget, cmbTarget);

    // The wizard picture beside every page.
    auto *pictureAndPages = new QHBoxLayout;
    pictureAndPages->addWidget(new TWizardPicture(this));
    pictureAndPages->addWidget(pageLink, 1);
    Column()->addLayout(pictureAndPages, 1);
    m_buttons = AddWizardButtons({u"butBack", u"butNext", u"butFinish", u"butCancel"});
    butBack = m_buttons.Back;
    butNext = m_buttons.Next;
    butFinish = m_buttons.Finish;
    butCancel = m_buttons.Cancel;
    resize(470, 300);

    connect(butNext, &QPushButton::clicked, this, &TfrmLinkWiz::butNextClick);
    connect(butBack, &QPushButton::clicked, this, &TfrmLinkWiz::butBackClick);
    connect(butAdvanced, &QPushButton::clicked, this, &TfrmLinkWiz::butAdvancedClick);
    connect(spdFiles, &QToolButton::clicked, this, [this] {
        const QString chosen = kv::AskOpenFileName(
            this, {u"Choose File"_s, KorvexOptions ? KorvexOptions->DocumentDirectory() : QString(),
                   kv::DocumentFileFilter(), QString(), QString()});
        if (!chosen.isEmpty())
            txtA->setText(sFileName.isEmpty() ? chosen : MakeRelativePath(sFileName, chosen));
    });
    connect(cmbAccessKey, &QComboBox::currentIndexChanged, this, &TfrmLinkWiz::CheckAccess);
    connect(spnTabIndex, &QSpinBox::valueChanged, this, &TfrmLinkWiz::CheckAccess);
    pageLink->setCurrentWidget(tab1);
    CheckAccess();
}

void TfrmLinkWiz::CheckAccess()
{
    SetIndicator(img1, !cmbAccessKey->currentText().isEmpty());
    SetIndicator(img2, spnTabIndex->value() != 0);
}

void TfrmLinkWiz::FormShow()
{
    ParseForLink();
    const QString target = cmbTarget->currentText();
    cmbTarget->addItems(Targets);
    cmbTarget->setEditText(target);
}

void TfrmLinkWiz::ParseForLink()
{
    static const char *const kinds[] = {"http", "file", "ftp", "mailto", "news", "telnet", "gopher"};
    const QString href = ReadAttribute(sTagText, u"HREF"_s);
    iLinkKind = 0;
    qsizetype first = -1;
    // The kind is read from the address, by the protocol it starts with, else by the first name
    // found in it.
    for (int i = 0; i < 7; ++i)
        if (href.startsWith(QLatin1StringView(kinds[i]))) {
            iLinkKind = i;
            first = 0;
            break;
        }
    for (int i = 0; first < 0 && i < 7; ++i)
        if (sTagText.contains(QLatin1StringView(kinds[i]))) {
            iLinkKind = i;
            first = 0;
        }
    SelectEntry(cmbAccessKey, cAccessKey.isNull() ? QString() : QString(cAccessKey.toUpper()));
    if (cAccessKey.isNull())
        cmbAccessKey->setCurrentIndex(-1);
    spnTabIndex->setValue(iTabIndex);
    txtDescription->setText(sDescription);
    cmbTarget->setEditText(sJump);
    txtFrame->setEditText(ReadAttribute(sTagText, u"TARGET"_s));
    URLParts parts;
    auto rest = [&](const QString &protocol) {
        return href.startsWith(protocol, Qt::CaseInsensitive) ? href.mid(protocol.size()) : QString();
    };
    switch (iLinkKind) {
    case 0:
    case 2:
        if (SplitURL(href, parts)) {
            QString host = parts.Host;
            const qsizetype colon = host.indexOf(u':');
            if (colon >= 0) {
                txtPort->setText(host.mid(colon + 1));
                host.truncate(colon);
            }
            txtA->setText(host);
            txtB->setText(parts.Folder == u"/"_s ? QString() : parts.Folder);
            txtC->setText(parts.File);
        }
        break;
    case 1:
        txtA->setText(ReferenceToPath(sFileName, href));
        break;
    case 3:
        txtA->setText(rest(u"mailto:"_s));
        break;
    case 4:
        txtA->setText(rest(u"news://"_s).isEmpty() ? rest(u"news:"_s) : rest(u"news://"_s));
        break;
    case 5: {
        // telnet://user:password@host:port
        QString address = rest(u"telnet://"_s);
        const qsizetype at = address.lastIndexOf(u'@');
        if (at >= 0) {
            const QString user = address.left(at);
            txtB->setText(TextBefore(user, u":"_s));
            txtC->setText(user.contains(u':') ? TextAfter(user, u":"_s) : QString());
            address = address.mid(at + 1);
        }
        const qsizetype colon = address.indexOf(u':');
        if (colon >= 0) {
            txtPort->setText(address.mid(colon + 1));
            address.truncate(colon);
        }
        txtA->setText(address);
        break;
    }
    case 6: {
        // gopher://host:port/path
        QString address = rest(u"gopher://"_s);
        const qsizetype slash = address.indexOf(u'/');
        QString host = slash >= 0 ? address.left(slash) : address;
        const qsizetype colon = host.indexOf(u':');
        if (colon >= 0) {
            txtPort->setText(host.mid(colon + 1));
            host.truncate(colon);
        }
        txtA->setText(host);
        if (slash >= 0)
            txtB->setText(address.mid(slash + 1));
        break;
    }
    default:
        break;
    }
    cmbType->setCurrentIndex(iLinkKind);
}

void TfrmLinkWiz::SetUpKindPage()
{
    iLinkKind = cmbType->currentIndex();
    const QString server = u"Server name (eg. www.example.com)"_s;
    const QString path = u"Path (eg. Mysubdirectory)"_s;
    const QString file = u"File name (eg. Myhtmlfile.htm)"_s;
    struct Row {
        const char16_t *desc;
        QString a, b, c;
    };
    const Row rows[] = {
        {u"A hypertext link lets you create a clickable link to another Web page or site.", server, path, file},
        {u"A file link lets you create a clickable link to a file within the same Web site.", file, {}, {}},
        {u"An FTP link lets you create a clickable link to an FTP site, used mostly for downloading files.", server, path, file},
        {u"An email link lets you create a clickable link which allows viewers of your page to send email to the address you choose.",
         u"Email address"_s, {}, {}},
        {u"A news link lets you create a clickable link which will send someone to a newsgroup.", u"Newsgroup"_s, {}, {}},
        {u"A telnet link lets create a clickable link which allows viewers of your page to connect to a remote machine with a telnet account.",
         server, u"Username"_s, u"Password"_s},
        {u"A gopher link lets you create a clickable link to a gopher server.", server, path, u"Arguments"_s},
    };
    const Row &row = rows[qBound(0, iLinkKind, 6)];
    lblDesc->setText(QString::fromUtf16(row.desc));
    const QLabel *labels[] = {lblA, lblB, lblC};
    QLineEdit *edits[] = {txtA, txtB, txtC};
    const QString texts[] = {row.a, row.b, row.c};
    for (int i = 0; i < 3; ++i) {
        const_cast<QLabel *>(labels[i])->setText(texts[i]);
        const_cast<QLabel *>(labels[i])->setVisible(!texts[i].isEmpty());
        edits[i]->setVisible(!texts[i].isEmpty());
    }
    spdFiles->setVisible(iLinkKind == 1);
    butAdvanced->setEnabled(iLinkKind != 3 && iLinkKind != 4);
}

void TfrmLinkWiz::butNextClick()
{
    QWidget *current = pageLink->currentWidget();
    if (current == tab1) {
        SetUpKindPage();
        pageLink->setCurrentWidget(tab2);
    } else if (current == tab2) {
        pageLink->setCurrentWidget(tab3);
    } else if (current == tab3) {
        // The last page: Finish takes Next's place.
        pageLink->setCurrentWidget(tab4);
        m_buttons.ShowFinish(true);
    }
    butBack->setEnabled(true);
}

void TfrmLinkWiz::butBackClick()
{
    QWidget *current = pageLink->currentWidget();
    if (current == tabAdvanced) {
        pageLink->setCurrentWidget(tab4);
    } else if (current == tab4) {
        pageLink->setCurrentWidget(tab3);
        m_buttons.ShowFinish(false);
    } else if (current == tab3) {
        pageLink->setCurrentWidget(tab2);
    } else if (current == tab2) {
        pageLink->setCurrentWidget(tab1);
        butBack->setEnabled(false);
    }
}

void TfrmLinkWiz::butAdvancedClick()
{
    const bool noTarget = iLinkKind == 5 || iLinkKind == 6;
    lblTarget->setVisible(!noTarget);
    cmbTarget->setVisible(!noTarget);
    pageLink->setCurrentWidget(tabAdvanced);
}

QString TfrmLinkWiz::MakeURL() const
{
    const QString a = txtA->text().trimmed();
    const QString b = txtB->text().trimmed();
    const QString c = txtC->text().trimmed();
    const QString port = txtPort->text().trimmed();
    QString url;
    auto slash = [&url] {
        if (!url.endsWith(u'/'))
            url += u'/';
    };
    switch (iLinkKind) {
    case 0:
    case 2: {
        if (iLinkKind == 0 && a.isEmpty() && port.isEmpty() && b.isEmpty() && c.isEmpty())
            return {};
        url = (iLinkKind == 0 ? u"http://"_s : u"ftp://"_s) + a;
        if (!port.isEmpty())
            url += u':' + port;
        const QString path = trimSlashes(b);
        if (!path.isEmpty()) {
            slash();
            url += path + u'/';
        } else if (!port.isEmpty()) {
            url += u'/';
        }
        const QString name = iLinkKind == 0 ? trimSlashes(c) : c;
        if (!name.isEmpty()) {
            slash();
            url += name;
        }
        return url;
    }
    case 1:
        return PathToFileURL(txtA->text());
    case 3:
        return u"mailto:"_s + a;
    case 4:
        return u"news:"_s + a;
    case 5:
        url = u"telnet://"_s;
        if (!b.isEmpty())
            url += b;
        if (!c.isEmpty())
            url += u':' + c;
        if (!b.isEmpty())
            url += u'@';
        url += a;
        if (!port.isEmpty())
            url += u':' + port;
        return url;
    case 6:
        url = u"gopher://"_s + a;
        if (!port.isEmpty())
            url += u':' + port;
        url += u'/';
        url += b;
        url += c;
        if (!cmbTarget->currentText().isEmpty())
            url += u'#' + cmbTarget->currentText();
        return url;
    default:
        return {};
    }
}

void TfrmLinkWiz::BuildLink()
{
    QString element = sTagText.isEmpty() ? u"<A HREF=\"\">"_s : sTagText;
    SetAttributeValue(element, u"HREF"_s, MakeURL());
    if (iLinkKind <= 2)
        sJump = cmbTarget->currentText();
    if (iLinkKind != 3 && iLinkKind != 5)
        WriteAttribute(element, u"TARGET"_s, txtFrame->currentText());
    const QString key = cmbAccessKey->currentText();
    WriteAttribute(element, u"ACCESSKEY"_s, key);
    cAccessKey = key.isEmpty() ? QChar() : key[0];
    iTabIndex = spnTabIndex->value();
    WriteAttribute(element, u"TABINDEX"_s, iTabIndex ? QString::number(iTabIndex) : QString());
    if (!txtDescription->text().isEmpty())
        sDescription = txtDescription->text();
    const QString lower = element.toLower();
    if (lower.contains(u"href"_s) && !lower.contains(u"</a>"_s))
        element += u"</A>"_s;
    sResult = element;
}

void TfrmLinkWiz::BuildResult() { BuildLink(); }

} // namespace kv::tagdialogs
