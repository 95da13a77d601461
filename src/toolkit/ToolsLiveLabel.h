#pragma once
// A label whose text changes every second (the clock, the countdown in a status line),
// drawn at the cost of what changes:
//   - a new text repaints only the glyphs from the first one that can differ; the glyphs
//     before it stay as they are on screen;
//   - what lies behind the label (its parent's fill and frame) is painted once and kept
//     (as one colour where it is one), so the parent is not repainted under every new text;
//   - the text is laid out once per change, not again for each paint.
// Its text is plain text (a status line may carry outside text such as a server name, which
// is shown as it is, never as markup). It is an ordinary QLabel to everyone else: text(),
// screen readers, setText (which repaints the whole label, as QLabel does). What it draws
// is what QLabel draws; where that cannot be matched exactly (rich text, a buddy's mnemonic,
// a frame or indent, a disabled label, a style of its own) it lets QLabel draw.

#include <QColor>
#include <QLabel>
#include <QPixmap>
#include <QTextLayout>
#include <memory>

class QPainter;

class LiveLabel : public QLabel {
public:
    explicit LiveLabel(const QString& text, QWidget* parent);

    // The new text; repaints only the part whose pixels can change.
    void SetLiveText(const QString& text);

    // Off: a plain transparent QLabel (for comparing what both draw).
    void SetLiveForTesting(bool live);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // One text laid out as the style lays out a label's single line.
    struct Laid {
        QString text;
        std::shared_ptr<QTextLayout> layout;
        qreal advance = 0; // the line's advance, trailing blanks included
        qreal width = 0;   // its natural width
        qreal height = 0;
        bool plain = false; // a line of plain text
    };

    bool PlainLine(const QString& text) const;
    bool Drawable() const;
    QRect TextRect() const;
    Laid LayOut(const QString& text) const;
    const Laid* Current();
    QPointF Origin(const Laid& laid) const;
    // The part of the label that can differ between two texts; the whole text when it
    // moves as a whole.
    QRect ChangedRect(const Laid& before, const Laid& after) const;
    void Watch(QWidget* parent);
    void ForgetBackground();
    bool BackgroundKept(qreal ratio) const;
    void KeepBackground(const QPixmap& background, qreal ratio);
    void DrawBackground(QPainter& painter) const;

    bool m_live = true;
    QWidget* m_watched = nullptr;
    QPixmap m_background; // what lies behind the label, unless it is one colour:
    QColor m_fill;         // that colour (valid while kept)
    QSize m_fillSize;
    qreal m_fillRatio = 1;
    bool m_grabbing = false;
    Laid m_laid; // of text() when its layout is known
};
