/*
 * Turns the lexer's tokens into sections of a page, or into a frame set for a builder. RunHtml and
 * RunText set up the shared state, run DoBody or DoPlainText, and clean up; DoBody hands tokens to
 * DoCommon, DoLists and DoTable, which call one another as elements nest. Text gathers in the open
 * section m_open, and CloseSection moves that into m_cell, the page itself or the table cell being
 * filled. Fonts sit on a stack whose bottom entry stays. Handlers read the lexer's attributes
 * before asking for the next token. Frame sets take a separate path through RunFrames and
 * DoFrameSet.
 */
#include "preview/htmlparser.h"

#include "preview/htmlform.h"
#include "preview/htmltables.h"
#include "core/wholefile.h"

#include <QFile>

#include <algorithm>
#include <limits>

using namespace Qt::Literals::StringLiterals;

namespace {

// Sizes for FONT SIZE 1 to 7, indexed by size - 1, so SIZE=3 gives 12. DoBigSmall also searches
// this table to find the step it starts from.
constexpr int kPropSizes[7] = {8, 10, 12, 14, 18, 24, 36};
// The same seven steps for FONT inside PRE, chosen by DoFont(true): SIZE=3 gives 10 there.
constexpr int kPreSizes[7] = {7, 8, 10, 12, 15, 20, 30};
// Indexed by the heading level itself, not level - 1: H1 gives 24, H4 gives 12, and entry 0 serves
// a level of 0.
constexpr int kHeadingSizes[7] = {12, 24, 18, 15, 12, 10, 8};
// Collected characters are handed to the open section once there are more than this many. It does
// not break the line, since the rest goes on into the same section.
constexpr int kPendingLimit = 200;
constexpr int kOptionLimit = 80;
constexpr int kFaceLimit = 50;

bool isStart(const THtmlLexer &lx, HtmlTag tag) { return lx.Sy == StartTagSy && lx.Tag == tag; }
bool isEnd(const THtmlLexer &lx, HtmlTag tag) { return lx.Sy == EndTagSy && lx.Tag == tag; }

// Case does not matter. A value other than the three, such as "justify", gives the caller's
// fallback, so an unknown ALIGN acts like a missing one.
int alignValue(const QString &text, int otherwise)
{
    const QString v = text.toLower();
    if (v == u"left"_s)
        return TSection::Left;
    if (v == u"center"_s)
        return TSection::Centered;
    if (v == u"right"_s)
        return TSection::Right;
    return otherwise;
}

// Closes the open file of a parse when it ends, also by an exception.
QByteArray readWholeFile(const QString &fileName)
{
    // Opened without blocking, a regular file only, refused when memory can not hold it.
    QByteArray bytes;
    // The reader reports failure by its result and a message; here that becomes an exception, so
    // the entry points need no check of their own.
    QString error;
    if (!kv::ReadWholeFile(fileName, bytes, &error))
        throw EFileError(error);
    return bytes;
}

} // namespace

// ---- entry points ----

void THtmlParser::ReadHTMLFile(TSectionList &list, TAnchorNameList &anchors, const QString &fileName)
{
    Title.clear();
    Base.clear();
    BaseTarget.clear();
    // Read before RunHtml starts, so a file that can not be read raises EFileError while the
    // section list is still untouched. The title and base are already empty by then.
    const QByteArray bytes = readWholeFile(fileName);
    // Quiet: an input that ends inside a comment keeps what was built and raises nothing. The
    // buffer and line forms pass false and let EParseError through to the caller.
    RunHtml(list, anchors, true, [&] { m_lx.StartBuffer(bytes); });
}

void THtmlParser::ReadHTMLBuffer(TSectionList &list, TAnchorNameList &anchors, const QByteArray &bytes)
{
    RunHtml(list, anchors, false, [&] { m_lx.StartBuffer(bytes); });
}

void THtmlParser::ReadHTMLLines(TSectionList &list, TAnchorNameList &anchors, const QStringList &lines)
{
    RunHtml(list, anchors, false, [&] { m_lx.StartLines(lines); });
}

void THtmlParser::ReadTextFile(TSectionList &list, TAnchorNameList &anchors, const QString &fileName)
{
    Title.clear();
    Base.clear();
    BaseTarget.clear();
    const QByteArray bytes = readWholeFile(fileName);
    RunText(list, anchors, true, [&] { m_lx.StartBuffer(bytes); });
}

void THtmlParser::ReadTextLines(TSectionList &list, TAnchorNameList &anchors, const QStringList &lines)
{
    RunText(list, anchors, false, [&] { m_lx.StartLines(lines); });
}

bool THtmlParser::ReadFrameSetFile(TFrameSetBuilder &frameSet, const QString &fileName)
{
    Title.clear();
    Base.clear();
    BaseTarget.clear();
    const QByteArray bytes = readWholeFile(fileName);
    return RunFrames(&frameSet, true, [&] { m_lx.StartBuffer(bytes); }, fileName);
}

bool THtmlParser::ReadFrameSetBuffer(TFrameSetBuilder &frameSet, const QByteArray &bytes,
                                     const QString &documentName)
{
    return RunFrames(&frameSet, true, [&] { m_lx.StartBuffer(bytes); }, documentName);
}

bool THtmlParser::TestFrameSetFile(const QString &fileName)
{
    const QByteArray bytes = readWholeFile(fileName);
    // Without a builder RunFrames stops at the first FRAMESET and just answers whether there is
    // one. Title, Base and BaseTarget are still cleared and may be refilled by tags in front of
    // it.
    return RunFrames(nullptr, true, [&] { m_lx.StartBuffer(bytes); }, QString());
}

bool THtmlParser::TestFrameSetBuffer(const QByteArray &bytes)
{
    return RunFrames(nullptr, true, [&] { m_lx.StartBuffer(bytes); }, QString());
}

// ---- set-up and clean-up ----

void THtmlParser::SetUp(TSectionList &list, TAnchorNameList &anchors)
{
    m_doc = &list;
    m_anchors = &anchors;
    m_cell = &list;
    m_fonts.clear();
    TMyFont base = list.DefaultFont(false);
    // The page's base font. PopFont leaves this entry in place, so Top() has a font even after
    // surplus end tags.
    m_fonts.push_back(base);
    m_link.Clear();
    m_inLink = false;
    // The size that relative FONT sizes such as "+1" are added to, until a BASEFONT changes it.
    m_baseFontSize = 3;
    Title.clear();
    Base.clear();
    BaseTarget.clear();
    m_justify = TSection::Left;
    m_divJustify.clear();
    list.Style = TParseStyle();
    m_done = false;
    // Starting from zero also discards a count left by an exception that passed through DoLists,
    // which lowers it only on its normal way out.
    m_nesting = 0;
    m_lx.Verbatim = false;
    // Text before any tag needs a section to go to. DoBody replaces this one when BODY brings
    // colours, and DoPlainText drops it.
    m_open = std::make_unique<TSection>(m_doc, 0, TSection::Left, nullptr, Top());
}

