#pragma once
// The margins of a cell at each height and the laid-out lines of a text section.

#include <vector>

class TImageObj;

// A margin change over a vertical band (top and bottom inclusive). A left record moves the left margin
// right of the left base by Indent; a right record moves the right margin by Indent (negative) from
// the right base. Lev is 0 for a floating image and n for the indent of list level n.
struct IndentRec {
    int Indent = 0;
    int YT = 0;
    int YB = 0;
    int Lev = 0;
};

class IndentManager {
public:
    static constexpr int ListIndent = 35;
    static constexpr int Endless = 9999999;

    void Reset(int width);
    // Painting reuses the records found at layout, shifted to the painted x.
    void SetBases(int left, int width);
    int LeftIndent(int y) const;
    int RightSide(int y) const;
    // Adds a floating image at y to the margins and sets its x offset.
    void AddImage(int y, TImageObj &image);
    // The largest bottom of the floats on both sides (0 when none).
    int ImageBottom() const { return m_imageBottom; }
    // The first row below the floats of one side (0 when none).
    int LeftFloatsBottom() const { return m_leftBottom; }
    int RightFloatsBottom() const { return m_rightBottom; }
    // Opens or closes list levels at y. Layout calls it at the top of each section, in order down the
    // cell: records that end above that y are then left out of later look-ups at or below it.
    void SetLevel(int y, int level);
    // The first row below the records indented further than the current list level. Exact when that
    // row is below top (the top of the section asking); otherwise some row at or above top.
    int ListBottom(int top) const;

    int Width = 0;
    int LfEdge = 0;
    int RtEdge = 0;
    int CurrentLevel = 0;
    // Every record, for painting and queries above the layout's current section.
    std::vector<IndentRec> L;
    std::vector<IndentRec> R;

private:
    void Closed(const IndentRec &r);
    void Rebuild();
    static int Scan(const std::vector<IndentRec> &records, const std::vector<int> &live, bool useLive, int y,
                    bool left);

    // The records that may still reach down to m_floor or below, as indexes into L and R.
    std::vector<int> m_liveL;
    std::vector<int> m_liveR;
    // The list levels still open, as indexes into L, in the order they were opened.
    std::vector<int> m_open;
    int m_floor = 0;
    int m_imageBottom = 0;
    int m_leftBottom = 0;
    int m_rightBottom = 0;
};

// One laid-out line of a text section.
struct LineRec {
    int Start = 0;       // index of its first character in the section's text
    int Ln = 0;          // character count
    int SpaceBefore = 0; // room above the text (tall images, the first line's BR clear distance)
    int SpaceAfter = 0;  // room below the text (images aligned to the top)
    int LineHt = 0;      // text height; 0 for a line of placeholders only
    int DrawHeight = 0;  // the line's height, or more when floats starting on it reach further down
    int Descent = 0;
    int LineIndent = 0;  // x where the line starts at layout, relative to the cell
    int DrawX = 0;       // painted x, for hit tests
    int DrawY = 0;       // painted y of the text top, for hit tests
};
