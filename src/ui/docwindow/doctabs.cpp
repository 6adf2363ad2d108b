/*
 * Dresses a tab bar with a saved or unsaved picture and a hint for each document, and builds two
 * menus: one for a right-clicked tab and one for starting a new document. Tab positions and the
 * manager's document positions are taken to be the same number, so both must stay in the same
 * order. The manager's change signal drives the repainting, while an event filter on the bar
 * drives the hints and the tab menu. Menu actions go on to the manager, the document window or the
 * file commands; the clicked tab's index is shared state that the tab menu's handlers read when
 * they fire.
 */
#include "ui/docwindow/doctabs.h"

#include "ui/docwindow/docwindow.h"
#include "ui/docwindow/documentprint.h"
#include "ui/docwindow/filecommands.h"
#include "ui/docwindow/mdi.h"
#include "ui/docwindow/newdialogs.h"
#include "documents/kvdocument.h"
#include "ui/common/glyphs.h"

#include <QCursor>
#include <QFileInfo>
#include <QHelpEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTabBar>
#include <QToolButton>
#include <QToolTip>

using namespace Qt::Literals::StringLiterals;

namespace {
// The order is fixed: position plus one is the document kind, and KindOfCaption keeps its search
// words in the same order.
const char *const kKindNames[] = {"HTML File", "CSS File", "JavaScript File", "VBScript File", "ASP File", "Text File"};
}

TDocumentTabs::TDocumentTabs(QTabBar *tabs, TMDI *mdi, TfrmDoc *docWindow, TFileCommands *files, QObject *parent)
    : QObject(parent), m_tabs(tabs), m_mdi(mdi), m_docWindow(docWindow), m_files(files)
{
    setObjectName(u"DocumentTabs"_s);
    // Without tracking, Qt sends mouse moves only while a button is held, and the hints would not
    // follow a plain hover.
    m_tabs->setMouseTracking(true);
    m_tabs->setIconSize(QSize(16, 16));
    m_tabs->installEventFilter(this);
    connect(m_mdi, &TMDI::DocumentsChanged, this, &TDocumentTabs::RepaintDocumentTabs);

    m_button = new QToolButton(m_tabs->parentWidget());
    m_button->setObjectName(u"buttNewTemplate"_s);
    m_button->setAutoRaise(true);
    // The drop-down arrow beside the New button (an icon theme may have no picture for it).
    m_button->setArrowType(Qt::DownArrow);
    m_button->setFixedSize(13, 22);
    m_button->setToolTip(u"New document of a chosen kind or from a template"_s);
    connect(m_button, &QToolButton::clicked, this, [this] {
        QMenu *menu = MakeTemplateMenu();
        // The menu opens just under the button, shifted 23 pixels to the left of its edge. popup
        // returns at once, so the menu has to delete itself later.
        menu->popup(m_button->mapToGlobal(QPoint(-23, m_button->height())));
    });
}

QPixmap TDocumentTabs::SavedPicture(bool modified)
{
    // A small page; an unsaved one carries a red dot.
    QPixmap picture(12, 12);
    // A new pixmap has undefined contents, so it is cleared before painting.
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor(0x40, 0x40, 0x40));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(1.5, 0.5, 8, 11));
    p.setPen(QColor(0x80, 0x80, 0x80));
    for (int y = 3; y <= 9; y += 2)
        p.drawLine(3, y, 8, y);
    // Painted last so that the dot covers the page's lower right corner, reaching from 5.5 to 11.5
    // in both directions.
    if (modified) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xD0, 0x10, 0x10));
        p.drawEllipse(QRectF(5.5, 5.5, 6, 6));
    }
    return picture;
}

QIcon TDocumentTabs::TabPicture(bool modified)
{
    // The program's pictures "bmpSmallUnSaved" and "bmpSmallSaved"; drawn when they are missing.
    const QImage picture = kv::ui::resourcePicture(modified ? u"bmpSmallUnSaved"_s : u"bmpSmallSaved"_s);
    return picture.isNull() ? QIcon(SavedPicture(modified)) : QIcon(QPixmap::fromImage(picture));
}

void TDocumentTabs::RepaintDocumentTabs()
{
    // Both icons are made on the first call and reused for every later repaint.
    static const QIcon saved(TabPicture(false));
    static const QIcon unsaved(TabPicture(true));
    // Stops at the shorter of the two counts, so a tab without a document, or a document without a
    // tab, is not touched.
    for (int i = 0; i < m_tabs->count() && i < m_mdi->DocumentCount(); ++i) {
        const TKVDocument *doc = m_mdi->Document(i);
        m_tabs->setTabIcon(i, doc && doc->Modified ? unsaved : saved);
        m_tabs->setTabToolTip(i, TabHint(i));
    }
    m_tabs->update();
}

QString TDocumentTabs::TabHint(int index) const
{
    const TKVDocument *doc = m_mdi->Document(index);
    if (!doc)
        return QString();
    // The remote name comes first because a remote document's FileName is only its local working
    // copy.
    if (!doc->RemoteName.isEmpty())
        return doc->RemoteName;
    if (!doc->FileName.isEmpty())
        return doc->FileName;
    return u"Untitled"_s;
}

// Gives the name used in the tab menu's captions, without any folder.
QString TDocumentTabs::TabShortName(int index) const
{
    const TKVDocument *doc = m_mdi->Document(index);
    if (!doc)
        return QString();
    if (doc->IsRemote && !doc->RemoteName.isEmpty()) {
        const QString &remote = doc->RemoteName;
        // The last slash, backslash or colon ends the path. For "/www/site/index.html" the cut is
        // 9 and "index.html" remains; with no separator the cut is -1, so mid(0) keeps the whole
        // name.
        const qsizetype cut = std::max({remote.lastIndexOf(u'/'), remote.lastIndexOf(u'\\'), remote.lastIndexOf(u':')});
        return remote.mid(cut + 1);
    }
    if (!doc->FileName.isEmpty())
        return QFileInfo(doc->FileName).fileName();
    return u"Untitled"_s;
}