void THtmlParser::CleanUp()
{
    // The last section has no following tag to close it, so it is filed here, after an exception
    // as well. This has to happen before m_cell is cleared.
    if (m_open && m_cell)
        m_cell->AddSection(std::move(m_open));
    m_open.reset();
    m_fonts.clear();
    m_link.Clear();
    m_lx.Verbatim = false;
    m_lx.Attributes.clear();
    // The style belongs to the document and outlives the parse, so a FORM that was not ended must
    // not stay current in it.
    if (m_doc)
        m_doc->Style.CurrentForm = nullptr;
    m_cell = nullptr;
    m_doc = nullptr;
    m_anchors = nullptr;
}

void THtmlParser::RunHtml(TSectionList &list, TAnchorNameList &anchors, bool quiet,
                          const std::function<void()> &start)
{
    SetUp(list, anchors);
    try {
        start();
        // The lexer works from its current character, so the first one is read before the first
        // token is asked for. RunText leaves this out because DoPlainText begins its loop with
        // NextChar.
        m_lx.NextChar();
        Next();
        DoBody(false);
    } catch (const EParseError &) {
        // Cleaning up before the rethrow files the open section, so the caller gets the exception
        // and also the part of the page read so far.
        CleanUp();
        if (!quiet)
            throw;
        return;
    } catch (...) {
        CleanUp();
        throw;
    }
    CleanUp();
}

void THtmlParser::RunText(TSectionList &list, TAnchorNameList &anchors, bool quiet,
                          const std::function<void()> &start)
{
    SetUp(list, anchors);
    try {
        start();
        DoPlainText();
    } catch (const EParseError &) {
        CleanUp();
        if (!quiet)
            throw;
        return;
    } catch (...) {
        CleanUp();
        throw;
    }
    CleanUp();
}

// ---- small steps ----

void THtmlParser::Next()
{
    // After </BODY> the answer is the end of input without reading on. The loops of open lists,
    // tables and cells all stop at EofSy, so they unwind by themselves.
    if (m_done) {
        m_lx.Sy = EofSy;
        m_lx.Tag = NoTag;
        return;
    }
    m_lx.NextToken();
}

bool THtmlParser::PushFont(const TMyFont &font)
{
    // Bounds the stack for pages that open fonts without end. False means that nothing was pushed,
    // so the former font is still on top.
    if (int(m_fonts.size()) >= MaxFonts)
        return false;
    m_fonts.push_back(font);
    return true;
}

void THtmlParser::PopFont()
{
    if (m_fonts.size() > 1)
        m_fonts.pop_back();
}

void THtmlParser::CloseSection()
{
    if (!m_open)
        return;
    // Ownership passes to the cell. With no cell, as between the cells of a table, the reset below
    // discards the section instead.
    if (m_cell)
        m_cell->AddSection(std::move(m_open));
    m_open.reset();
}

void THtmlParser::OpenSection(int level, int justify)
{
    CloseSection();
    m_open = std::make_unique<TSection>(m_doc, level, justify, &m_link, Top());
}

void THtmlParser::EnsureOpen(int level)
{
    // Several tags (HR, the end of a heading, DIV) close a section without opening the next. The
    // text or control that follows opens it here, with the alignment in force by then.
    if (!m_open)
        OpenSection(level, m_justify);
}

void THtmlParser::StartRun()
{
    if (m_open)
        m_open->StartRun(Top());
}

int THtmlParser::AlignOf(int otherwise) const
{
    // Looks at the list the lexer holds now, so it has to be called before Next(), as a following
    // tag may empty that list and fill in its own attributes.
    const TAttribute *a = m_lx.Attributes.Find(AlignSy);
    return a ? alignValue(a->Str, otherwise) : otherwise;
}

void THtmlParser::ReadTitle()
{
    // The lexer has already gathered the text with the start tag. Blanks are trimmed and folded,
    // and a second TITLE is appended to the first rather than replacing it.
    Title += m_lx.RawText.simplified();
    Next();
}

bool THtmlParser::IsTerminator(bool tableTerms) const
{
    // Outside a table these tags mean nothing and are skipped. Inside one they end the content of
    // a cell or caption and stay current for DoTable to act on. </TR> is not among them, because
    // TR has no end symbol; the cell goes on until the next listed tag.
    if (!tableTerms)
        return false;
    const HtmlTag t = m_lx.Tag;
    if (m_lx.Sy == StartTagSy)
        return t == TDTag || t == TRTag || t == THTag || t == CaptionTag;
    if (m_lx.Sy == EndTagSy)
        return t == TableTag || t == TDTag || t == THTag || t == CaptionTag;
    return false;
}

bool THtmlParser::IsCommon() const
{
    // What DoCommon can take, and its callers must ask here first. The end tags of PRE, SELECT,
    // TEXTAREA and MAP are absent because the routines for those elements read up to them; a stray
    // one is passed over by the caller's loop.
    if (m_lx.Sy == TextSy)
        return true;
    if (m_lx.Sy == StartTagSy) {
        switch (m_lx.Tag) {
        case PTag: case BTag: case StrongTag: case ITag: case EmTag: case CiteTag: case VarTag: case UTag:
        case SubTag: case SupTag: case BRTag: case HTag: case TTTag: case CodeTag: case KbdTag: case SampTag:
        case AddressTag: case PreTag: case ImgTag: case CenterTag: case ATag: case TableTag: case InputTag:
        case SelectTag: case FormTag: case TextAreaTag: case FontTag: case BaseFontTag: case BigTag:
        case SmallTag: case MapTag: case PageTag: case DivTag:
            return true;
        default:
            return false;
        }
    }
    if (m_lx.Sy == EndTagSy) {
        switch (m_lx.Tag) {
        case PTag: case BTag: case StrongTag: case ITag: case EmTag: case CiteTag: case VarTag: case UTag:
        case SubTag: case SupTag: case HTag: case TTTag: case CodeTag: case KbdTag: case SampTag: case FontTag:
        case BigTag: case SmallTag: case AddressTag: case CenterTag: case ATag: case FormTag: case DivTag:
            return true;
        default:
            return false;
        }
    }
    return false;
}

