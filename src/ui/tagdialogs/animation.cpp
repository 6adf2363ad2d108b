/*
 * Animates an object of an HTML page by rewriting the page's text. AnimatePage wraps the object in
 * a SPAN with an ID, puts the script template into the head and the onLoad call into the BODY tag
 * when the page is not set up yet, then adds the call, the effect's functions and a style rule for
 * the name. The functions are kept scrambled inside the page, so adding one means unscrambling,
 * extending and scrambling them again. The dialog first tries the change on a copy in
 * ValidateValues and repeats it on Page in BuildResult; ShowAnimationDialog then brings the
 * difference into the document as one undo step.
 */
#include "ui/tagdialogs/animation.h"

#include "documents/kvdocument.h"
#include "platform/dialogs.h"
#include "ui/common/ownedwindow.h"

#include <QComboBox>
#include <QDateTime>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace kv::tagdialogs {

namespace {

// The code both writes these texts into pages and searches for them later, so a changed text no
// longer matches pages set up with the old one.
const QString kBegin = u"%KORVEX_ANIM_BEGIN%"_s;
const QString kEnd = u"%KORVEX_ANIM_END%"_s;
const QString kStyleOpen = u"<STYLE TITLE=\"Animation\" TYPE=\"text/css\">"_s;
const QString kScriptOpen = u"<SCRIPT LANGUAGE=\"JavaScript1.2\">"_s;
const QString kOnLoad = u"onLoad=\"initAnimation()\""_s;

// Moves the object by dx and dy, then schedules itself until step reaches steps. Steps 0 to 19
// make 20 moves, so a twentieth of the screen per move covers the whole screen size and ends at
// offset 0.
const QString kGlide =
    u"function doGlide(entity,delay,dx,dy,step,steps){var entityStyle=refDoc+entity+refStyle;if(dx!=0)eval(entityStyle+refLeft+\"+=dx\");if(dy!=0)eval(entityStyle+refTop+\"+=dy\");if(step<steps)setTimeout('doGlide(\"'+entity+'\",'+delay+','+dx+','+dy+','+(step+1)+','+steps+')', delay);}"_s;
// u falls from 1 to 0 while the angle w makes one full turn, so the object spirals in and ends at
// offset 0. Steps 0 to 29 make 30 positions; direction 1 turns w upwards from 0, direction 0 turns
// it back from a full turn.
const QString kSwirl =
    u"function doSwirl(entity,delay,direction,step,steps){var entityStyle=refDoc+entity+refStyle;var v=step/steps;var u=1.0-v;var w=2.0*Math.PI*(direction?v:u);eval(entityStyle+refLeft+\"=Math.ceil(-u*screen.width/2*Math.cos(w))\");eval(entityStyle+refTop+\"=Math.ceil(-u*screen.height/2*Math.sin(w))\");if(step<steps)setTimeout('doSwirl(\"'+entity+'\",'+delay+','+direction+','+(step+1)+','+steps+')', delay);}"_s;

// Builds the script function of one glide: two start offsets, then the motion call. glideTop sets
// refLeft to 0 and refTop to -screen.height, then moves down by screen.height/20. The offsets go
// through eval because refDoc, refStyle and the property names are text that differs by browser.
TAnimationEffect glide(const QString &name, const QString &description, const QString &first, const QString &firstValue,
                       const QString &second, const QString &secondValue, const QString &call)
{
    auto set = [](const QString &prop, const QString &value) {
        return u"eval(refDoc+entity+refStyle+"_s + prop + u"+\"="_s + value + u"\");"_s;
    };
    return {name, description, u"doGlide"_s,
            u"function "_s + name + u"(entity){"_s + set(first, firstValue) + set(second, secondValue) + call + u";}"_s};
}

// Finds the needle from `from`. wholeWord: blanks, line breaks or the text's ends on both sides.
qsizetype findText(const QString &text, const QString &needle, qsizetype from, bool wholeWord, bool exactCase)
{
    const Qt::CaseSensitivity cs = exactCase ? Qt::CaseSensitive : Qt::CaseInsensitive;
    auto isBreak = [](QChar c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; };
    for (qsizetype at = text.indexOf(needle, from, cs); at >= 0; at = text.indexOf(needle, at + 1, cs)) {
        if (!wholeWord)
            return at;
        const qsizetype end = at + needle.size();
        if ((at == 0 || isBreak(text.at(at - 1))) && (end >= text.size() || isBreak(text.at(end))))
            return at;
    }
    return -1;
}

QString lineBreakOf(const QString &page) { return page.contains(u"\r\n"_s) ? u"\r\n"_s : u"\n"_s; }

qsizetype nextLineStart(const QString &text, qsizetype at)
{
    const qsizetype nl = text.indexOf(u'\n', at);
    return nl < 0 ? text.size() : nl + 1;
}

void stampVersion(QString &page, const QString &version)
{
    qsizetype from = 0;
    for (;;) {
        const qsizetype script = findText(page, kScriptOpen, from, true, false);
        if (script < 0)
            return;
        const qsizetype comment = findText(page, u"<!--"_s, script, true, false);
        if (comment < 0)
            return;
        const qsizetype stamp = findText(page, u"Korvex %s"_s, comment, true, true);
        if (stamp < 0)
            return;
        // 9 is the length of "Korvex %s"; version "6" makes it "Korvex 6". The next search starts
        // at the stamp, behind the script tag just handled, so the loop moves forward and ends
        // when a tag, comment or stamp is missing.
        page.replace(stamp, 9, u"Korvex "_s + version);
        from = stamp;
    }
}

void addAnimationStyle(QString &page, const QString &name)
{
    const QString eol = lineBreakOf(page);
    const QString open = kStyleOpen + eol + u"<!--"_s;
    const qsizetype start = page.indexOf(open);
    if (start < 0)
        return;
    const qsizetype close = page.indexOf(u"-->"_s + eol + u"</STYLE>"_s, start + open.size());
    if (close < 0)
        return;
    // The blank after the name keeps "#KV1" from matching a rule for "#KV12"; a name that has its
    // rule is left alone, so animating it again adds no second one.
    if (page.indexOf(u"#"_s + name + u" "_s, start) >= 0)
        return;
    page.insert(close, u"  #"_s + name + u" { position: relative; left:10000; top:10000; }"_s + eol);
}

void embedAnimationFunctions(QString &page, const TAnimationEffect &effect)
{
    const qsizetype slot = page.indexOf(u"ssg(\""_s);
    if (slot < 0)
        return;
    const qsizetype textStart = slot + 5;
    const qsizetype textEnd = page.indexOf(u'"', textStart);
    if (textEnd < 0)
        return;
    const qsizetype keyOpen = page.indexOf(u'"', textEnd + 1);
    const qsizetype keyClose = keyOpen < 0 ? -1 : page.indexOf(u'"', keyOpen + 1);
    if (keyClose < 0)
        return;
    const QString scrambled = page.mid(textStart, textEnd - textStart);
    QString key = page.mid(keyOpen + 1, keyClose - keyOpen - 1);
    // A newly set up page holds "blah" here: "bl" is no hex number, so UnscrambleText gives an
    // empty text and the functions start from nothing. An empty key also counts as no functions
    // yet.
    QString plain = !scrambled.isEmpty() && !key.isEmpty() ? UnscrambleText(scrambled, key) : QString();
    // The bracket belongs to the test: without it glideTop would be taken as present when only
    // glideTopLeft is. The motion function is shared, so a second glide adds just its own
    // function.
    if (!plain.contains(u"function "_s + effect.Name + u"("_s)) {
        if (!effect.Motion.isEmpty() && !plain.contains(u"function "_s + effect.Motion + u"("_s))
            plain += MotionFunction(effect.Motion) + u"\r"_s;
        plain += effect.Function + u"\r"_s;
    }
    if (key.isEmpty()) {
        key = u"Vadudu"_s;
        // The key lies behind the text, so inserting it leaves textStart and textEnd valid for the
        // replacement below.
        page.insert(keyOpen + 1, key);
    }
    page.replace(textStart, textEnd - textStart, ScrambleText(plain, key));
}

void addAnimation(QString &page, const QString &name, const TAnimationEffect &effect)
{
    qsizetype at = -1;
    const QString current = FindAnimationCall(page, name, &at);
    if (!current.isEmpty()) {
        page.replace(at, current.size(), effect.Name);
    } else {
        const qsizetype begin = page.indexOf(kBegin);
        if (begin < 0)
            return;
        // The call goes on the line below the begin marker, because the marker itself stands in a
        // script comment and text added to its line would not run. A later object is thus placed
        // before the earlier ones.
        const qsizetype line = nextLineStart(page, begin);
        page.insert(line, u"      "_s + effect.Name + u"(\""_s + name + u"\");"_s + lineBreakOf(page));
    }
    embedAnimationFunctions(page, effect);
    addAnimationStyle(page, name);
}

} // namespace

