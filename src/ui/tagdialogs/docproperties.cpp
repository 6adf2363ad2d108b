/*
 * Runs the dialog that edits a page's BODY colours, background image and style sheet links, and
 * that shows its size and download time. The caller hands over the BODY tag and the head text
 * before the dialog is shown; FormShow turns them into fields, and BuildBodyTag turns the fields
 * back into a tag for both the preview and the result. Style sheet choices go at once into
 * HeadContent, a copy that reaches the document after OK. Colour schemes are written to their file
 * as soon as one is saved or removed, so Cancel does not take that back.
 */
#include "ui/tagdialogs/docproperties.h"

#include "ui/common/ownedwindow.h"
#include "ui/preview/webviewer.h"

#include "core/fileutils.h"
#include "core/options.h"
#include "documents/kvdocument.h"
#include "editing/tagcommands.h"
#include "platform/dialogs.h"
#include "platform/filewrites.h"
#include "platform/programfolder.h"
#include "ui/filedialogs/filedialog.h"
#include "ui/tagdialogs/attributes.h"
#include "ui/tagdialogs/metadialog.h"
#include "ui/tagdialogs/tagdialogsarea.h"
#include "ui/widgets/colourentry.h"
#include "ui/widgets/historycombo.h"

#include <QColor>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QIcon>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QUrl>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace kv::tagdialogs {

namespace {

const QString kCrLf = u"\r\n"_s;
// This entry stands in the list among file names and is told from them by its text, so the list,
// the chooser and ChooseStyleSheet must all use this constant.
const QString kMultiple = u"Multiple Styles..."_s;

// Hooks shared by all dialogs of the program. While one is empty, the built-in style sheet folder
// or the built-in chooser is used.
TStyleSheetFolderQuery g_folderQuery;
TMultipleStyleChooser g_chooser;

// The longest text a scheme field may have in the file; longer lengths mean a damaged file.
constexpr qint32 kMaxField = 64 * 1024;
// Bounds the count read from a file, so that a damaged count is refused before the loop over the
// schemes begins.
constexpr qint32 kMaxSchemes = 10000;

struct TSpeed {
    const char16_t *Name;
    // Bytes per second: 9600 bits a second divided by 8 gives 1200.
    qint64 Rate;
};
// The order of the rows is the order of the entries in cmbDownload, whose index SelectSpeed uses
// directly as the row.
const TSpeed kSpeeds[] = {{u"9600", 1200},    {u"14.4k", 1750}, {u"28.8k", 3500},   {u"33.6k", 4200},
                          {u"56k", 7000},     {u"112k", 14000}, {u"T1", 193000},    {u"T3", 5592000}};

// A colour attribute's value: "#RRGGBB" or hexadecimal digits, or a colour name.
std::optional<TColor> readColour(const QString &value)
{
    QString v = value;
    // The "#" goes first, so that "#FF0000" and "FF0000" are read alike.
    v.remove(u'#');
    v = v.trimmed();
    if (v.isEmpty())
        return std::nullopt;
    // One to six hexadecimal digits go straight to HexToColor. Other text is first tried as a
    // colour name.
    static const QRegularExpression hex(u"^[0-9A-Fa-f]{1,6}$"_s);
    if (!hex.match(v).hasMatch()) {
        const QColor named = QColor::fromString(v);
        // A TColor holds red in its lowest byte and blue in its third: "navy" with red 0, green 0
        // and blue 128 becomes 0x800000.
        if (named.isValid())
            return TColor(named.red() | (named.green() << 8) | (named.blue() << 16));
    }
    return HexToColor(v);
}

// The five colour attributes, with ALINK and VLINK named apart from LINK.
struct TColourAttr {
    const char16_t *Name;
    // The pointer to the member lets one loop in ReadBodyTag and one in BuildBodyTag serve all
    // five colours, so both work from the same names.
    TColor TColourScheme::*Field;
};
const TColourAttr kColourAttrs[] = {{u"BGCOLOR", &TColourScheme::Back},
                                    {u"TEXT", &TColourScheme::Text},
                                    {u"ALINK", &TColourScheme::ALink},
                                    {u"VLINK", &TColourScheme::VLink},
                                    {u"LINK", &TColourScheme::Link}};

void writeInt32(QByteArray &out, qint32 value)
{
    char bytes[4];
    // The byte order is fixed as little-endian, so the file reads the same on every machine;
    // TReader::Int32 is the counterpart.
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

void writeCounted(QByteArray &out, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    // The file holds the index of the last byte, not the number of bytes: "Default" is written as
    // 6, an empty text as -1. The number counts UTF-8 bytes, so "é" alone is written as 1.
    writeInt32(out, qint32(bytes.size()) - 1);
    out.append(bytes);
}

// Reads the file's values while it has them.
class TReader {
public:
    // Works on its own copy of the data and moves m_at forward as values are read. A text that
    // fails may leave m_at behind its length, so a caller has to stop at the first failure, as
    // ReadSchemesFile does.
    explicit TReader(QByteArray data) : m_data(std::move(data)) {}
    std::optional<qint32> Int32()
    {
        if (m_data.size() - m_at < 4)
            return std::nullopt;
        const qint32 value = qFromLittleEndian<qint32>(m_data.constData() + m_at);
        m_at += 4;
        return value;
    }
    std::optional<QString> Counted()
    {
        const auto length = Int32();
        // The length is checked before it is used: -1 gives a count of 0 and an empty text, and
        // kMaxField - 1 gives the largest count, 65536.
        if (!length || *length < -1 || *length >= kMaxField)
            return std::nullopt;
        const qsizetype count = qsizetype(*length) + 1;
        // Compares with what is left of the data, so a length that points past the end gives no
        // text instead of a read beyond the buffer.
        if (m_data.size() - m_at < count)
            return std::nullopt;
        const QString text = QString::fromUtf8(m_data.constData() + m_at, count);
        m_at += count;
        return text;
    }

private:
    QByteArray m_data;
    qsizetype m_at = 0;
};

QString relativeToDocument(const QString &documentFile, const QString &path)
{
    // A document that has not been saved has no folder to be relative to, so the path is kept.
    if (documentFile.isEmpty())
        return path;
    return MakeRelativePath(documentFile, path);
}

} // namespace

TColourScheme DefaultScheme()
{
    // These values fill the dialog when the page names no colours, and ReadBodyTag also falls back
    // on them for each colour that is absent.
    TColourScheme s;
    s.Name = u"Default"_s;
    s.Back = HexToColor(u"C0C0C0"_s);
    s.Text = HexToColor(u"000000"_s);
    s.Link = HexToColor(u"0000FF"_s);
    s.ALink = HexToColor(u"FF0000"_s);
    s.VLink = HexToColor(u"FF00FF"_s);
    return s;
}

QString SchemesFilePath() { return kv::programFile(u"Schemes.data"_s); }

// Answers all schemes or nothing: one bad length or a file that ends early drops the whole list,
// and the dialog then starts with the default scheme. A stored -1 is no failure but a valid empty
// list.
std::optional<QList<TColourScheme>> ReadSchemesFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Reads no more than the largest valid set of schemes could need. The product is 10000 * 7 *
    // 65540 = 4587800000, more than 32 bits hold, hence the qint64.
    TReader reader(file.read(qint64(kMaxSchemes) * 7 * (4 + kMaxField)));
    const auto last = reader.Int32();
    if (!last || *last < -1 || *last >= kMaxSchemes)
        return std::nullopt;
    QList<TColourScheme> schemes;
    // The first number is the index of the last scheme, so the loop includes it: 2 stands for
    // three schemes.
    for (qint32 i = 0; i <= *last; ++i) {
        QString fields[7];
        for (QString &field : fields) {
            const auto text = reader.Counted();
            if (!text)
                return std::nullopt;
            field = *text;
        }
        TColourScheme s;
        // The order of the seven fields is the file format and must stay the same as in
        // WriteSchemesFile: name, image, then background, text, link, active link and visited
        // link.
        s.Name = fields[0];
        s.Image = fields[1];
        s.Back = HexToColor(fields[2]);
        s.Text = HexToColor(fields[3]);
        s.Link = HexToColor(fields[4]);
        s.ALink = HexToColor(fields[5]);
        s.VLink = HexToColor(fields[6]);
        schemes.append(s);
    }
    return schemes;
}