bool THtmlParser::IsListEnd() const
{
    // The kind is not compared: any of these end tags closes the innermost open list, so </OL>
    // also ends a UL.
    if (m_lx.Sy != EndTagSy)
        return false;
    switch (m_lx.Tag) {
    case OLTag: case ULTag: case DirTag: case MenuTag: case DLTag: case BlockQuoteTag:
        return true;
    default:
        return false;
    }
}

// ---- the body ----

void THtmlParser::DoBody(bool tableTerms)
{
    // Returns at the end of input, at </BODY>, or, with tableTerms set, on a table tag that it
    // leaves unread. The other branches move on by at least one token, which keeps the loop from
    // standing still.
    for (;;) {
        const HtmlSymbol sy = m_lx.Sy;
        const HtmlTag tag = m_lx.Tag;
        if (sy == EofSy)
            return;
        if (sy == EndTagSy && tag == BodyTag) {
            // Set before Next(), which then yields EofSy, so nothing after </BODY> is read and the
            // enclosing loops end too.
            m_done = true;
            Next();
            return;
        }
        if (sy == StartTagSy && tag == TitleTag) {
            ReadTitle();
            continue;
        }
        if (sy == StartTagSy && tag == BodyTag) {
            // Attributes count only while no section has been filed; a later BODY tag is skipped.
            // The open section was made with the earlier colours, so it is replaced by one made
            // after they are set. A colour that ParseColor does not understand leaves the former
            // one.
            if (m_cell && m_cell->Count() == 0) {
                m_open.reset();
                const TAttributeList &attrs = m_lx.Attributes;
                for (const TAttribute &a : attrs) {
                    QColor c;
                    switch (a.Which) {
                    case TextAttrSy:
                        if (ParseColor(a.Str, c)) {
                            m_fonts.back().Color = c;
                            m_doc->FontColor = c;
                        }
                        break;
                    case LinkSy:
                        if (ParseColor(a.Str, c))
                            m_doc->LinkColor = c;
                        break;
                    case BgColorSy:
                        if (ParseColor(a.Str, c))
                            m_doc->SetBackground(c);
                        break;
                    case BackgroundSy:
                        m_doc->SetBackgroundImage(a.Str);
                        break;
                    default:
                        break;
                    }
                }
                m_open = std::make_unique<TSection>(m_doc, 0, m_justify, nullptr, m_fonts.front());
            }
            Next();
            continue;
        }
        if (sy == StartTagSy && tag == HRTag) {
            // No section is reopened after the line. Following text opens one with m_justify, so
            // the ALIGN of a P in front of the rule does not carry over it.
            CloseSection();
            m_cell->AddSection(std::make_unique<THorzLine>(m_doc, m_lx.Attributes));
            Next();
            continue;
        }
        if (sy == StartTagSy && tag == BaseTag) {
            if (const TAttribute *a = m_lx.Attributes.Find(HrefSy))
                Base = a->Str;
            if (const TAttribute *a = m_lx.Attributes.Find(TargetSy))
                BaseTarget = a->Str;
            Next();
            continue;
        }
        if (sy == StartTagSy
            && (tag == OLTag || tag == ULTag || tag == DirTag || tag == MenuTag || tag == DLTag)) {
            DoLists(1, tag, tableTerms);
            PassListEnd();
            continue;
        }
        if (sy == StartTagSy && tag == BlockQuoteTag) {
            // A quotation begins on a new line at once. For the other lists the open section stays
            // until the first item closes it, so text before that item continues the current line.
            CloseSection();
            DoLists(1, BlockQuoteTag, tableTerms);
            PassListEnd();
            continue;
        }
        if (IsCommon()) {
            DoCommon(0);
            continue;
        }
        if (IsTerminator(tableTerms))
            return;
        // Whatever no branch wants, such as an unlisted tag or a stray end tag, is dropped alone;
        // the text that follows it is still read as text.
        Next();
    }
}

