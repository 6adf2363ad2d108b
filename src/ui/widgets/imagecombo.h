#pragma once
// TPTCombobox: a combo box that reports the closing of its list and the end of a selection (accepted
// or cancelled), and calls a hook for the data attached to each item as the item goes.
// TPTImageCombo: an owner-drawn combo whose items carry a caption, an image of an image list, an
// overlay image and an indent level, drawn indented by IndentPixels per level in the list (the
// closed box's field draws them without indent).

#include <QComboBox>
#include <QList>
#include <QPixmap>
#include <QPointer>

#include <functional>

enum TComboBoxStyle { csDropDown, csSimple, csDropDownList, csOwnerDrawFixed, csOwnerDrawVariable };

// A list of images of one size.
class TImageList : public QObject {
    Q_OBJECT
public:
    TImageList(int width, int height, QObject *parent = nullptr) : QObject(parent), m_width(width), m_height(height) {}
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    int Count() const { return int(m_images.size()); }
    int Add(const QPixmap &image);
    QPixmap Image(int index) const { return m_images.value(index); }

private:
    int m_width, m_height;
    QList<QPixmap> m_images;
};

class TPTCustomCombobox : public QComboBox {
    Q_OBJECT
public:
    using TNotifyEvent = std::function<void(TPTCustomCombobox *sender)>;
    using TPTDeleteComboItemEvent = std::function<void(TPTCustomCombobox *sender, void *item)>;

    explicit TPTCustomCombobox(QWidget *parent = nullptr);
    ~TPTCustomCombobox() override;

    TComboBoxStyle Style() const { return m_style; }
    void SetStyle(TComboBoxStyle style);
    int ItemHeight() const { return m_itemHeight; }
    // Takes effect only for the owner-drawn styles.
    void SetItemHeight(int height);
    // The data pointer attached to an item (the deletion hook receives it).
    void *ItemObject(int index) const;
    void SetItemObject(int index, void *data);

    TPTDeleteComboItemEvent OnDeleteItem;
    TNotifyEvent OnCloseUp, OnSelEndCancel, OnSelEndOk;

    void showPopup() override;
    void hidePopup() override;

protected:
    virtual void DeleteItem(void *data);
    virtual void DoCloseUp();
    virtual void DoSelEndCancel();
    virtual void DoSelEndOk();
    void ApplyItemHeight();

    TComboBoxStyle m_style = csDropDown;
    int m_itemHeight = 16;

private:
    bool m_chosen = false;
};

class TPTCombobox : public TPTCustomCombobox {
    Q_OBJECT
public:
    using TPTCustomCombobox::TPTCustomCombobox;
};

class TPTCustomImageCombo;

class TPTImageComboItem {
public:
    explicit TPTImageComboItem(TPTCustomImageCombo *owner) : m_owner(owner) {}
    TPTCustomImageCombo *Owner() const { return m_owner; }
    int Index = 0;
    int Indent = 0;
    int ImageIndex = -1;
    int OverlayIndex() const { return m_overlayIndex; }
    void SetOverlayIndex(int index);
    QString Caption;
    QObject *Data = nullptr; // the owner's, not freed here

private:
    TPTCustomImageCombo *m_owner;
    int m_overlayIndex = -1;
};

class TPTCustomImageCombo : public TPTCustomCombobox {
    Q_OBJECT
public:
    using TPTDeleteImageComboItemEvent = std::function<void(TPTCustomImageCombo *sender, TPTImageComboItem *item)>;
    using TDrawItemEvent = std::function<void(TPTCustomImageCombo *sender, QPainter &p, int index, const QRect &rect,
                                              bool selected)>;

    explicit TPTCustomImageCombo(QWidget *parent = nullptr);
    ~TPTCustomImageCombo() override;

    bool AutoSizeHeight() const { return m_autoSizeHeight; }
    void SetAutoSizeHeight(bool on);
    TImageList *ImageList() const { return m_imageList; }
    void SetImageList(TImageList *list);
    int IndentPixels() const { return m_indentPixels; }
    void SetIndentPixels(int n);

    virtual TPTImageComboItem *AddItem(const QString &caption, int imageIndex, int indent);
    virtual TPTImageComboItem *InsertItem(int position, const QString &caption, int imageIndex, int indent);
    TPTImageComboItem *GetImageItem(int n) const;
    // Draws an item; inList: the drop-down list (indented) rather than the closed box's field.
    void DrawItem(QPainter &p, int index, const QRect &rect, bool selected, bool inList);
    // The left edge of the caption's box, for an item drawn at rect.left() with that level.
    int CaptionLeft(int level, const QRect &rect) const;
    // The item height the font and the image list ask for.
    int AutoItemHeight() const;

    TPTDeleteImageComboItemEvent OnDeleteImageItem;
    TDrawItemEvent OnDrawItem;

protected:
    void DeleteItem(void *data) override;
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void UpdateItemHeight();

    bool m_autoSizeHeight = true;
    QPointer<TImageList> m_imageList;
    int m_indentPixels = 12;
    bool m_inFontChange = false;
};

class TPTImageCombo : public TPTCustomImageCombo {
    Q_OBJECT
public:
    using TPTCustomImageCombo::TPTCustomImageCombo;
};