bool WriteSchemesFile(const QString &path, const QList<TColourScheme> &schemes)
{
    QByteArray out;
    // An empty list writes -1, which ReadSchemesFile accepts as no schemes.
    writeInt32(out, qint32(schemes.size()) - 1);
    for (const TColourScheme &s : schemes) {
        writeCounted(out, s.Name);
        writeCounted(out, s.Image);
        for (TColor c : {s.Back, s.Text, s.Link, s.ALink, s.VLink})
            writeCounted(out, ColorToHexText(c));
    }
    // The folder may not exist yet when the first scheme is saved, and the file could not be
    // created without it.
    QDir().mkpath(QFileInfo(path).absolutePath());
    return kv::writeFileAtomically(path, out);
}

TColourScheme ReadBodyTag(const QString &tag)
{
    // Starts from the default colours, so an attribute that is absent or empty leaves its field at
    // the default. The name is cleared because a page's colours are not one of the named schemes.
    TColourScheme f = DefaultScheme();
    f.Name.clear();
    // The lower-case copy serves the comparison alone; the attributes are read from the tag as it
    // came, which keeps the case of the image's file name.
    const QString trimmed = tag.trimmed().toLower();
    if (trimmed.isEmpty() || trimmed == u"<body>"_s)
        return f;
    f.Image = ReadAttribute(tag, u"BACKGROUND"_s);
    for (const TColourAttr &attr : kColourAttrs)
        if (const auto colour = readColour(ReadAttribute(tag, QString::fromUtf16(attr.Name))))
            f.*(attr.Field) = *colour;
    return f;
}

QString BuildBodyTag(const QString &receivedTag, const TColourScheme &fields, const QString &documentFile)
{
    // Edits the tag that was received instead of writing a new one, so attributes the dialog does
    // not know, such as an onLoad handler, stay in it.
    QString tag = receivedTag.isEmpty() ? u"<BODY>"_s : receivedTag;
    if (fields.Image.isEmpty()) {
        RemoveAttribute(tag, u"BACKGROUND"_s);
    } else {
        QString image = fields.Image;
        // Without a document name the image cannot be relative, so an absolute path to an existing
        // file becomes a file address. Other text is written as entered, with "/" in place of each
        // backslash.
        if (documentFile.isEmpty() && QFileInfo(image).isAbsolute() && QFileInfo::exists(image))
            image = PathToFileURL(image);
        image.replace(u'\\', u'/');
        WriteAttribute(tag, u"BACKGROUND"_s, image);
    }
    for (const TColourAttr &attr : kColourAttrs)
        WriteAttribute(tag, QString::fromUtf16(attr.Name), u"#"_s + ColorToHexText(fields.*(attr.Field)));
    return tag;
}