void THtmlParser::DoCommon(int level)
{
    // Copied because Next() overwrites the lexer's fields. The level is the indentation for new
    // sections: 0 from DoBody, the list level from DoLists.
    const HtmlSymbol sy = m_lx.Sy;
    const HtmlTag tag = m_lx.Tag;
    const bool start = sy == StartTagSy;
    TParseStyle &style = m_doc->Style;

    if (sy == TextSy) {
        EnsureOpen(level);
        m_open->AppendText(m_lx.LCToken);
        Next();
        return;
    }
    switch (tag) {
    case PTag: {
        CloseSection();
        m_cell->AddSection(std::make_unique<TParagraphSpace>(m_doc));
        m_lx.SkipBlanks();
        int align = start ? AlignOf(m_justify) : m_justify;
        Next();
        // A run of P tags makes one paragraph space, and the last tag sets the alignment. For
        // </P><P ALIGN=center> the first tag adds the space, the loop takes the second and sets
        // Centered, and a single section is opened.
        while (m_lx.Sy == StartTagSy || m_lx.Sy == EndTagSy) {
            if (m_lx.Tag != PTag)
                break;
            align = m_lx.Sy == StartTagSy ? AlignOf(m_justify) : m_justify;
            m_lx.SkipBlanks();
            Next();
        }
        OpenSection(level, align);
        return;
    }
    case BTag: case StrongTag:
        // A flag, not a count: the first end tag of either kind switches bold off, however many
        // were opened. Italic and underline work the same way.
        style.Bold = start;
        StartRun();
        break;
    case ITag: case EmTag: case CiteTag: case VarTag:
        style.Italic = start;
        StartRun();
        break;
    case UTag:
        style.Underline = start;
        StartRun();
        break;
    case SubTag: case SupTag:
        // 0 is the normal line, 1 is SUB and 2 is SUP; either end tag returns to 0.
        style.Shift = !start ? 0 : tag == SubTag ? 1 : 2;
        StartRun();
        break;
    case BRTag: {
        // The broken line supplies the alignment of the next one through EnsureText, so lines of a
        // centred paragraph stay centred though m_justify was not changed by that P.
        const int j = m_open ? m_open->EnsureText() : m_justify;
        CloseSection();
        OpenSection(level, j);
        m_open->SetClear(m_lx.Attributes);
        break;
    }
    case HTag:
        if (start) {
            // With a full font stack the start tag is ignored as a whole. Otherwise H2, for
            // example, pushes a bold font of size 18, files the heading space and then opens the
            // heading's own section.
            if (int(m_fonts.size()) < MaxFonts) {
                CloseSection();
                const int hl = std::clamp(m_lx.HeadingLevel, 0, 6);
                TMyFont f = Top();
                f.SetNumSize(kHeadingSizes[hl], m_doc->FontSize);
                f.Font.setBold(hl > 0);
                PushFont(f);
                m_cell->AddSection(std::make_unique<THeadingSpace>(m_doc, hl));
                OpenSection(level, AlignOf(m_justify));
            }
        } else if (m_fonts.size() > 1) {
            CloseSection();
            m_cell->AddSection(std::make_unique<THeadingSpace>(m_doc, std::clamp(m_lx.HeadingLevel, 0, 6)));
            PopFont();
        }
        break;
    case TTTag: case CodeTag: case KbdTag: case SampTag:
        if (start) {
            TMyFont f = Top();
            f.Font.setFamily(m_doc->PreFontName);
            f.SetNumSize(10, m_doc->FontSize);
            f.Fixed = true;
            PushFont(f);
        } else {
            PopFont();
        }
        StartRun();
        break;
    case FontTag: case BaseFontTag:
        if (start) {
            if (DoFont(false))
                StartRun();
        } else {
            PopFont();
            StartRun();
        }
        break;
    case BigTag: case SmallTag:
        if (start) {
            if (DoBigSmall())
                StartRun();
        } else {
            PopFont();
            StartRun();
        }
        break;
    case AddressTag:
        CloseSection();
        if (start) {
            TMyFont f = Top();
            f.Font.setItalic(true);
            PushFont(f);
            OpenSection(level, m_justify);
        } else {
            PopFont();
        }
        break;
    case PreTag:
        // DoPre and DoTable have already read past their end tags. Returning here avoids the
        // Next() below, which would lose the token that follows.
        DoPre(level);
        return;
    case CenterTag:
        CloseSection();
        m_justify = start ? TSection::Centered : TSection::Left;
        OpenSection(level, m_justify);
        break;
    case DivTag:
        // A block: its start and its end each end the line, without space between; DIV's ALIGN holds
        // up to its end.
        if (start) {
            // Saved so that nested blocks restore in order. From Left, ALIGN=right pushes Left,
            // and an inner ALIGN=center pushes Right; the inner end brings back Right and the
            // outer end Left. A surplus end tag finds the stack empty and leaves the alignment
            // alone.
            m_divJustify.push_back(m_justify);
            m_justify = AlignOf(m_justify);
        } else if (!m_divJustify.empty()) {
            m_justify = m_divJustify.back();
            m_divJustify.pop_back();
        }
        // Nothing on the line yet: the line takes the block's alignment (a list item's first line stays
        // with it); else the line ends and the next text opens a new one.
        if (m_open && m_open->Buff.isEmpty())
            m_open->Justify = m_justify;
        else
            CloseSection();
        break;
    case TableTag:
        DoTable();
        return;
    case PageTag:
        CloseSection();
        m_cell->AddSection(std::make_unique<TPage>(m_doc));
        break;
    case ATag:
        DoAnchor(level);
        break;
    default:
        DoControl(level);
        break;
    }
    Next();
}

void THtmlParser::DoAnchor(int level)
{
    if (m_lx.Sy == EndTagSy) {
        // The </A> of an anchor that had only a NAME ends no link, so no font may be popped for
        // it.
        if (m_inLink) {
            m_link.Clear();
            m_inLink = false;
            PopFont();
        }
        if (m_open)
            m_open->StartLinkRun(Top(), false, nullptr);
        return;
    }
    const TAttributeList attrs = m_lx.Attributes;
    for (const TAttribute &a : attrs) {
        if (a.Which == HrefSy && !a.Str.isEmpty()) {
            // Emptied first, so the target of an earlier link does not remain when this one has
            // none.
            m_link.Clear();
            m_link.Url = a.Str;
            if (const TAttribute *t = attrs.Find(TargetSy))
                m_link.Target = t->Str;
            m_inLink = true;
            TMyFont f = Top();
            f.Font.setUnderline(true);
            f.Color = m_doc->LinkColor;
            PushFont(f);
            if (m_open)
                m_open->StartLinkRun(Top(), true, &m_link);
        } else if (a.Which == NameSy && !a.Str.isEmpty()) {
            // An anchor needs a section to point to, even before any text. The entry keeps a plain
            // pointer that owns nothing; moving the section into its cell later leaves its address
            // the same. Names are stored in upper case, so a lookup must fold its name likewise.
            EnsureOpen(level);
            m_anchors->append({a.Str.toUpper(), m_open.get()});
        }
    }
}

void THtmlParser::DoControl(int level)
{
    const bool start = m_lx.Sy == StartTagSy;
    switch (m_lx.Tag) {
    case ImgTag:
        if (start) {
            EnsureOpen(level);
            m_open->AddImage(m_lx.Attributes);
        }
        break;
    case InputTag: {
        EnsureOpen(level);
        // Len is read before the placeholder is appended, so the control gets the position its
        // placeholder will take. A hidden control has no placeholder and is not entered in
        // FormControls.
        TFormControlObj *c = AddInputControl(m_doc, m_lx.Attributes, m_open->Len);
        if (!c->IsHidden()) {
            m_open->AppendText(QString(ControlPlaceholder));
            m_open->FormControls.append(c);
        }
        break;
    }
    case SelectTag:
        DoSelect(level);
        break;
    case TextAreaTag:
        DoTextArea(level);
        break;
    case FormTag:
        if (start) {
            // The document's list owns the form; CurrentForm merely points to it until </FORM> or
            // CleanUp.
            m_doc->HtmlFormList.push_back(std::make_unique<ThtmlForm>(m_doc, &m_lx.Attributes));
            m_doc->Style.CurrentForm = m_doc->HtmlFormList.back().get();
        } else {
            m_doc->Style.CurrentForm = nullptr;
        }
        break;
    case MapTag:
        DoMap();
        break;
    default:
        break;
    }
}

