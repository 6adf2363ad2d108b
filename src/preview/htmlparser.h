#pragma once
// The HTML parser: reads pages (files, buffers, line lists) and plain text into a section list, and
// frame-set documents into a frame-set tree. It is forgiving: unlisted tags are skipped, end tags that
// close nothing are ignored, and a new paragraph, heading, list item or cell closes the open one.

#include "preview/htmldocument.h"
#include "preview/htmllexer.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

class TCellObj;
class ThtmlTable;

// The named anchors of a document: upper-cased NAME with the section that holds it.
using TAnchorNameList = QList<std::pair<QString, TSectionBase *>>;

// What the frame viewer does with the FRAMESET structure the parser reads.
class TFrameSetBuilder {
public:
    virtual ~TFrameSetBuilder() = default;
    virtual void ApplyAttributes(const TAttributeList &attributes) = 0;
    // A child frame set of this one (same master set), added to its children; owned by this set.
    virtual TFrameSetBuilder *AddChildSet() = 0;
    virtual void AddFrame(const TAttributeList &attributes, const QString &documentName) = 0;
    // The end tag or the end of input has been reached.
    virtual void FinishSizes() = 0;
};

class THtmlParser {
public:
    // Nesting deeper than this (lists, tables, frame sets) is read as flat content, so that hostile
    // pages can not exhaust the stack.
    static constexpr int MaxNesting = 64;
    static constexpr int MaxFonts = 25;

    // An EParseError (a comment open at the end) ends the parse quietly; a file that can not be
    // opened raises EFileError.
    void ReadHTMLFile(TSectionList &list, TAnchorNameList &anchors, const QString &fileName);
    // These pass an EParseError on after clean-up.
    void ReadHTMLBuffer(TSectionList &list, TAnchorNameList &anchors, const QByteArray &bytes);
    void ReadHTMLLines(TSectionList &list, TAnchorNameList &anchors, const QStringList &lines);
    // Plain text: every line one TPreFormated section; tags and references are kept as written.
    void ReadTextFile(TSectionList &list, TAnchorNameList &anchors, const QString &fileName);
    void ReadTextLines(TSectionList &list, TAnchorNameList &anchors, const QStringList &lines);

    // True when a FRAMESET was read into the frame set.
    bool ReadFrameSetFile(TFrameSetBuilder &frameSet, const QString &fileName);
    bool ReadFrameSetBuffer(TFrameSetBuilder &frameSet, const QByteArray &bytes, const QString &documentName);
    // True when a FRAMESET start tag comes before any body content.
    bool TestFrameSetFile(const QString &fileName);
    bool TestFrameSetBuffer(const QByteArray &bytes);

    // Outputs, cleared at the start of every parse.
    QString Title;
    QString Base;
    QString BaseTarget;

private:
    void RunHtml(TSectionList &list, TAnchorNameList &anchors, bool quiet, const std::function<void()> &start);
    void RunText(TSectionList &list, TAnchorNameList &anchors, bool quiet, const std::function<void()> &start);
    bool RunFrames(TFrameSetBuilder *frameSet, bool quiet, const std::function<void()> &start,
                   const QString &documentName);
    void SetUp(TSectionList &list, TAnchorNameList &anchors);
    void CleanUp();

    void Next();
    const TMyFont &Top() const { return m_fonts.back(); }
    bool PushFont(const TMyFont &font);
    void PopFont();
    void CloseSection();
    void OpenSection(int level, int justify);
    void EnsureOpen(int level);
    void StartRun();
    int AlignOf(int otherwise) const;
    void ReadTitle();

    bool IsTerminator(bool tableTerms) const;
    bool IsCommon() const;
    bool IsListEnd() const;
    void DoBody(bool tableTerms);
    void DoCommon(int level);
    // The actions of the block and inline tags that PRE shares; they take no token after themselves.
    void DoControl(int level);
    void DoAnchor(int level);
    bool DoFont(bool pre);
    bool DoBigSmall();
    void DoLists(int depth, HtmlTag kind, bool tableTerms);
    void PassListEnd();
    void DoTable();
    void DoPre(int level);
    void DoSelect(int level);
    void DoTextArea(int level);
    void DoMap();
    void DoPlainText();
    bool IsBodyStart() const;
    void SkipNoFrames();
    void DoFrameSet(TFrameSetBuilder *frameSet, const QString &documentName, int depth);

    THtmlLexer m_lx;
    TSectionList *m_doc = nullptr;
    TAnchorNameList *m_anchors = nullptr;
    TCell *m_cell = nullptr;
    std::unique_ptr<TSection> m_open;
    std::vector<TMyFont> m_fonts;
    TUrlTarget m_link;
    bool m_inLink = false;
    int m_justify = TSection::Left;
    std::vector<int> m_divJustify; // the justification in force at each open DIV's start
    int m_baseFontSize = 3;
    bool m_done = false; // the BODY end tag was passed: nothing more is read
    int m_nesting = 0;
};
