#pragma once
// Shaped windows. A region component on a form holds a small script of shape commands (rectangles,
// ellipses, rounded rectangles, polygons and named shapes made from pictures, combined by union,
// intersection, difference and exclusive or, grouped with braces); the script is built into a
// region in window coordinates and becomes the window's mask (the X SHAPE extension). The region
// is rebuilt when the form is resized and when a named shape that the script refers to changes.
//
// Script lines (case does not matter; lines end with CR LF):
//   A D O X         combine mode of the current group: intersection, difference, union, xor
//   Rl,t,r,b        rectangle                El,t,r,b      ellipse in that rectangle
//   Ux1,y1,x2,y2,w,h  rounded rectangle      Lx1,y1,...    polygon, alternate filling
//   Wx1,y1,...      polygon, winding filling  { }          open and close a group
//   Thvx,y,name     named shape; h in L R C and v in T B C say which edge of its box goes to x, y
// Numbers are integer expressions (+ - * / parentheses, unary minus) over the letters X C R B
// (client area left, top, right, bottom), W H (window width, height) and Y (top of the caption).

#include "platform/exception.h"

#include <QColor>
#include <QImage>
#include <QPointer>
#include <QRegion>
#include <QWidget>

#include <functional>
#include <optional>

// A component was given an owner that is not a top-level window.
class EOwnerMustBeForm : public Exception {
public:
    using Exception::Exception;
};

// A second component of a kind a form may hold only once.
class EDuplicateComponent : public Exception {
public:
    using Exception::Exception;
};

// A region script that can not be built; the text names the line.
class ECannotTranslate : public Exception {
public:
    using Exception::Exception;
};

class TExternalRegion;

// Where a named shape's box comes from when it is placed: the picture's full size or the shape's
// own bounding box.
enum class TRegionAlignment { raSource, raResult };

// Values of the letters of a script, in window coordinates (origin at the window's top-left corner,
// frame included).
struct TRegionMetrics {
    int X = 0, C = 0, R = 0, B = 0, W = 0, H = 0, Y = 0;
    // The metrics of a top-level widget as it stands.
    static TRegionMetrics ofForm(const QWidget *form);
};

// Looks a named shape up by its name (upper case) and hands out its region, placed by the caller.
using TExternalLookup = std::function<TExternalRegion *(const QString &upperName)>;

// Builds a region from a script. Throws ECannotTranslate with the message followed by " in line n";
// std::nullopt when the script produced no shape. A named shape that is not found is reported
// through `missing` (the name, upper case) and adds nothing.
std::optional<QRegion> BuildScriptRegion(const QString &script, const TRegionMetrics &metrics,
                                         const TExternalLookup &lookup,
                                         const std::function<void(const QString &)> &missing = {});

// Evaluates one parameter text as the script does (a blank appended, the rest after the
// expression ignored). Throws ECannotTranslate without a line number.
int EvaluateRegionExpression(const QString &text, const TRegionMetrics &metrics);

// The region of the pixels of `image` whose red, green and blue equal `transColor` (inverted) or
// differ from it (not inverted), built from the runs of each row.
QRegion RegionFromImage(const QImage &image, QColor transColor, bool inverted = false);

// Base of the region components: keeps the script, watches the form and builds the region.
class TRegionComp : public QObject {
    Q_OBJECT
public:
    // Throws EOwnerMustBeForm when `form` is not a window.
    explicit TRegionComp(QWidget *form, const char *className = "TRegionComp");
    ~TRegionComp() override;

    QWidget *Form() const { return m_form; }
    QString Script() const { return m_script; }
    // The region of the last build that produced one, in window coordinates.
    std::optional<QRegion> BuiltRegion() const { return m_region; }

    // Builds the region from the script; false when the script produced no shape. Throws
    // ECannotTranslate for a script error (the old region is dropped).
    bool BuildRegion();
    virtual void ApplyRegion() = 0;
    // Watches the form again (after SuspendHooks) and applies the script again.
    virtual void Rehook();
    virtual void Unhook();
    bool Hooked() const { return m_hooked; }

    // While loading, writing the script only stores it; Loaded applies it once.
    void BeginLoading() { m_loading = true; }
    void Loaded();

    // A named shape of the form changed, or was renamed from `previousName`.
    void ExternalChanged(TExternalRegion *region);
    void ExternalRenamed(TExternalRegion *region, const QString &previousName);

    // The form's named shapes in the order of their creation.
    QList<TExternalRegion *> ExternalRegions() const;

protected:
    void SetScript(const QString &script);
    void Apply();
    bool eventFilter(QObject *watched, QEvent *event) override;
    virtual bool HookEvent(QEvent *event);

    QWidget *m_form;
    QString m_script;
    std::optional<QRegion> m_region;
    bool m_hooked = false;
    bool m_loading = false;
};