bool THtmlParser::DoFont(bool pre)
{
    const bool isBase = m_lx.Tag == BaseFontTag;
    bool hasSize = false, hasColor = false, hasFace = false;
    int size = 3;
    QColor colour;
    QString face;
    for (const TAttribute &a : m_lx.Attributes) {
        if (a.Which == SizeSy) {
            // A lone sign is not relative. With a base of 3, SIZE="+2" gives 5 and, outside PRE,
            // 18 from the table. The sum is made in 64 bits so that a huge value can not overflow,
            // and the clamp keeps size - 1 within the seven entries.
            const bool relative = a.Str.size() > 1 && (a.Str.at(0) == u'+' || a.Str.at(0) == u'-');
            const qint64 n = relative ? qint64(m_baseFontSize) + a.Value : qint64(a.Value);
            size = int(std::clamp<qint64>(n, 1, 7));
            if (isBase)
                m_baseFontSize = size;
            hasSize = true;
        } else if (a.Which == ColorSy && !isBase) {
            if (ParseColor(a.Str, colour))
                hasColor = true;
        } else if (a.Which == FaceSy && !isBase && !a.Str.isEmpty()) {
            face = a.Str.left(kFaceLimit);
            hasFace = true;
        }
    }
    // Pushed even when no attribute is usable, so that </FONT> takes off its own entry. False then
    // tells the caller that the look is unchanged and no new run is needed.
    if (!PushFont(Top()))
        return false;
    if (!hasSize && !hasColor && !hasFace)
        return false;
    TMyFont &f = m_fonts.back();
    if (hasColor)
        f.Color = colour;
    if (hasSize)
        f.SetNumSize((pre ? kPreSizes : kPropSizes)[size - 1], m_doc->FontSize);
    if (hasFace)
        f.Font.setFamily(face);
    return true;
}

bool THtmlParser::DoBigSmall()
{
    const int num = Top().NumSize;
    // Steps are positions in the table: from 12, at step 2, BIG goes to 14 and SMALL to 10. A size
    // that is not in the table, such as the 15 of an H3, has no step and stays as it is.
    const auto it = std::find(std::begin(kPropSizes), std::end(kPropSizes), num);
    if (it == std::end(kPropSizes))
        return false;
    const int step = int(it - std::begin(kPropSizes)); // 0-based
    // BIG at the largest step changes nothing, as SMALL at the smallest.
    const int target = m_lx.Tag == BigTag ? step + 1 : step - 1;
    if (target < 0 || target > 6)
        return false;
    TMyFont f = Top();
    f.SetNumSize(kPropSizes[target], m_doc->FontSize);
    return PushFont(f);
}

// ---- lists ----

void THtmlParser::DoLists(int depth, HtmlTag kind, bool tableTerms)
{
    int number = 1;
    bool plain = false;
    if (kind == OLTag) {
        // A negative START counts as 1, while 0 is kept. Read before Next(), as the first item's
        // tag may replace the attributes.
        if (const TAttribute *a = m_lx.Attributes.Find(StartSy))
            number = a->Value < 0 ? 1 : a->Value;
    } else if (kind == ULTag) {
        plain = m_lx.Attributes.Find(PlainSy) != nullptr;
    }
    Next();
    // An empty list adds nothing. The end tag stays current for PassListEnd, and the nesting count
    // has not been raised yet, so it stays balanced.
    if (IsListEnd())
        return;
    ++m_nesting;
    int level = depth;
    for (;;) {
        const HtmlSymbol sy = m_lx.Sy;
        const HtmlTag tag = m_lx.Tag;
        if (sy == EofSy || IsListEnd())
            break;
        // TABLE also passes IsCommon, so it must be tested first: an item that is still empty gets
        // EnsureText before DoTable closes its section.
        if (sy == StartTagSy && tag == TableTag) {
            if (m_open && m_open->Buff.isEmpty())
                m_open->EnsureText();
            DoTable();
            continue;
        }
        if (IsCommon()) {
            DoCommon(level);
            continue;
        }
        if (sy == StartTagSy && tag == HRTag) {
            CloseSection();
            m_cell->AddSection(std::make_unique<THorzLine>(m_doc, m_lx.Attributes));
            Next();
            continue;
        }
        if (sy == StartTagSy
            && (tag == OLTag || tag == ULTag || tag == DirTag || tag == MenuTag || tag == DLTag
                || tag == BlockQuoteTag)) {
            if (tag == BlockQuoteTag)
                CloseSection();
            // m_nesting counts lists and tables together and bounds the recursion, whereas depth
            // is just the indentation and starts at 1 again in a table cell. At the limit the
            // start tag is dropped and what follows is read as part of this list.
            if (m_nesting < MaxNesting) {
                DoLists(depth + 1, tag, tableTerms);
                PassListEnd();
            } else {
                Next();
            }
            continue;
        }
        if (sy == StartTagSy && tag == LITag) {
            CloseSection();
            if (kind == OLTag) {
                // The item takes the number before it is raised, so START=5 gives 5, 6, 7.
                m_open = std::make_unique<TOListItem>(m_doc, depth, number, &m_link, Top());
                if (number < std::numeric_limits<int>::max())
                    ++number; // numbering stops at the largest number rather than wrapping round
            } else {
                auto item = std::make_unique<TUListItem>(m_doc, depth, &m_link, Top());
                item->Plain = plain;
                m_open = std::move(item);
            }
            // Blanks after the tag are dropped so that a P directly behind LI is the very next
            // token. Dropping that P as well keeps it from closing the item before its first word
            // and putting a paragraph space there.
            m_lx.SkipBlanks();
            Next();
            if (m_lx.Sy == StartTagSy && m_lx.Tag == PTag)
                Next();
            level = depth;
            continue;
        }
        if (sy == StartTagSy && (tag == DDTag || tag == DTTag)) {
            CloseSection();
            // A term stands one level further out than its description: in an outermost DL, DT
            // gets level 0 and DD level 1. Later text and controls of the entry use the same
            // level.
            level = tag == DDTag ? depth : depth - 1;
            m_open = std::make_unique<TDListItem>(m_doc, level, &m_link, Top());
            Next();
            continue;
        }
        // A list left open in a table cell ends at the cell's boundary, and the tag stays current
        // for DoTable.
        if (IsTerminator(tableTerms))
            break;
        Next();
    }
    --m_nesting;
    CloseSection();
}

void THtmlParser::PassListEnd()
{
    // A list that stopped at a cell boundary leaves that tag for the table to see.
    if (IsListEnd())
        Next();
}

// ---- tables ----