// The sample lines carry their own FONT colours, because the colours of active and visited links
// would not show in the page until a link is used.
QString PreviewPage(const QString &bodyTag, const TColourScheme &f)
{
    auto line = [](const QString &lead, TColor colour, const QString &label) {
        return lead + u"<FONT FACE=\"Arial\" COLOR=\"#"_s + ColorToHexText(colour) + u"\"> "_s + label + u" </FONT>"_s;
    };
    return QStringList{u"<HTML>"_s,
                       bodyTag,
                       u"<CENTER><B>"_s,
                       line(u"<BR><BR>"_s, f.Text, u"Document Text"_s),
                       line(u"<P> "_s, f.Link, u"Standard Link"_s),
                       line(u"<P> "_s, f.ALink, u"Active Link"_s),
                       line(u"<P> "_s, f.VLink, u"Visited Link"_s),
                       u"</B></CENTER>"_s,
                       u"</BODY>"_s,
                       u"</HTML>"_s}
        .join(kCrLf);
}

namespace {

// The head split into tags and the text runs between them.
QStringList splitTags(const QString &text)
{
    // Each character lands in exactly one piece, so joining the pieces gives the text back:
    // "<a>x<b>" is cut into "<a>", "x" and "<b>". A "<" without a ">" takes the rest of the text
    // as one piece.
    QStringList items;
    qsizetype at = 0;
    while (at < text.size()) {
        if (text.at(at) == u'<') {
            qsizetype end = text.indexOf(u'>', at);
            end = end < 0 ? text.size() : end + 1;
            items << text.mid(at, end - at);
            at = end;
        } else {
            qsizetype end = text.indexOf(u'<', at);
            if (end < 0)
                end = text.size();
            items << text.mid(at, end - at);
            at = end;
        }
    }
    return items;
}

bool isSheetLink(const QString &item)
{
    // Both words may stand anywhere in the piece, so the order of REL and HREF in the tag does not
    // matter.
    return item.contains(u"<link"_s, Qt::CaseInsensitive) && item.contains(u"stylesheet"_s, Qt::CaseInsensitive);
}

} // namespace

QStringList LinkedStyleSheets(const QString &head)
{
    QString text = head;
    text.replace(u"\r\n"_s, u"\n"_s);
    text = text.trimmed().toLower();
    QStringList sheets;
    for (const QString &item : splitTags(text)) {
        if (!isSheetLink(item))
            continue;
        // A link without an address names no sheet and is left out of the list.
        const QString href = ReadAttribute(item, u"href"_s);
        if (!href.isEmpty())
            sheets << href;
    }
    return sheets;
}

QString UpdateHeadLinks(const QString &head, const QStringList &sheets, const QString &folder,
                        const QStringList &sheetFiles, const QString &documentFile)
{
    QStringList items = splitTags(head);
    // All style sheet links go first and the chosen ones are then written anew; otherwise a sheet
    // that stays chosen would be linked twice. The other pieces of the head keep their order.
    items.erase(std::remove_if(items.begin(), items.end(), isSheetLink), items.end());
    for (const QString &sheet : sheets) {
        QString path = sheet;
        // A name from the style sheet folder is completed with that folder before it is made
        // relative. Any other entry, such as the address of a link the page already had, is taken
        // as it is.
        if (sheetFiles.contains(sheet, Qt::CaseInsensitive))
            path = JoinPath(folder, sheet);
        path = relativeToDocument(documentFile, path);
        const QString link = kCrLf + TKorvexOptions::ApplyTagCase(u"<LINK REL="_s) + u"\"StyleSheet\" HREF=\""_s
                             + EncodeAttributeValue(path) + u"\">"_s;
        // An empty head has no last piece: the link goes at its end.
        items.insert(items.isEmpty() ? 0 : items.size() - 1, link);
    }
    return items.join(QString()) + kCrLf;
}

QString DocumentSizeText(qint64 size) { return QString::number(size / 1024) + u"Kb"_s; }

QString DownloadTimeText(qint64 size, qint64 rate)
{
    // A rate of zero or less gives 0 seconds instead of a division by zero. With 1000000 bytes at
    // 3500 the result is 285 seconds, shown as "4m 45s".
    const qint64 t = rate > 0 ? size / rate : 0;
    return QString::number(t / 60) + u"m "_s + QString::number(t % 60) + u"s"_s;
}

void SetStyleSheetFolderQuery(TStyleSheetFolderQuery query) { g_folderQuery = std::move(query); }
void SetMultipleStyleChooser(TMultipleStyleChooser chooser) { g_chooser = std::move(chooser); }

namespace {

// Cancel answers no list at all, while OK without a tick answers an empty one: the first keeps the
// links as they were, the second removes them.
std::optional<QStringList> chooseSheets(QWidget *owner, const QStringList &items, const QStringList &linked)
{
    if (g_chooser)
        return g_chooser(owner, items, linked);
    TOwnedWindow<QDialog> dialog(owner);
    dialog->setObjectName(u"frmMultiStyle"_s);
    dialog->setWindowTitle(u"Select External Style(s)"_s);
    auto *layout = new QVBoxLayout(dialog.get());
    auto *list = new QListWidget(dialog.get());
    for (const QString &item : items) {
        // These two entries of the combo box are commands, not sheets, and must not be offered for
        // ticking.
        if (item == u"None"_s || item == kMultiple)
            continue;
        // Giving the list to the item's constructor also adds the item to it, and the list then
        // owns it.
        auto *row = new QListWidgetItem(item, list);
        row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
        row->setCheckState(linked.contains(item, Qt::CaseInsensitive) ? Qt::Checked : Qt::Unchecked);
    }
    layout->addWidget(list);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog.get());
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog.get(), &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog.get(), &QDialog::reject);
    layout->addWidget(buttons);
    if (dialog->exec() != QDialog::Accepted)
        return std::nullopt;
    QStringList chosen;
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->checkState() == Qt::Checked)
            chosen << list->item(i)->text();
    return chosen;
}