// The form's region component; at most one per form. Its region becomes the window's mask.
class TFormRegion : public TRegionComp {
    Q_OBJECT
public:
    using TSizeChangedEvent = std::function<void(TFormRegion *sender, QString &script)>;

    // Throws EDuplicateComponent when the form has one already, EOwnerMustBeForm for a non-window.
    explicit TFormRegion(QWidget *form);

    QString Region() const { return m_script; }
    void SetRegion(const QString &script) { SetScript(script); }
    bool ClientDrag = false;
    bool DrawOnDesigning = true;
    TSizeChangedEvent OnSizeChanged;

    void ApplyRegion() override;

protected:
    bool HookEvent(QEvent *event) override;
};

// Base of the named shapes that scripts refer to. The name is the object name.
class TExternalRegion : public QObject {
    Q_OBJECT
public:
    explicit TExternalRegion(QWidget *form, const QString &name, const char *className = "TExternalRegion");
    ~TExternalRegion() override;

    QWidget *Form() const { return m_form; }
    QString Name() const { return objectName(); }
    // Renames the shape; the form's scripts follow the new name.
    void SetName(const QString &name);

    // true: the shape is made once and kept; false: made anew on every request.
    bool OwnRegion = true;

    // The shape, which the caller may keep: the kept one, or a new one. nullopt for none.
    std::optional<QRegion> RegionCopy();
    // Drops the kept shape and tells the form's region components.
    void Changed();

    virtual std::optional<QRegion> CreateRegion() = 0;
    // The size that placement uses instead of the shape's box: -1 for none.
    virtual QSize GetAlignSize() const { return {-1, -1}; }

private:
    QWidget *m_form;
    std::optional<QRegion> m_held;
};

// A named shape made from a picture: every pixel that is not of the transparent colour.
class TPictExtRgn : public TExternalRegion {
    Q_OBJECT
public:
    explicit TPictExtRgn(QWidget *form, const QString &name);

    QImage Glyph() const { return m_glyph; }
    void SetGlyph(const QImage &glyph);
    QColor TransColor() const { return m_transColor; }
    void SetTransColor(QColor colour);
    bool Inverted() const { return m_inverted; }
    void SetInverted(bool inverted);
    TRegionAlignment HorAlign() const { return m_horAlign; }
    void SetHorAlign(TRegionAlignment align);
    TRegionAlignment VertAlign() const { return m_vertAlign; }
    void SetVertAlign(TRegionAlignment align);

    std::optional<QRegion> CreateRegion() override;
    QSize GetAlignSize() const override;

private:
    QImage m_glyph;
    QColor m_transColor = QColor(128, 128, 0);
    bool m_inverted = false;
    TRegionAlignment m_horAlign = TRegionAlignment::raResult;
    TRegionAlignment m_vertAlign = TRegionAlignment::raResult;
};

// A control that watches its form's events; the base of controls that react to the form's state.
class THandlingControl : public QWidget {
    Q_OBJECT
public:
    explicit THandlingControl(QWidget *form, const char *className = "THandlingControl");
    ~THandlingControl() override;
    virtual void Rehook();
    virtual void Unhook();
    bool Hooked() const { return m_hooked; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    // Called for every event of the form; the event goes on to the form afterwards.
    virtual void HookEvent(QEvent *event) {}
    QPointer<QWidget> m_form;
    bool m_hooked = false;
};

// Caption text drawn at an angle, in the active colour while the form is active and the inactive
// colour otherwise.
class TCaptionText : public THandlingControl {
    Q_OBJECT
public:
    explicit TCaptionText(QWidget *form);

    QColor ActiveColor() const { return m_activeColor; }
    void SetActiveColor(QColor colour);
    QColor InactiveColor() const { return m_inactiveColor; }
    void SetInactiveColor(QColor colour);
    // Tenths of a degree, kept in 0 to 3599.
    int Angle() const { return m_angle; }
    void SetAngle(int angle);
    bool AutoSize() const { return m_autoSize; }
    void SetAutoSize(bool autoSize);
    QString Caption() const { return m_caption; }
    void SetCaption(const QString &caption);
    void SetCaptionFont(const QFont &font);

    // The size the text needs at the angle, and where its unrotated top-left corner goes.
    QSize TextSize() const;
    QPoint TextOrigin() const;

protected:
    void HookEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void AdjustSize();
    QColor m_activeColor;
    QColor m_inactiveColor;
    int m_angle = 0;
    bool m_autoSize = true;
    QString m_caption;
};

// Suspends and resumes the watching of all region components and handling controls of its form,
// around work that recreates the form's window. At most one per form.
class TFRManager : public QObject {
    Q_OBJECT
public:
    explicit TFRManager(QWidget *form);
    void SuspendHooks();
    void ResumeHooks();
    int SuspendCount() const { return m_count; }

private:
    QWidget *m_form;
    int m_count = 0;
};