void THtmlParser::DoTable()
{
    // The text so far must be filed before m_cell changes, so that it stands in front of the
    // table.
    CloseSection();
    if (m_nesting >= MaxNesting || !m_cell) {
        Next();
        return;
    }
    ++m_nesting;
    // Cells redirect m_cell and change the alignment and style, so the enclosing values are kept
    // here and finishTable puts them back.
    TCell *const saved = m_cell;
    const int savedJustify = m_justify;
    const TParseStyle savedStyle = m_doc->Style;
    m_cell = nullptr;
    // Made before Next(), while the lexer still holds the TABLE tag's own attributes and m_justify
    // is still that of the surroundings.
    auto table = std::make_unique<ThtmlTable>(m_doc, m_lx.Attributes, m_justify);
    TCellList row;
    std::unique_ptr<TCellObj> cell;
    bool rowBegun = false;
    int rowAlign = 0; // none
    // 0 is top, 1 is middle and 2 is bottom; middle is the start value for each row.
    int rowVAlign = 1;

    // The open section is closed while m_cell still points into the cell, so its last line lands
    // there. Without an open cell this does nothing, which lets it be called freely.
    auto finishCell = [&] {
        if (!cell)
            return;
        CloseSection();
        row.push_back(std::move(cell));
        m_cell = nullptr;
    };
    auto finishTable = [&] {
        finishCell();
        m_open.reset();
        // The last row has no TR after it to store it, so it is stored here. The table itself
        // joins the enclosing cell last, which is why text found between its cells ends up in
        // front of it.
        table->Rows.push_back(std::move(row));
        m_cell = saved;
        saved->AddSection(std::move(table));
        // Restored field by field, not as a whole, so a FORM opened or ended inside the table
        // keeps its effect on CurrentForm afterwards.
        m_doc->Style.Bold = savedStyle.Bold;
        m_doc->Style.Italic = savedStyle.Italic;
        m_doc->Style.Underline = savedStyle.Underline;
        m_justify = savedJustify;
        --m_nesting;
    };

    try {
        Next();
        while (m_lx.Sy != EofSy && !isEnd(m_lx, TableTag)) {
            const HtmlSymbol sy = m_lx.Sy;
            const HtmlTag tag = m_lx.Tag;
            bool flow = sy == TextSy;
            if (flow && m_lx.LCToken.trimmed().isEmpty()) {
                // Blanks between rows and cells (the line ends of a page written a row a line) show
                // nothing, as in browsers: they make no paragraph in front of the table. A tag of the
                // flow after them (a FORM around the rows) is still read into the enclosing flow.
                Next();
                // sy and tag still describe the blank text, so from here either the flow branch
                // reads the new token or the loop starts again with fresh copies.
                flow = (m_lx.Sy == StartTagSy || m_lx.Sy == EndTagSy) && !IsTerminator(true);
                if (!flow)
                    continue;
            }
            if (flow) {
                // Text between cells goes to the enclosing flow, in front of the table.
                m_cell = saved;
                DoBody(true);
                CloseSection();
                m_cell = nullptr;
            } else if (sy == StartTagSy && (tag == TDTag || tag == THTag)) {
                finishCell();
                // The cell's own ALIGN wins, then the row's, then the default: centred for TH,
                // left for TD. AlignOf below applies the first of these.
                m_justify = rowAlign ? rowAlign : tag == THTag ? TSection::Centered : TSection::Left;
                m_doc->Style.Bold = tag == THTag;
                m_justify = AlignOf(m_justify);
                int vAlign = rowVAlign;
                if (const TAttribute *v = m_lx.Attributes.Find(VAlignSy)) {
                    const QString s = v->Str.toLower();
                    // An unknown word falls back to the row's setting, as a missing VALIGN does.
                    vAlign = s == u"top"_s ? 0 : s == u"middle"_s ? 1 : s == u"bottom"_s ? 2 : rowVAlign;
                }
                cell = std::make_unique<TCellObj>(m_doc, m_lx.Attributes, m_justify, vAlign, tag == THTag);
                // DoBody fills the cell through this pointer. The cell is not finished when DoBody
                // returns; the tag that stopped it does that on a later turn, so a missing </TD>
                // is no obstacle.
                m_cell = &cell->Cell;
                Next();
                DoBody(true);
                rowBegun = true;
            } else if (sy == EndTagSy && (tag == TDTag || tag == THTag)) {
                finishCell();
                Next();
            } else if (sy == StartTagSy && tag == TRTag) {
                // The first TR has no row before it to store. In <TABLE><TD>a<TR><TD>b the first
                // cell has already begun a row, so this TR stores the row with "a" and starts the
                // one for "b".
                if (!rowBegun) {
                    rowBegun = true;
                } else {
                    finishCell();
                    table->Rows.push_back(std::move(row));
                    row = TCellList();
                }
                const TAttribute *a = m_lx.Attributes.Find(AlignSy);
                rowAlign = a ? alignValue(a->Str, 0) : 0;
                // Reset for each TR, so the settings of one row do not reach the next.
                rowVAlign = 1;
                if (const TAttribute *v = m_lx.Attributes.Find(VAlignSy)) {
                    const QString s = v->Str.toLower();
                    rowVAlign = s == u"top"_s ? 0 : s == u"bottom"_s ? 2 : 1;
                }
                Next();
            } else if (sy == StartTagSy && tag == CaptionTag) {
                finishCell();
                const TAttribute *a = m_lx.Attributes.Find(AlignSy);
                // ALIGN on a caption chooses its place, not the alignment of its text, which is
                // why the text is centred without asking AlignOf.
                table->CaptionBottom = a && a->Str.toLower() == u"bottom"_s;
                table->Caption = std::make_unique<TCell>(m_doc);
                m_cell = table->Caption.get();
                m_justify = TSection::Centered;
                Next();
                DoBody(true);
                CloseSection();
                m_cell = nullptr;
                // The caption may also have been ended by another table tag, which is left for the
                // loop to handle.
                if (isEnd(m_lx, CaptionTag))
                    Next();
            } else {
                Next();
            }
        }
    } catch (...) {
        // Keep what was built: the table so far goes into the document.
        finishTable();
        // Passed on so that each enclosing table files itself in the same way before RunHtml
        // decides what the caller sees.
        throw;
    }
    finishTable();
    Next();
}

// ---- PRE ----