const QList<TAnimationEffect> &AnimationEffects()
{
    // Built once and kept for the program's life, so AnimatePage can hold a pointer to an entry.
    // Sorting by description sets the order of the dialog's list and its preselected first entry,
    // "Glide in from bottom of page".
    static const QList<TAnimationEffect> effects = [] {
        const QString h = u"screen.height"_s, w = u"screen.width"_s;
        QList<TAnimationEffect> list = {
            glide(u"glideBottom"_s, u"Glide in from bottom of page"_s, u"refLeft"_s, u"0"_s, u"refTop"_s, h,
                  u"doGlide(entity,40,0,-screen.height/20,0,19)"_s),
            glide(u"glideTop"_s, u"Glide in from top of page"_s, u"refLeft"_s, u"0"_s, u"refTop"_s, u"-"_s + h,
                  u"doGlide(entity,40,0,screen.height/20,0,19)"_s),
            glide(u"glideLeft"_s, u"Glide in from left of page"_s, u"refTop"_s, u"0"_s, u"refLeft"_s, u"-"_s + w,
                  u"doGlide(entity,40,screen.width/20,0,0,19)"_s),
            glide(u"glideRight"_s, u"Glide in from right of page"_s, u"refTop"_s, u"0"_s, u"refLeft"_s, w,
                  u"doGlide(entity,40,-screen.width/20,0,0,19)"_s),
            glide(u"glideBottomLeft"_s, u"Glide in from bottom-left of page"_s, u"refLeft"_s, u"-"_s + w, u"refTop"_s, h,
                  u"doGlide(entity,40,screen.width/20,-screen.height/20,0,19)"_s),
            glide(u"glideBottomRight"_s, u"Glide in from bottom-right of page"_s, u"refLeft"_s, w, u"refTop"_s, h,
                  u"doGlide(entity,40,-screen.width/20,-screen.height/20,0,19)"_s),
            glide(u"glideTopLeft"_s, u"Glide in from top-left of page"_s, u"refLeft"_s, u"-"_s + w, u"refTop"_s,
                  u"-"_s + h, u"doGlide(entity,40,screen.width/20,screen.height/20,0,19)"_s),
            glide(u"glideTopRight"_s, u"Glide in from top-right of page"_s, u"refLeft"_s, w, u"refTop"_s, u"-"_s + h,
                  u"doGlide(entity,40,-screen.width/20,screen.height/20,0,19)"_s),
            {u"swirlRight"_s, u"Swirl in clockwise"_s, u"doSwirl"_s,
             u"function swirlRight(entity){doSwirl(entity,40,1,0,29);}"_s},
            {u"swirlLeft"_s, u"Swirl in counter-clockwise"_s, u"doSwirl"_s,
             u"function swirlLeft(entity){doSwirl(entity,40,0,0,29);}"_s},
        };
        std::sort(list.begin(), list.end(), [](const auto &a, const auto &b) { return a.Description < b.Description; });
        return list;
    }();
    return effects;
}

