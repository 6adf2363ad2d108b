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
    int ImageBottom() const;
    // The first row below the floats of one side (0 when none).
    int LeftFloatsBottom() const;
    int RightFloatsBottom() const;
    void SetLevel(int y, int level);
    int ListBottom() const;

    int Width = 0;
    int LfEdge = 0;
    int RtEdge = 0;
    int CurrentLevel = 0;
    std::vector<IndentRec> L;
    std::vector<IndentRec> R;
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