void THtmlParser::DoPre(int level)
{
    CloseSection();
    TMyFont f = Top();
    f.Font.setFamily(m_doc->PreFontName);
    f.SetNumSize(10, m_doc->FontSize);
    f.Fixed = true;
    // With a full stack the font is used directly from f, and nothing may be popped at the end.
    // When it was pushed, openPre asks Top() instead, so a FONT opened on one line carries over to
    // the next.
    const bool pushed = PushFont(f);
    auto openPre = [&] {
        CloseSection();
        m_open = std::make_unique<TPreFormated>(m_doc, level, TSection::Left, &m_link, pushed ? Top() : f);
    };
    openPre();
    // Characters gather here and reach the section in batches. They must be flushed before a
    // change of style or font and before a control, or they would land behind it.
    QString pending;
    auto flush = [&] {
        if (!pending.isEmpty()) {
            if (!m_open)
                openPre();
            m_open->AppendText(pending);
            pending.clear();
        }
    };
    auto lineEnd = [&] {
        flush();
        openPre();
    };
    TParseStyle &style = m_doc->Style;
    m_lx.Verbatim = true;
    // Remembered in a local because RawPre is cleared below, yet it still decides whether the
    // character loop runs.
    const bool rawDone = m_lx.RawPre;
    if (rawDone) {
        // XMP and PLAINTEXT: the lexer has read the whole content; no markup inside.
        const QString raw = std::move(m_lx.RawText);
        m_lx.RawPre = false;
        // A line end right behind the start tag makes no empty first line. For CR a CR b, "a" is
        // taken and ended at the second CR, then "b" is left in pending for the final flush, as no
        // CR follows it.
        qsizetype from = raw.startsWith(u'\r') ? 1 : 0;
        while (from < raw.size()) {
            qsizetype end = raw.indexOf(u'\r', from);
            if (end < 0)
                end = raw.size();
            pending += QStringView(raw).mid(from, end - from);
            if (end < raw.size())
                lineEnd();
            from = end + 1;
        }
    }
    // Works on characters, not tokens, so that blanks and line ends stay as written. The lexer's
    // tokens are used just for "&" and "<".
    while (!rawDone) {
        const QChar ch = m_lx.Ch;
        if (ch == THtmlLexer::EofChar)
            break;
        if (ch == u'\r') {
            lineEnd();
            m_lx.NextChar();
            continue;
        }
        if (ch == u'&') {
            m_lx.NextToken();
            pending += m_lx.LCToken;
            continue;
        }
        if (ch != u'<') {
            pending += ch;
            if (pending.size() > kPendingLimit)
                flush();
            m_lx.NextChar();
            continue;
        }
        m_lx.NextToken();
        if (m_lx.Sy != StartTagSy && m_lx.Sy != EndTagSy)
            continue;
        const bool start = m_lx.Sy == StartTagSy;
        const HtmlTag tag = m_lx.Tag;
        if (tag == PreTag && !start)
            break;
        if (!m_open)
            openPre();
        switch (tag) {
        case PTag: case BRTag:
            lineEnd();
            // The line end that directly follows the tag is skipped, so a source line finishing in
            // <BR> gives one new line and not two.
            if (m_lx.Ch == u'\r')
                m_lx.NextChar();
            break;
        case BTag: case StrongTag:
            flush();
            style.Bold = start;
            StartRun();
            break;
        case ITag: case EmTag: case CiteTag: case VarTag:
            flush();
            style.Italic = start;
            StartRun();
            break;
        case UTag:
            flush();
            style.Underline = start;
            StartRun();
            break;
        case ATag:
            flush();
            DoAnchor(level);
            if (start && !m_inLink && m_open)
                m_open->StartLinkRun(Top(), m_link.IsLink(), &m_link);
            break;
        case ImgTag: case InputTag: case SelectTag: case FormTag: case TextAreaTag: case MapTag:
            // The control's position is taken from the section's length, so the text before it
            // must be in the section already.
            flush();
            DoControl(level);
            break;
        case FontTag: case BaseFontTag:
            if (start) {
                flush();
                if (DoFont(true))
                    StartRun();
            } else if (tag == FontTag) {
                PopFont();
                flush();
                StartRun();
            }
            break;
        default:
            break; // dropped; the text inside stays
        }
    }
    flush();
    CloseSection();
    // Ordinary reading has to be back on before Next() takes the first token behind the element.
    m_lx.Verbatim = false;
    if (pushed)
        PopFont();
    Next();
}

// ---- form contents and maps ----

void THtmlParser::DoSelect(int level)
{
    // DoPre passes end tags on to DoControl too, so they are turned away here, as in DoTextArea
    // and DoMap.
    if (m_lx.Sy != StartTagSy)
        return;
    EnsureOpen(level);
    TListBoxFormControlObj *control = AddSelectControl(m_doc, m_lx.Attributes, m_open->Len);
    m_open->AppendText(QString(ControlPlaceholder));
    m_open->FormControls.append(control);
    bool optionOpen = false;
    QString text, value;
    bool selected = false;
    // Runs at the next OPTION, at </OPTION> and once after the loop, so options without end tags
    // are kept too. One that holds nothing but blanks is not added.
    auto finishOption = [&] {
        if (!optionOpen)
            return;
        optionOpen = false;
        const QString t = TrimBlanks(text).left(kOptionLimit);
        if (!t.isEmpty())
            control->AddOption(t, value, selected);
    };
    Next();
    while (m_lx.Sy != EofSy && !isEnd(m_lx, SelectTag)) {
        if (m_lx.Sy == TextSy) {
            // Text outside an option is ignored. Inside, just the room that is left is filled:
            // with 75 characters held, 5 of the next 10 are taken.
            if (optionOpen && text.size() < kOptionLimit)
                text += m_lx.LCToken.left(kOptionLimit - text.size());
        } else if (m_lx.Tag == OptionTag && (m_lx.Sy == StartTagSy || m_lx.Sy == EndTagSy)) {
            finishOption();
            if (m_lx.Sy == StartTagSy) {
                optionOpen = true;
                text.clear();
                selected = m_lx.Attributes.Find(SelectedSy) != nullptr;
                const TAttribute *v = m_lx.Attributes.Find(ValueSy);
                value = v ? v->Str.left(kOptionLimit) : QString();
            }
        }
        Next();
    }
    finishOption();
}

void THtmlParser::DoTextArea(int level)
{
    if (m_lx.Sy != StartTagSy)
        return;
    EnsureOpen(level);
    TTextAreaFormControlObj *control = AddTextAreaControl(m_doc, m_lx.Attributes, m_open->Len);
    m_open->AppendText(QString(ControlPlaceholder));
    m_open->FormControls.append(control);
    QString line;
    for (;;) {
        // Its own kind of token, because markup inside a TEXTAREA is content and not tags.
        m_lx.NextTextAreaToken();
        if (m_lx.Sy == EofSy || m_lx.Sy == TextAreaEndSy)
            break;
        if (m_lx.Sy == LineEndSy) {
            control->AddLine(line);
            line.clear();
        } else {
            line += m_lx.LCToken;
        }
    }
    // The end token covers "</textarea" without its ">", so the rest of the tag is skipped by
    // hand. The caller then goes on with the character behind it.
    while (m_lx.Ch != u'>' && m_lx.Ch != THtmlLexer::EofChar)
        m_lx.NextChar();
    if (m_lx.Ch == u'>')
        m_lx.NextChar();
    // A last line without a line end is still added, but content that stops right after a line end
    // gets no extra empty line.
    if (!line.isEmpty())
        control->AddLine(line);
}