QString MotionFunction(const QString &motion)
{
    if (motion == u"doGlide"_s)
        return kGlide;
    if (motion == u"doSwirl"_s)
        return kSwirl;
    return {};
}

// The text starts with an empty line and ends without a line break; the caller adds one, so that
// "</HEAD>" starts a new line. The script function ssg undoes ScrambleText in the browser: both
// take two hex digits per character and repeat the key.
QString AnimationTemplate(const QString &eol)
{
    const QString tab = u"\t"_s;
    return QStringList{
        QString(), kStyleOpen, u"<!--"_s, u"-->"_s, u"</STYLE>"_s, QString(), kScriptOpen, u"<!--"_s,
        u"  // Scripting added by Tolvane Software's Korvex %s"_s,
        u"  if (navigator.appName == \"Netscape\") {"_s,
        tab + u"refDoc = \"document.\";"_s, tab + u"refStyle = \"\";"_s, tab + u"refLeft = \".left\";"_s,
        tab + u"refTop = \".top\";"_s, u"  }"_s, u"  else {"_s,
        tab + u"refDoc = \"document.all.\";"_s, tab + u"refStyle = \".style\";"_s,
        tab + u"refLeft = \".posLeft\";"_s, tab + u"refTop = \".posTop\";"_s, u"  }"_s, QString(),
        u"  function ssg(s,k) {"_s, u"    var sl=s.length>>1;"_s, u"    var kl=k.length;"_s, u"    var tmp;"_s,
        u"    for(ss='',i=0; i<sl; i++) {"_s, u"      tmp=i<<1;"_s,
        u"      ss+=String.fromCharCode(eval(\"0x\"+s.charAt(tmp)+s.charAt(tmp+1))^k.charCodeAt(i%kl));"_s,
        u"    }"_s, u"    return ss;"_s, u"  }"_s, QString(),
        u"  window.status=\"Please wait, generating DHTML animation code...\";"_s,
        u"  document.write('<SCRIPT LANGUAGE=\"JavaScript1.2\">');"_s,
        u"  document.write(ssg(\"blah\", \"Ysibmr6\"));"_s,
        u"  document.write('</SCRIPT>');"_s, u"//-->"_s, u"</SCRIPT>"_s, QString(),
        u"<SCRIPT LANGUAGE=\"JavaScript\">"_s, u"<!--"_s, u"  function initAnimation() {"_s,
        u"    // Only run DHTML animation if newer browser is being used."_s,
        u"   if (parseInt(navigator.appVersion) >= 4){"_s,
        u"      // %KORVEX_ANIM_BEGIN% - DO NOT REMOVE OR EDIT THIS LINE !"_s,
        u"      // %KORVEX_ANIM_END% - DO NOT REMOVE OR EDIT THIS LINE !"_s, u"    }"_s, u"  }"_s, u"//-->"_s,
        u"</SCRIPT>"_s}
        .join(eol);
}