// The dialog's own pictures, drawn in the palette's text colour with a touch of colour:
// "bmpSpeed" a gauge, "bmpSize" a page with a picture on it, "bmpTime" a clock face and "bmpInsert"
// a page with a plus sign.
QPixmap drawnPicture(const QString &name, int size, const QPalette &palette)
{
    QPixmap picture(size, size);
    // A new pixmap has undefined content, so it is cleared before anything is drawn.
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    // The shapes are laid out on a grid of 32 by 32 units. At size 16 the scale is 0.5, so the
    // page's corner at (26, 30) lands at (13, 15).
    p.scale(size / 32.0, size / 32.0);
    const QColor ink = palette.color(QPalette::WindowText);
    p.setPen(QPen(ink, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // Draws the sheet with the pen in use at the time, so it has to be called before a coloured
    // pen is set for the details on top.
    const auto page = [&p, &palette] {
        QPainterPath sheet;
        sheet.moveTo(6, 2);
        sheet.lineTo(20, 2);
        sheet.lineTo(26, 8);
        sheet.lineTo(26, 30);
        sheet.lineTo(6, 30);
        sheet.closeSubpath();
        p.setBrush(palette.color(QPalette::Base));
        p.drawPath(sheet);
        p.drawPolyline(QPolygonF({QPointF(20, 2), QPointF(20, 8), QPointF(26, 8)}));
    };
    if (name == u"bmpSpeed"_s) {
        p.setBrush(palette.color(QPalette::Base));
        // Qt counts angles in sixteenths of a degree, so 180 * 16 draws the upper half of the
        // circle around (16, 20).
        p.drawChord(QRectF(2, 6, 28, 28), 0, 180 * 16);
        // Five marks at steps of 45 degrees from left to right; mark 2 points straight up.
        for (int mark = 0; mark <= 4; ++mark) {
            const double angle = M_PI * mark / 4;
            const QPointF centre(16, 20);
            p.drawLine(centre + QPointF(-std::cos(angle) * 11, -std::sin(angle) * 11),
                       centre + QPointF(-std::cos(angle) * 13, -std::sin(angle) * 13));
        }
        p.setPen(QPen(QColor(0xd0, 0x20, 0x20), 2.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(16, 20), QPointF(24, 11));
    } else if (name == u"bmpSize"_s) {
        page();
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x3c, 0x8c, 0x48));
        p.drawPolygon(QPolygonF({QPointF(9, 26), QPointF(14, 18), QPointF(18, 23), QPointF(20, 20), QPointF(23, 26)}));
        p.setBrush(QColor(0xff, 0xc8, 0x30));
        p.drawEllipse(QPointF(19, 14), 2.5, 2.5);
        p.setPen(QPen(ink, 1.5));
        p.drawLine(QPointF(10, 8), QPointF(16, 8));
    } else if (name == u"bmpTime"_s) {
        p.setBrush(palette.color(QPalette::Base));
        p.drawEllipse(QRectF(3, 3, 26, 26));
        // Four marks, at 12, 3, 6 and 9 o'clock: hour 3 gives 90 degrees and the point (26, 16).
        for (int hour = 0; hour < 12; hour += 3) {
            const double angle = M_PI * hour / 6;
            p.drawPoint(QPointF(16 + std::sin(angle) * 10, 16 - std::cos(angle) * 10));
        }
        p.drawLine(QPointF(16, 16), QPointF(16, 8));
        p.setPen(QPen(QColor(0x20, 0x50, 0xc0), 2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(16, 16), QPointF(22, 19));
    } else if (name == u"bmpInsert"_s) {
        page();
        p.setPen(QPen(QColor(0x1e, 0x8c, 0x2e), 4, Qt::SolidLine, Qt::FlatCap));
        p.drawLine(QPointF(16, 12), QPointF(16, 26));
        p.drawLine(QPointF(9, 19), QPointF(23, 19));
    } else {
        // An unknown name gives a null pixmap, so a label or button made with it shows no picture.
        return {};
    }
    return picture;
}

// A label showing one of the drawn pictures, named after it.
QLabel *pictureLabel(QWidget *parent, const QString &objectName, const QString &picture)
{
    auto *label = new QLabel(parent);
    label->setObjectName(objectName);
    // The name of the picture is kept as a property, because a pixmap does not tell which drawing
    // it came from.
    label->setProperty("kvPicture", picture);
    label->setPixmap(drawnPicture(picture, 32, parent->palette()));
    return label;
}

// A colour field as tall as its entry box needs (the field places its box and button itself and
// gives its layout no size of its own), named for a screen reader after its caption.
TTolvColourPicker *colourField(QWidget *parent, const QString &name, const QString &caption)
{
    auto *picker = new TTolvColourPicker(parent);
    picker->setObjectName(name);
    picker->setMinimumSize(130, picker->Entry()->sizeHint().height() + 6);
    picker->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The entry box and the button are separate widgets with no text of their own to announce, so
    // each gets its own accessible name.
    picker->Entry()->setAccessibleName(caption);
    const QString hint = u"Pick the "_s + caption.toLower() + u" colour"_s;
    picker->PickerButton()->setToolTip(hint);
    picker->PickerButton()->setAccessibleName(hint);
    return picker;
}

} // namespace

// --- TfrmDocProperties --------------------------------------------------------------------------

TfrmDocProperties::TfrmDocProperties(QWidget *parent, qint64 documentSize)
    : TTagDialog(u"TfrmDocProperties"_s, u"Document Properties"_s, u"dp_Document_Properties"_s, parent),
      m_size(documentSize)
{
    pages = new QTabWidget(this);
    pages->setObjectName(u"pages"_s);
    auto *appearance = new QWidget;
    appearance->setObjectName(u"tabAppearance"_s);
    auto *col = new QVBoxLayout(appearance);

    auto *schemeRow = new QHBoxLayout;
    auto *schemeLabel = new QLabel(u"&Scheme:"_s, appearance);
    cmbScheme = new QComboBox(appearance);
    cmbScheme->setObjectName(u"cmbScheme"_s);
    schemeLabel->setBuddy(cmbScheme);
    butSave = new QPushButton(u"Sa&ve As"_s, appearance);
    butSave->setObjectName(u"butSave"_s);
    butRemove = new QPushButton(u"&Remove"_s, appearance);
    butRemove->setObjectName(u"butRemove"_s);
    schemeRow->addWidget(schemeLabel);
    schemeRow->addWidget(cmbScheme, 1);
    schemeRow->addWidget(butSave);
    schemeRow->addWidget(butRemove);
    col->addLayout(schemeRow);

    auto *middle = new QHBoxLayout;
    auto *left = new QVBoxLayout;
    auto *background = new QGroupBox(u"Background Properties"_s, appearance);
    auto *bgForm = new QFormLayout(background);
    pnlBack = colourField(background, u"pnlBack"_s, u"Background"_s);
    bgForm->addRow(u"Background"_s, pnlBack);
    txtImgFileName = HistoryCombo(u"txtImgFileName"_s, QString::fromUtf16(kOldRecentKey), u"ImgFiles"_s, 0, true, true);
    txtImgFileName->setParent(background);
    auto *browse = BrowseButton(u"spdImgFile"_s);
    browse->setParent(background);
    auto *imageRow = new QHBoxLayout;
    imageRow->addWidget(txtImgFileName, 1);
    imageRow->addWidget(browse);
    auto *imageLabel = new QLabel(u"Choose a background &image for your page."_s, background);
    imageLabel->setBuddy(txtImgFileName);
    bgForm->addRow(imageLabel);
    bgForm->addRow(imageRow);
    left->addWidget(background);
    auto *colours = new QGroupBox(u"Text/Link Colors"_s, appearance);
    auto *colourForm = new QFormLayout(colours);
    const struct {
        // A reference to the dialog's member, so the loop below stores each new picker directly in
        // pnlDoc, pnlStandard, pnlActive or pnlVisited.
        TTolvColourPicker *&Field;
        const char16_t *Name, *Caption;
    } colourRows[] = {{pnlDoc, u"pnlDoc", u"Document text"},
                      {pnlStandard, u"pnlStandard", u"Standard link"},
                      {pnlActive, u"pnlActive", u"Active link"},
                      {pnlVisited, u"pnlVisited", u"Visited link"}};
    for (const auto &row : colourRows) {
        const QString caption = QString::fromUtf16(row.Caption);
        row.Field = colourField(colours, QString::fromUtf16(row.Name), caption);
        colourForm->addRow(caption, row.Field);
    }
    left->addWidget(colours);
    middle->addLayout(left);
    ctlHTML = new TWebPexor(appearance);
    ctlHTML->setObjectName(u"ctlHTML"_s);
    ctlHTML->setMinimumWidth(200);
    // Stays hidden until RefreshPreview has loaded a page into it and shows it.
    ctlHTML->hide();
    middle->addWidget(ctlHTML, 1);
    col->addLayout(middle, 1);

    auto *sheets = new QGroupBox(u"External Style Sheets"_s, appearance);
    auto *sheetRow = new QHBoxLayout(sheets);
    cmbStyleSheet = new QComboBox(sheets);
    cmbStyleSheet->setObjectName(u"cmbStyleSheet"_s);
    cmbStyleSheet->setAccessibleName(sheets->title());
    btnMultiStyle = new QPushButton(sheets);
    btnMultiStyle->setObjectName(u"btnMultiStyle"_s);
    btnMultiStyle->setProperty("kvPicture", u"bmpInsert"_s);
    btnMultiStyle->setIcon(QIcon(drawnPicture(u"bmpInsert"_s, 16, sheets->palette())));
    btnMultiStyle->setToolTip(u"Link style sheets"_s);
    btnMultiStyle->setAccessibleName(u"Link style sheets"_s);
    sheetRow->addWidget(cmbStyleSheet, 1);
    sheetRow->addWidget(btnMultiStyle);
    col->addWidget(sheets);
    pages->addTab(appearance, u"Appearance"_s);

    auto *sizePage = new QWidget;
    sizePage->setObjectName(u"tabSize"_s);
    auto *sizeForm = new QGridLayout(sizePage);
    cmbDownload = new QComboBox(sizePage);
    cmbDownload->setObjectName(u"cmbDownload"_s);
    for (const TSpeed &speed : kSpeeds)
        cmbDownload->addItem(QString::fromUtf16(speed.Name));
    lblTotalSize = new QLabel(sizePage);
    lblTotalSize->setObjectName(u"lblTotalSize"_s);
    lblDownTime = new QLabel(sizePage);
    lblDownTime->setObjectName(u"lblDownTime"_s);
    // Each line: its picture, its caption and its value.
    const struct {
        const char16_t *Name, *Picture, *Caption;
        QWidget *Value;
    } sizeLines[] = {{u"imgSpeed", u"bmpSpeed", u"Connection speed", cmbDownload},
                     {u"imgSize", u"bmpSize", u"Size of document (inc. images) : ", lblTotalSize},
                     {u"imgTime", u"bmpTime", u"Time to download document : ", lblDownTime}};
    for (int line = 0; line < int(std::size(sizeLines)); ++line) {
        const auto &l = sizeLines[line];
        sizeForm->addWidget(pictureLabel(sizePage, QString::fromUtf16(l.Name), QString::fromUtf16(l.Picture)), line, 0);
        auto *caption = new QLabel(QString::fromUtf16(l.Caption), sizePage);
        // The buddy passes on the keyboard focus, which the combo box can take and a value label
        // cannot.
        if (!qobject_cast<QLabel *>(l.Value))
            caption->setBuddy(l.Value);
        sizeForm->addWidget(caption, line, 1);
        sizeForm->addWidget(l.Value, line, 2);
    }
    sizeForm->setColumnStretch(2, 1);
    // The row after the last line takes the spare height, which keeps the lines together at the
    // top.
    sizeForm->setRowStretch(int(std::size(sizeLines)), 1);
    pages->addTab(sizePage, u"Document Size"_s);
    Column()->addWidget(pages, 1);
    FinishLayout();
    resize(640, 480);

    // The schemes: the file's, or "Default" when there is none or it is damaged.
    Schemes = ReadSchemesFile(SchemesFilePath()).value_or(QList<TColourScheme>{DefaultScheme()});
    // Entry i of cmbScheme is Schemes[i]. The code that adds or removes a scheme has to change
    // both, as the index of one is used for the other.
    for (const TColourScheme &s : Schemes)
        cmbScheme->addItem(s.Name);
    // No scheme is shown as chosen, since the fields will come from the page's BODY tag and need
    // not match one.
    cmbScheme->setCurrentIndex(-1);
    butRemove->setEnabled(false);
    Apply(DefaultScheme());
    cmbDownload->setCurrentIndex(2);
    // Called by hand because the signals are connected further down; the change of index just
    // above reaches no handler yet.
    SelectSpeed(2);

    // The activated signal is sent for a user's choice and not for setCurrentIndex, so
    // ChooseScheme can set the index without calling itself again.
    connect(cmbScheme, &QComboBox::activated, this, [this](int index) { ChooseScheme(index); });
    connect(butSave, &QPushButton::clicked, this, [this] { AskSaveAs(); });
    connect(butRemove, &QPushButton::clicked, this, [this] { RemoveScheme(); });
    connect(cmbDownload, &QComboBox::currentIndexChanged, this, [this](int index) { SelectSpeed(index); });
    connect(browse, &QToolButton::clicked, this, [this] { Browse(); });
    connect(txtImgFileName, &QComboBox::editTextChanged, this, [this] { RefreshPreview(); });
    for (TTolvColourPicker *p : {pnlBack, pnlDoc, pnlStandard, pnlActive, pnlVisited})
        p->OnChange = [this](TTolvColourPicker *sender) {
            // While a colour is being typed it may be incomplete; the preview then keeps the last
            // valid state.
            if (sender->IsColourValid())
                RefreshPreview();
        };
    connect(cmbStyleSheet, &QComboBox::activated, this,
            [this](int index) { ChooseStyleSheet(cmbStyleSheet->itemText(index)); });
    connect(btnMultiStyle, &QPushButton::clicked, this, [this] { ChooseStyleSheet(kMultiple); });
}

TfrmDocProperties::~TfrmDocProperties() = default;

TColourScheme TfrmDocProperties::Current() const
{
    // The name is left empty: SaveSchemeAs fills it in, and neither BuildBodyTag nor PreviewPage
    // uses it.
    TColourScheme f;
    f.Image = txtImgFileName->currentText();
    f.Back = pnlBack->Colour();
    f.Text = pnlDoc->Colour();
    f.Link = pnlStandard->Colour();
    f.ALink = pnlActive->Colour();
    f.VLink = pnlVisited->Colour();
    return f;
}

void TfrmDocProperties::Apply(const TColourScheme &f)
{
    // Setting the text and the five colours can each report a change. The flag holds those back,
    // so the preview is built once with all the new values and not with a mix of old and new.
    m_filling = true;
    txtImgFileName->setEditText(f.Image);
    pnlBack->SetColour(f.Back);
    pnlDoc->SetColour(f.Text);
    pnlStandard->SetColour(f.Link);
    pnlActive->SetColour(f.ALink);
    pnlVisited->SetColour(f.VLink);
    m_filling = false;
    RefreshPreview();
}

// Builds from the tag the dialog was opened with, not from the last result, so the changes tried
// out in between leave no trace in the tag.
QString TfrmDocProperties::BuiltBodyTag() const { return BuildBodyTag(m_original, Current(), sFileName); }

void TfrmDocProperties::RefreshPreview()
{
    if (m_filling)
        return;
    // The preview is shown by the program's viewer from memory, under a page name in the document's
    // folder so that a relative image resolves; nothing is written beside the user's files.
    const QString folder = sFileName.isEmpty() ? QDir::tempPath() : QFileInfo(sFileName).absolutePath();
    ctlHTML->LoadFromString(folder + u"/~tmpBack.html"_s, PreviewPage(BuiltBodyTag(), Current()));
    ctlHTML->show();
}

void TfrmDocProperties::ChooseScheme(int index)
{
    if (index < 0 || index >= Schemes.size()) {
        Apply(DefaultScheme());
    } else {
        // A copy is changed, so the image's path becomes relative to this document in the field
        // while the stored scheme keeps the path it was saved with.
        TColourScheme s = Schemes.at(index);
        s.Image = relativeToDocument(sFileName, s.Image);
        Apply(s);
    }
    cmbScheme->setCurrentIndex(index);
    // The first scheme cannot be removed, so the button is off for it as well as for no choice at
    // all.
    butRemove->setEnabled(index > 0);
}

void TfrmDocProperties::SaveSchemeAs(const QString &name, bool replace)
{
    TColourScheme s = Current();
    s.Name = name;
    // Names are compared exactly, with their case. If a name occurs more than once, the last one
    // is found.
    qsizetype at = -1;
    for (qsizetype i = 0; i < Schemes.size(); ++i)
        if (Schemes.at(i).Name == name)
            at = i;
    // Three cases: a known name with replace is overwritten in place, a new name is added at the
    // end of list and combo box, and a known name without replace changes no scheme but is still
    // selected.
    if (at >= 0 && replace) {
        Schemes[at] = s;
    } else if (at < 0) {
        Schemes.append(s);
        cmbScheme->addItem(name);
        at = Schemes.size() - 1;
    }
    if (at >= 0) {
        cmbScheme->setCurrentIndex(int(at));
        butRemove->setEnabled(at > 0);
    }
    // Written at once, so the scheme stays saved even if the dialog is then cancelled.
    WriteSchemesFile(SchemesFilePath(), Schemes);
}

void TfrmDocProperties::AskSaveAs()
{
    // Asks until there is an outcome: a new name is saved, an existing one after a Yes, and a No
    // asks for a name again. Cancel or an empty name leaves the loop.
    for (;;) {
        bool ok = false;
        const QString name =
            QInputDialog::getText(this, u"Save Color Scheme"_s, u"Save this scheme as:"_s, QLineEdit::Normal, {}, &ok);
        if (!ok || name.isEmpty())
            break;
        const bool exists = std::any_of(Schemes.begin(), Schemes.end(), [&](const auto &s) { return s.Name == name; });
        if (!exists) {
            SaveSchemeAs(name, false);
            return;
        }
        if (MessageDlg(u"Do you want to replace the existing "_s + name + u" scheme?"_s, mtConfirmation, mbYesNo) == mrYes) {
            SaveSchemeAs(name, true);
            return;
        }
    }
    WriteSchemesFile(SchemesFilePath(), Schemes);
}

void TfrmDocProperties::RemoveScheme()
{
    const int index = cmbScheme->currentIndex();
    // Refuses the first scheme and an index of -1, which means that none is chosen.
    if (index <= 0 || index >= Schemes.size())
        return;
    Schemes.removeAt(index);
    cmbScheme->removeItem(index);
    WriteSchemesFile(SchemesFilePath(), Schemes);
    cmbScheme->setCurrentIndex(-1);
    butRemove->setEnabled(false);
    // The fields still hold the removed scheme's colours, so they go back to the defaults.
    Apply(DefaultScheme());
}

void TfrmDocProperties::Browse()
{
    std::unique_ptr<TKorvexOptions> own;
    TFileQuestion question;
    question.Title = u"Choose File"_s;
    question.InitialDir = CurrentOptions(own).GraphicsDirectory();
    question.Filter = u"Graphics Files (*.jpg, *.gif, *.png)|*.jpg;*.gif; *.png|All Files (*.*)|*.*"_s;
    const QString chosen = AskOpenFileName(this, question);
    if (chosen.isEmpty())
        return;
    // The name keeps its case: file systems here tell case apart.
    txtImgFileName->setEditText(FileReference(sFileName, chosen));
    RefreshPreview();
}

void TfrmDocProperties::SelectSpeed(int index)
{
    // The index is used on the table without a further check, and a combo box without a choice
    // reports -1.
    if (index < 0 || index >= int(std::size(kSpeeds)))
        return;
    lblTotalSize->setText(DocumentSizeText(m_size));
    lblDownTime->setText(DownloadTimeText(m_size, kSpeeds[index].Rate));
}

void TfrmDocProperties::FillStyleSheets()
{
    // While this is set ChooseStyleSheet returns at once, so filling the list cannot rewrite the
    // head.
    m_fillingSheets = true;
    cmbStyleSheet->clear();
    cmbStyleSheet->addItem(u"None"_s);
    // The folder comes from the hook when one is set, which may choose it by document; otherwise
    // it is "StyleSheets" in the user's folder.
    StyleFolder = g_folderQuery ? g_folderQuery(sFileName) : kv::userFolder() + u"StyleSheets"_s;
    StyleFiles = QDir(StyleFolder).entryList({u"*.css"_s}, QDir::Files, QDir::Name);
    cmbStyleSheet->addItems(StyleFiles);
    LinkedSheets = LinkedStyleSheets(HeadContent);
    QString shown = u"None"_s;
    // The page's links come after the folder's files, so when both hold a name that differs only
    // in case the loop below keeps the folder's spelling: "Main.css" stays and "main.css" goes.
    // That loop counts down, so a removal does not shift the entries it has yet to check.
    cmbStyleSheet->addItems(LinkedSheets);
    cmbStyleSheet->addItem(kMultiple);
    if (LinkedSheets.size() == 1)
        shown = LinkedSheets.first();
    else if (LinkedSheets.size() > 1)
        shown = kMultiple;
    for (int i = 0; i < cmbStyleSheet->count(); ++i)
        for (int j = cmbStyleSheet->count() - 1; j > i; --j)
            if (cmbStyleSheet->itemText(j).compare(cmbStyleSheet->itemText(i), Qt::CaseInsensitive) == 0)
                cmbStyleSheet->removeItem(j);
    // The search ignores case, as the entry may be kept in the folder's spelling. If nothing is
    // found the index is 0, which is "None".
    cmbStyleSheet->setCurrentIndex(std::max(0, cmbStyleSheet->findText(shown, Qt::MatchFixedString)));
    m_fillingSheets = false;
}

void TfrmDocProperties::ChooseStyleSheet(const QString &item)
{
    if (m_fillingSheets)
        return;
    // Reached both from the list entry and from the button beside it. After a cancelled choice
    // LinkedSheets is unchanged, and the combo box is set back from the command entry to what is
    // linked.
    if (item == kMultiple) {
        QStringList items;
        for (int i = 0; i < cmbStyleSheet->count(); ++i)
            items << cmbStyleSheet->itemText(i);
        if (const auto chosen = chooseSheets(this, items, LinkedSheets))
            LinkedSheets = *chosen;
        QString shown = u"None"_s;
        if (LinkedSheets.size() > 1)
            shown = kMultiple;
        else if (LinkedSheets.size() == 1 && cmbStyleSheet->findText(LinkedSheets.first()) >= 0)
            shown = LinkedSheets.first();
        cmbStyleSheet->setCurrentIndex(std::max(0, cmbStyleSheet->findText(shown)));
    } else {
        // A single choice replaces all sheets linked so far, and "None" leaves the list empty.
        LinkedSheets.clear();
        if (item != u"None"_s)
            LinkedSheets << item;
        cmbStyleSheet->setCurrentIndex(std::max(0, cmbStyleSheet->findText(item)));
    }
    // Changes the dialog's copy of the head; the document itself is not touched until
    // ShowDocumentProperties writes it after OK.
    HeadContent = UpdateHeadLinks(HeadContent, LinkedSheets, StyleFolder, StyleFiles, sFileName);
}

void TfrmDocProperties::FormShow()
{
    // Comes first, because the style sheet folder, the relative paths and the preview below all
    // depend on the file name. A tag for a whole site belongs to no single document.
    if (SiteWide)
        sFileName.clear();
    // Has to be set before Apply, whose preview builds the tag from m_original.
    m_original = BodyTag;
    FillStyleSheets();
    // Page 1 is the document size, which has no meaning for a whole site.
    pages->setTabVisible(1, !SiteWide);
    pages->setCurrentIndex(0);
    Apply(ReadBodyTag(BodyTag));
    // Taken last, when the fields are filled, as the state BodyChanged compares with.
    m_shownTag = BuiltBodyTag();
}

// Compares with the tag as built when the dialog opened and not with the received one: building
// writes all five colours, so a plain BODY tag would look changed even if the user touched
// nothing.
bool TfrmDocProperties::BodyChanged() const { return BuiltBodyTag() != m_shownTag; }

void TfrmDocProperties::BuildResult()
{
    // A failed save is reported but does not stop the result; the page still gets its new tag.
    if (!WriteSchemesFile(SchemesFilePath(), Schemes))
        MessageDlg(u"The colour schemes could not be saved."_s, mtError, mbOK);
    BodyTag = BuiltBodyTag();
    sResult = BodyTag;
}

namespace {

// A BODY start tag for a page without one: after its HEAD element, else after its HTML start tag,
// else at its start.
void insertBodyTag(TKVDocument &document, const QString &tag)
{
    const QString text = document.GetText();
    TSelectionParts around = SplitSelection(text, u"head"_s, true);
    // Without its end tag the HEAD element would run to the end of the text and the BODY tag would
    // land behind the whole page. The HTML start tag is used then.
    if (!around.Found() || !around.Element.contains(u"</head"_s, Qt::CaseInsensitive))
        around = SplitSelection(text, u"html"_s);
    // The length of the text before the element plus the element's own length is the offset behind
    // it: in "<html><head></head>" that is 6 + 13 = 19.
    if (around.Found() && StartTagEnd(around.Element) >= 0)
        document.InsertAt(around.Before.size() + around.Element.size(), u"\r\n"_s + tag);
    else
        document.InsertAt(0, tag + u"\r\n"_s);
}

} // namespace

bool ShowDocumentProperties(TKVDocument *document, qint64 documentSize, QWidget *owner)
{
    if (!document)
        return false;
    BeginBusy();
    TOwnedWindow<TfrmDocProperties> dialog(owner, documentSize);
    EndBusy();
    // The dialog needs its file name, tag and head before ShowModal, since FormShow reads them to
    // fill the fields.
    dialog->sFileName = document->FileName;
    dialog->BodyTag = kv::editing::GetBodyTag(*document);
    const QString head = ReadHeadContent(document->GetText());
    dialog->HeadContent = head;
    if (!dialog->ShowModal())
        return false;
    // The group joins the changes to the BODY tag and the head, so that a single undo takes back
    // both.
    document->BeginUndoGroup(u"Document Properties"_s);
    // What the user changed is written, also into a page that lacks the BODY or HEAD it goes in.
    if (!kv::editing::SetBodyTag(*document, dialog->BodyTag) && dialog->BodyChanged())
        insertBodyTag(*document, dialog->BodyTag);
    // The head is compared with the text read at the start, so a page whose links were left alone
    // is not rewritten here.
    if (dialog->HeadContent != head)
        WriteHeadContent(*document, dialog->HeadContent);
    document->EndUndoGroup();
    return true;
}

// The dialog starts with an empty tag and so with the default colours. bodyTag is written after OK
// and keeps its value on Cancel.
bool ChooseSiteBodyTag(QWidget *owner, QString &bodyTag)
{
    BeginBusy();
    TOwnedWindow<TfrmDocProperties> dialog(owner);
    EndBusy();
    dialog->SiteWide = true;
    if (!dialog->ShowModal())
        return false;
    bodyTag = dialog->BodyTag;
    return true;
}

} // namespace kv::tagdialogs
