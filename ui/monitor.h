#pragma once

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QHash>
#include <QString>

#include <array>
#include <compare>

#include "monitor/line_store.h"

class QMenu;
class QTextLayout;

// The monitor: a list of lines, kept as UTF-8 in a LineStore so that millions of them stay small.
// It starts with one empty line; after ClearLines it holds none, so the next added line becomes
// the first. While the view stands at the end it follows new lines; scrolled up, it stays where it
// is.
//
// Only the visible lines are laid out and painted. Long lines wrap at the width; the scroll bar
// counts lines (its value is the top line), so a line's wrapped rows scroll as one. The user can
// select, copy and type (keys and input methods) as in a plain text field; Tab moves the focus.
class TMemo : public QAbstractScrollArea {
    Q_OBJECT
  public:
    explicit TMemo(QWidget* parent);

    void AddLine(const QString& line);
    void ClearLines();

    qint64 LineCount() const { return static_cast<qint64>(store_.Count()); }
    QString Line(qint64 n) const;
    // Every line, joined with line feeds.
    QString Text() const;
    QString SelectedText() const;
    // Where line n lies in the viewport; empty when it is outside the rows shown.
    QRect LineRect(qint64 n) const;

    void SelectAll();
    void Copy() const;

    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

  protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;
    void timerEvent(QTimerEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void inputMethodEvent(QInputMethodEvent* e) override;

  private:
    // A place in the text: a line and a UTF-16 column in it.
    struct Pos {
        qint64 line = 0;
        int column = 0;
        auto operator<=>(const Pos&) const = default;
    };

    // --- layout (monitor.cpp) ---
    // Lays out line n at the wrap width, rows from y = 0; with the preedit text on the caret line.
    void Layout(qint64 n, QTextLayout& layout) const;
    int RowHeight() const;
    int WrapWidth() const;
    int Rows(qint64 n) const;  // wrapped rows, cached
    // The top line that shows line n's last row at the bottom of the viewport.
    qint64 TopShowingEnd(qint64 n) const;
    void UpdateRange();
    void EnsureCaretVisible();
    Pos PosAt(QPoint p) const;  // the place under a viewport point
    QRect CaretRect() const;
    int PageLines() const;

    // --- editing and moving (monitor_input.cpp) ---
    void ReplaceSelection(const QString& text);
    void Cut();
    void Paste();
    void MoveTo(Pos p, bool extend);
    Pos Moved(int key, Qt::KeyboardModifiers mods) const;
    Pos Clamp(Pos p) const;
    int LineLength(qint64 n) const { return Line(n).size(); }
    Pos End() const;
    QMenu* ContextMenu();
    void StartBlink();

    LineStore store_;
    Pos caret_, anchor_;               // the selection runs between them
    QString preedit_;                  // the input method's text being composed, shown at the caret
    mutable QHash<qint64, int> rows_;  // wrapped rows of lines measured lately
    mutable std::array<int, 256> advances_{};  // Latin-1 advances in the font, when known
    mutable bool advancesKnown_ = false;
    bool caretShown_ = false;
    QBasicTimer blink_;
};