QString ScrambleText(const QString &text, const QString &key)
{
    if (text.isEmpty() || key.isEmpty())
        return text;
    QString out;
    out.reserve(text.size() * 2);
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Only the low byte is kept, because ssg reads two digits per character, so the text has
        // to stay within U+00FF. With the key "Ysibmr6", "fu" becomes "3f06": in hex, 66 xor 59 is
        // 3f and 75 xor 73 is 06, where the padding keeps the pair whole.
        const int code = (text.at(i).unicode() ^ key.at(i % key.size()).unicode()) & 0xFF;
        out += QString::number(code, 16).rightJustified(2, u'0');
    }
    return out;
}

QString UnscrambleText(const QString &text, const QString &key)
{
    if (text.isEmpty() || key.isEmpty())
        return text;
    QString out;
    for (qsizetype i = 0; i + 1 < text.size(); i += 2) {
        bool ok = false;
        const int byte = text.mid(i, 2).toInt(&ok, 16);
        if (!ok || text.at(i) == u'+' || text.at(i) == u'-')
            break;
        out += QChar(byte ^ key.at((i / 2) % key.size()).unicode());
    }
    return out;
}

QString FindAnimationCall(const QString &page, const QString &name, qsizetype *at)
{
    const qsizetype begin = findText(page, kBegin, 0, false, true);
    if (begin < 0)
        return {};
    const qsizetype end = page.indexOf(kEnd, begin + kBegin.size());
    // The call is looked up by its argument and has to lie between the two markers. From there the
    // loop walks back over the name: for glideTop("KV1"); it returns "glideTop" and at points to
    // its first letter. When no call is found, at stays unchanged.
    const qsizetype call = page.indexOf(u"(\""_s + name + u"\");"_s, begin);
    if (end < 0 || call < 0 || call > end)
        return {};
    qsizetype start = call;
    while (start > 0 && (page.at(start - 1).isLetterOrNumber() || page.at(start - 1) == u'_'))
        --start;
    if (at)
        *at = start;
    return page.mid(start, call - start);
}

bool IsValidObjectName(const QString &name)
{
    // One letter and up to 15 more characters make the 16 that the dialog's name field accepts.
    // Quotes and blanks do not match, which the markup, the style rule and the call built from the
    // name need.
    static const QRegularExpression valid(u"^[A-Za-z][A-Za-z0-9_]{0,15}$"_s);
    return valid.match(name).hasMatch();
}