void THtmlParser::DoMap()
{
    if (m_lx.Sy != StartTagSy)
        return;
    auto map = std::make_unique<TMapItem>();
    if (const TAttribute *n = m_lx.Attributes.Find(NameSy))
        map->MapName = n->Str.toUpper();
    Next();
    while (m_lx.Sy != EofSy && !isEnd(m_lx, MapTag)) {
        if (isStart(m_lx, AreaTag))
            map->AddArea(m_lx.Attributes);
        Next();
    }
    // A map still open at the end of the input is discarded; it joins the document only when
    // </MAP> was reached.
    if (m_lx.Sy != EofSy)
        m_doc->MapList.push_back(std::move(map));
}

// ---- plain text ----

void THtmlParser::DoPlainText()
{
    // The set-up's empty section is not kept: a text file starts with its first line.
    m_open.reset();
    TMyFont f = m_fonts.front();
    f.Font.setFamily(m_doc->PreFontName);
    f.SetNumSize(10, m_doc->FontSize);
    f.Fixed = true;
    auto openPre = [&] {
        CloseSection();
        m_open = std::make_unique<TPreFormated>(m_doc, 0, TSection::Left, nullptr, f);
    };
    openPre();
    m_lx.Verbatim = true;
    // Each source line becomes a section of its own. A line longer than the limit is flushed in
    // parts, but into the same section, because openPre runs only at a line end.
    QString pending;
    auto flush = [&] {
        m_open->AppendText(pending);
        pending.clear();
    };
    for (;;) {
        m_lx.NextChar();
        const QChar ch = m_lx.Ch;
        if (ch == THtmlLexer::EofChar)
            break;
        if (ch == u'\r') {
            flush();
            openPre();
            continue;
        }
        pending += ch;
        if (pending.size() > kPendingLimit)
            flush();
    }
    flush();
    CloseSection();
    // Asked last, once the final line is filed, so an EParseError raised here loses no text.
    m_lx.CheckEnd();
}

// ---- frame sets ----

bool THtmlParser::IsBodyStart() const
{
    // A tag of ordinary page content in front of a frame set ends the search for one. Plain text
    // is not a tag and does not end it.
    if (m_lx.Sy != StartTagSy)
        return false;
    switch (m_lx.Tag) {
    case BodyTag: case PTag: case HTag: case HRTag: case OLTag: case ULTag: case DirTag: case MenuTag:
    case DLTag: case AddressTag: case BlockQuoteTag: case PreTag: case ImgTag: case TableTag: case FormTag:
        return true;
    default:
        return false;
    }
}

void THtmlParser::SkipNoFrames()
{
    // The content has to be skipped unseen, since a BODY or P inside it would otherwise end the
    // scan in RunFrames. Stops on the end tag, which the caller's NextToken passes.
    while (m_lx.Sy != EofSy && !isEnd(m_lx, NoFramesTag))
        m_lx.NextToken();
}

void THtmlParser::DoFrameSet(TFrameSetBuilder *frameSet, const QString &documentName, int depth)
{
    frameSet->ApplyAttributes(m_lx.Attributes);
    m_lx.NextToken();
    while (m_lx.Sy != EofSy && !isEnd(m_lx, FrameSetTag)) {
        if (isStart(m_lx, FrameSetTag)) {
            if (depth < MaxNesting) {
                // The call returns on the child's own </FRAMESET>. The NextToken at the foot of
                // the loop steps over it, so it is not mistaken for the end of this set.
                DoFrameSet(frameSet->AddChildSet(), documentName, depth + 1);
                if (m_lx.Sy == EofSy)
                    break;
            }
        } else if (isStart(m_lx, FrameTag)) {
            frameSet->AddFrame(m_lx.Attributes, documentName);
        } else if (isStart(m_lx, NoFramesTag)) {
            SkipNoFrames();
            if (m_lx.Sy == EofSy)
                break;
        }
        m_lx.NextToken();
    }
    // Comes after the loop because the frames and child sets are known only then; it is also
    // reached when the input ends early.
    frameSet->FinishSizes();
}

bool THtmlParser::RunFrames(TFrameSetBuilder *frameSet, bool quiet, const std::function<void()> &start,
                            const QString &documentName)
{
    Title.clear();
    Base.clear();
    BaseTarget.clear();
    m_lx.Attributes.clear();
    m_lx.Verbatim = false;
    bool result = false;
    try {
        start();
        m_lx.NextChar();
        // Taken from the lexer directly, not through Next(), since m_done is reset by SetUp, which
        // is not run here; a value left by an earlier page would end the scan at once.
        m_lx.NextToken();
        while (m_lx.Sy != EofSy && !IsBodyStart()) {
            if (isStart(m_lx, TitleTag)) {
                Title += m_lx.RawText.simplified();
                m_lx.NextToken();
                continue;
            }
            if (isStart(m_lx, BaseTag)) {
                if (const TAttribute *a = m_lx.Attributes.Find(HrefSy))
                    Base = a->Str;
                if (const TAttribute *a = m_lx.Attributes.Find(TargetSy))
                    BaseTarget = a->Str;
            } else if (isStart(m_lx, FrameSetTag)) {
                result = true;
                if (!frameSet)
                    break; // the test: a frame set comes first
                DoFrameSet(frameSet, documentName, 0);
                if (m_lx.Sy == EofSy)
                    break;
            } else if (isStart(m_lx, NoFramesTag)) {
                SkipNoFrames();
                if (m_lx.Sy == EofSy)
                    break;
            }
            m_lx.NextToken();
        }
    } catch (const EParseError &) {
        m_lx.Attributes.clear();
        // The test leaves the loop at its first FRAMESET, so an error that arrives here means none
        // had been found. With a builder, what it has received stays and the result tells whether
        // a frame set had begun.
        if (!frameSet)
            return false;
        if (!quiet)
            throw;
    }
    m_lx.Attributes.clear();
    return result;
}