// Makes the remembered tab's document the active one; an index outside the open documents changes
// nothing.
void TDocumentTabs::ActivatePopupTab()
{
    if (m_popupTabIndex >= 0 && m_popupTabIndex < m_mdi->DocumentCount())
        m_mdi->SwitchToDocument(m_popupTabIndex);
}

// Returns null when the position is on no tab. Otherwise the caller shows the menu, which deletes
// itself on closing.
QMenu *TDocumentTabs::MakeTabPopup(const QPoint &position)
{
    m_popupTabIndex = m_tabs->tabAt(position);
    if (m_popupTabIndex < 0)
        return nullptr;
    const QString name = TabShortName(m_popupTabIndex);
    auto *menu = new QMenu(m_tabs);
    menu->setObjectName(u"popTab"_s);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    auto add = [&](const QString &caption, const QString &objectName, auto &&handler) {
        QAction *action = menu->addAction(caption);
        action->setObjectName(objectName);
        connect(action, &QAction::triggered, this, handler);
    };
    add(u"&Close "_s + name, u"popTabCloseFile"_s, [this] {
        if (m_popupTabIndex < 0)
            return;
        // CloseActiveDocument takes no index, so the clicked tab's document must become active
        // first. Save and Print below switch first in the same way.
        ActivatePopupTab();
        m_mdi->CloseActiveDocument();
    });
    add(u"C&lose All"_s, u"popTabCloseAll"_s, [this] { m_files->CloseAllDocuments(); });
    menu->addSeparator()->setObjectName(u"popTabSep1"_s);
    add(u"&Save "_s + name, u"popTabSaveFile"_s, [this] {
        if (m_popupTabIndex < 0)
            return;
        ActivatePopupTab();
        m_docWindow->Save();
    });
    add(u"Sa&ve All"_s, u"popTabSaveAll"_s, [this] { m_files->SaveAllDocuments(); });
    menu->addSeparator()->setObjectName(u"popTabSep2"_s);
    add(u"Print "_s + name, u"popTabPrintFile"_s, [this] {
        if (m_popupTabIndex < 0)
            return;
        ActivatePopupTab();
        PrintDocument(m_mdi->ActiveEditor(), false);
    });
    return menu;
}

// Finds the kind from a menu caption, ignoring case: "New CSS File" contains the second word and
// gives 2. A caption with none of the words gives 0.
int TDocumentTabs::KindOfCaption(const QString &caption)
{
    const QString lower = caption.toLower();
    static const char *const keys[] = {"html", "css", "javascript", "vbscript", "asp", "text"};
    for (int i = 0; i < 6; ++i) {
        if (lower.contains(QLatin1String(keys[i])))
            return i + 1;
    }
    return 0;
}

QMenu *TDocumentTabs::MakeTemplateMenu()
{
    auto *menu = new QMenu(m_button);
    menu->setObjectName(u"popTab"_s);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (int i = 0; i < 6; ++i) {
        QAction *item = menu->addAction(u"New "_s + QLatin1String(kKindNames[i]));
        item->setObjectName(u"newdocument"_s + QString::number(i));
        connect(item, &QAction::triggered, this, [this, item] {
            m_mdi->NewDocument(KindOfCaption(item->text()));
        });
    }
    menu->addSeparator()->setObjectName(u"newdocumentsep"_s);
    const QString folder = TemplateFolder();
    for (const QString &file : TemplateFiles(folder)) {
        QAction *item = menu->addAction(QFileInfo(file).completeBaseName());
        // The number counts all earlier entries too: after six kinds and a separator, the first
        // template is "popTemplate7".
        item->setObjectName(u"popTemplate"_s + QString::number(menu->actions().size() - 1));
        connect(item, &QAction::triggered, this, [this, folder, item] {
            // The path is rebuilt from the caption. completeBaseName removed only the last suffix,
            // so "a.b.tpl" is shown as "a.b" and becomes "a.b.tpl" again.
            m_files->NewDocumentFromTemplateFile(folder + u'/' + item->text() + u".tpl"_s);
        });
    }
    return menu;
}

bool TDocumentTabs::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_tabs)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseMove: {
        // The hint follows the mouse from tab to tab at once, without the usual pause.
        const QPoint pos = static_cast<QMouseEvent *>(event)->position().toPoint();
        const int index = m_tabs->tabAt(pos);
        const QString hint = index < 0 ? QString() : TabHint(index);
        // Acts only when the text changes, so moving within one tab does not show the same hint
        // over and over.
        if (hint != m_shownHint) {
            m_shownHint = hint;
            if (hint.isEmpty())
                QToolTip::hideText();
            else
                QToolTip::showText(m_tabs->mapToGlobal(pos), hint, m_tabs);
        }
        break;
    }
    case QEvent::Leave:
        // Forgetting the text lets the same tab show its hint again when the mouse comes back.
        m_shownHint.clear();
        break;
    case QEvent::MouseButtonRelease: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::RightButton)
            break;
        if (QMenu *menu = MakeTabPopup(mouse->position().toPoint()))
            menu->popup(mouse->globalPosition().toPoint());
        // A right-button release is consumed even where there is no tab; other releases go on to
        // the tab bar.
        return true;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