// Returns an empty text on success, else the message for the user. The checks come before the
// first write to the page, so a refused call leaves the page as it was.
QString AnimatePage(QString &page, qsizetype selStart, qsizetype selLength, const QString &objectText,
                    const QString &name, const QString &effectName, const QString &version)
{
    const TAnimationEffect *effect = nullptr;
    for (const TAnimationEffect &e : AnimationEffects())
        if (e.Name == effectName)
            effect = &e;
    if (!effect)
        return u"Choose an animation type."_s;
    if (!IsValidObjectName(name))
        return u"The object name must start with a letter and hold only letters, digits and \"_\" (at most 16)."_s;
    const qsizetype bodyAt = page.indexOf(u"<BODY"_s, 0, Qt::CaseInsensitive);
    const qsizetype bodyEnd = bodyAt < 0 ? -1 : page.indexOf(u'>', bodyAt);
    const QString body = bodyAt < 0 ? QString() : page.mid(bodyAt, bodyEnd < 0 ? -1 : bodyEnd + 1 - bodyAt);
    // The onLoad call in the BODY tag is the sign that an earlier run has set the page up; then
    // neither the template nor "</HEAD>" is needed.
    const bool setUp = body.contains(kOnLoad, Qt::CaseInsensitive);
    if (!setUp && findText(page, u"</HEAD>"_s, 0, true, false) < 0)
        return u"The page has no \"</HEAD>\" standing on a line of its own, so the animation script can not be added. Put \"</HEAD>\" on its own line and try again."_s;

    // The object: an existing wrapper taken off, the new one put around it.
    QString object = objectText;
    static const QRegularExpression wrapper(u"<SPAN ID=\"[^>]*>"_s, QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch open = wrapper.match(object);
    qsizetype from = 0;
    if (open.hasMatch()) {
        object.remove(open.capturedStart(), open.capturedLength());
        from = open.capturedStart();
    }
    const qsizetype close = object.indexOf(u"</SPAN>"_s, from, Qt::CaseInsensitive);
    if (open.hasMatch() && close >= 0)
        object.remove(close, 7);
    else if (!open.hasMatch() && close >= 0)
        object.remove(close, 7);
    // With a wrapper taken off, its ID still stands in the page and would count as taken, so the
    // test is for new objects only.
    if (!open.hasMatch()) {
        // A new object's name must not be taken already.
        static const QRegularExpression ids(u"\\bID\\s*=\\s*\"?([^\"\\s>]+)"_s, QRegularExpression::CaseInsensitiveOption);
        for (auto it = ids.globalMatch(page); it.hasNext();)
            if (it.next().captured(1).compare(name, Qt::CaseInsensitive) == 0)
                return u"The name \""_s + name + u"\" is already used on this page. Choose another."_s;
    }
    // The object is replaced first, while selStart and selLength still fit the page; the inserts
    // into the head and the BODY tag move everything behind them, and their places are searched
    // again afterwards.
    page.replace(selStart, selLength, u"<SPAN ID=\""_s + name + u"\">"_s + object + u"</SPAN>"_s);

    if (!setUp) {
        const qsizetype at = page.indexOf(u"<BODY"_s, 0, Qt::CaseInsensitive);
        if (at >= 0) {
            const qsizetype end = page.indexOf(u'>', at);
            if (end >= 0)
                page.insert(end, u" "_s + kOnLoad);
            else
                page.append(u" "_s + kOnLoad + u">"_s);
        }
        const qsizetype head = findText(page, u"</HEAD>"_s, 0, true, false);
        if (head >= 0) {
            page.insert(head, AnimationTemplate(lineBreakOf(page)) + lineBreakOf(page));
            stampVersion(page, version);
        }
    }
    addAnimation(page, name, *effect);
    return {};
}

// --- TfrmAnimation ------------------------------------------------------------------------------

TfrmAnimation::TfrmAnimation(QWidget *parent)
    : TTagDialog(u"TfrmAnimation"_s, u"Dynamic HTML Animation"_s, u"dhtml_DHTML_Animation"_s, parent)
{
    auto *form = new QFormLayout;
    txtSelText = new QPlainTextEdit(this);
    txtSelText->setObjectName(u"txtSelText"_s);
    form->addRow(u"Object to animate:"_s, txtSelText);
    cmbAnimType = new QComboBox(this);
    cmbAnimType->setObjectName(u"cmbAnimType"_s);
    for (const TAnimationEffect &e : AnimationEffects())
        cmbAnimType->addItem(e.Description);
    form->addRow(u"Animation type:"_s, cmbAnimType);
    txtEntityName = new QLineEdit(this);
    txtEntityName->setObjectName(u"txtEntityName"_s);
    txtEntityName->setMaxLength(16);
    auto *nameLabel = new QLabel(u"Object Name (must be unique on this page and must start with a letter)"_s, this);
    nameLabel->setBuddy(txtEntityName);
    form->addRow(nameLabel);
    form->addRow(txtEntityName);
    Column()->addLayout(form);
    FinishLayout();
    resize(460, 340);
}

QString TfrmAnimation::EffectName() const
{
    for (const TAnimationEffect &e : AnimationEffects())
        if (e.Description == cmbAnimType->currentText())
            return e.Name;
    return {};
}

void TfrmAnimation::FormShow()
{
    txtSelText->setPlainText(sTagText);
    if (sTagText.isEmpty())
        MessageDlg(u"You have not selected an object to animate such as a tag block or text. If you confirm the animation, then an animate object will be placed at the current cursor position in the editor."_s,
                   mtInformation, mbOK);
    cmbAnimType->setCurrentIndex(0);
    const qsizetype open = sTagText.indexOf(u"<SPAN ID=\""_s, 0, Qt::CaseInsensitive);
    m_editing = open >= 0;
    if (!m_editing) {
        txtEntityName->setEnabled(true);
        // The low 32 bits of the time in milliseconds give 8 hex digits, so the name has 10
        // characters and starts with a letter as IsValidObjectName demands. The user can change
        // it.
        txtEntityName->setText(u"KV"_s + QString::number(quint32(QDateTime::currentMSecsSinceEpoch()), 16).rightJustified(8, u'0'));
        return;
    }
    txtEntityName->setEnabled(false);
    const qsizetype start = open + 10;
    const qsizetype end = sTagText.indexOf(u'"', start);
    txtEntityName->setText(sTagText.mid(start, end < 0 ? -1 : end - start));
    const QString effect = FindAnimationCall(Page, txtEntityName->text());
    for (const TAnimationEffect &e : AnimationEffects())
        if (e.Name == effect)
            cmbAnimType->setCurrentText(e.Description);
}

bool TfrmAnimation::ValidateValues()
{
    if (txtEntityName->text().isEmpty()) {
        MessageDlg(u"You must specify a name to uniquely identify the entity to be animated"_s, mtError, mbOK);
        return false;
    }
    // A trial run on a copy: Page has to stay untouched, because the user can correct the input
    // and try again.
    QString page = Page;
    const QString why = AnimatePage(page, SelStart, SelLength, txtSelText->toPlainText(), txtEntityName->text(),
                                    EffectName(), u"6"_s);
    if (!why.isEmpty()) {
        MessageDlg(why, mtError, mbOK);
        return false;
    }
    return TTagDialog::ValidateValues();
}

void TfrmAnimation::BuildResult()
{
    // Page is changed in place and the selection offsets then belong to the old text, so this is
    // meant for one run per loaded page. The message is dropped here, as ValidateValues makes the
    // same call and shows it.
    AnimatePage(Page, SelStart, SelLength, txtSelText->toPlainText(), txtEntityName->text(), EffectName(), u"6"_s);
    sResult = Page;
}

bool ShowAnimationDialog(TKVDocument *document, qsizetype selStart, qsizetype selLength, QWidget *owner,
                         qsizetype *caret)
{
    if (!document)
        return false;
    TOwnedWindow<TfrmAnimation> dialog(owner);
    dialog->Page = document->GetText();
    dialog->SelStart = selStart;
    dialog->SelLength = selLength;
    dialog->sTagText = document->GetTextRange(selStart, selLength);
    dialog->sFileName = document->FileName;
    if (!dialog->ShowModal())
        return false;
    // One step: the part of the page from the first change to the last one replaced by what the
    // generator made of it. The part always reaches the selection's end (the other changes lie in
    // the head and the BODY tag before it), so undoing the step leaves the caret there.
    const QString before = document->GetText();
    const QString &after = dialog->sResult;
    const qsizetype selEnd = std::min(selStart + selLength, before.size());
    qsizetype prefix = 0;
    // The limits keep both scans out of the selection and keep them from overlapping in the new
    // text. Take "abcdef" with "cd" selected and "abXcdYef" as the result: prefix 2 and suffix 2,
    // so "cd" is replaced by "XcdY".
    const qsizetype maxPrefix = std::min({selStart, before.size(), after.size()});
    while (prefix < maxPrefix && before[prefix] == after[prefix])
        ++prefix;
    qsizetype suffix = 0;
    const qsizetype maxSuffix = std::min(before.size() - selEnd, after.size() - prefix);
    while (suffix < maxSuffix && before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix])
        ++suffix;
    document->BeginUndoGroup(u"DHTML"_s);
    document->ReplaceRange(prefix, before.size() - prefix - suffix, after.mid(prefix, after.size() - prefix - suffix));
    document->EndUndoGroup();
    // The caret goes behind the last changed character, at 8 - 2 = 6 in that example.
    if (caret)
        *caret = after.size() - suffix;
    return true;
}

} // namespace kv::tagdialogs
