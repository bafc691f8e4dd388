// The monitor's editing: keys, mouse selection, the input method, the clipboard and the context
// menu.

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTextLayout>

#include <algorithm>
#include <string>
#include <vector>

#include "ui/monitor.h"

namespace {

// Characters of one kind form a word for a double click: letters and digits, blanks, or one of
// anything else.
int WordKind(QChar c) {
    if (c.isLetterOrNumber() || c == '_') return 0;
    if (c.isSpace()) return 1;
    // Every other character gets its own kind of 2 or more, so a double click selects just that
    // character.
    return 2 + c.unicode();
}

}  // namespace

TMemo::Pos TMemo::End() const {
    if (LineCount() == 0) return {};
    return {LineCount() - 1, LineLength(LineCount() - 1)};
}

TMemo::Pos TMemo::Clamp(Pos p) const {
    if (LineCount() == 0) return {};
    p.line = std::clamp<qint64>(p.line, 0, LineCount() - 1);
    p.column = std::clamp(p.column, 0, LineLength(p.line));
    return p;
}

void TMemo::SelectAll() {
    // The selection runs from the start of the text to its end, without scrolling.
    anchor_ = {};
    caret_ = End();
    viewport()->update();
}

void TMemo::Copy() const {
    const QString text = SelectedText();
    // An empty selection leaves the clipboard as it was.
    if (!text.isEmpty()) QGuiApplication::clipboard()->setText(text);
}

void TMemo::MoveTo(Pos p, bool extend) {
    caret_ = Clamp(p);
    // Without extend the selection collapses to the caret; with it the anchor stays, as for Shift.
    if (!extend) anchor_ = caret_;
    EnsureCaretVisible();
    // Restarting the blink keeps the caret visible right after each move.
    if (hasFocus()) StartBlink();
    viewport()->update();
}

void TMemo::ReplaceSelection(const QString& text) {
    // After ClearLines there are no lines, so an empty one is made to type into.
    if (LineCount() == 0) store_.Append({});
    const Pos from = Clamp(std::min(anchor_, caret_)), to = Clamp(std::max(anchor_, caret_));
    // Line "abcdef", selection from column 2 to 4, text "X\nY": the parts become "abX" and "Yef",
    // and the caret goes to column 1 of the next line.
    QStringList parts = text.split('\n');
    parts.first().prepend(Line(from.line).left(from.column));
    const int column = static_cast<int>(parts.last().size());
    parts.last().append(Line(to.line).mid(to.column));
    std::vector<std::string> bytes;
    for (const QString& part : parts) bytes.push_back(part.toStdString());
    const auto line = static_cast<std::size_t>(from.line);
    store_.Replace(line, bytes[0]);
    // Lines are erased before the new ones are inserted, so line + 1 still points just after the
    // replaced first line.
    if (to.line > from.line) store_.Erase(line + 1, static_cast<std::size_t>(to.line - from.line));
    if (bytes.size() > 1) store_.Insert(line + 1, {bytes.begin() + 1, bytes.end()});
    caret_ = anchor_ = {from.line + static_cast<qint64>(parts.size()) - 1, column};
    // The whole cache is dropped because line numbers after the edit may have shifted.
    rows_.clear();
    UpdateRange();
    EnsureCaretVisible();
    viewport()->update();
}

TMemo::Pos TMemo::Moved(int key, Qt::KeyboardModifiers mods) const {
    if (LineCount() == 0) return {};
    const Pos at = caret_;
    const int length = LineLength(at.line);
    const bool ctrl = mods & Qt::ControlModifier;
    switch (key) {
        case Qt::Key_Left:
            // Left and right move by one UTF-16 unit and cross line ends.
            if (at.column > 0) return {at.line, at.column - 1};
            return at.line > 0 ? Pos{at.line - 1, LineLength(at.line - 1)} : at;
        case Qt::Key_Right:
            if (at.column < length) return {at.line, at.column + 1};
            return at.line + 1 < LineCount() ? Pos{at.line + 1, 0} : at;
        case Qt::Key_PageUp:
            // The caret keeps its column and moves by a page of lines; Clamp holds it inside the
            // text.
            return Clamp({at.line - PageLines(), at.column});
        case Qt::Key_PageDown:
            return Clamp({at.line + PageLines(), at.column});
        default:
            break;
    }
    if (ctrl && key == Qt::Key_Home) return {};
    if (ctrl && key == Qt::Key_End) return End();
    // Home, End, Up and Down go by the wrapped rows on the screen.
    QTextLayout layout;
    Layout(at.line, layout);
    const QTextLine row = layout.lineForTextPosition(at.column);
    if (!row.isValid()) return at;
    // The caret's x in its row is the target that Up and Down keep.
    const int x = static_cast<int>(row.cursorToX(at.column));
    switch (key) {
        case Qt::Key_Home:
            // Home goes to the start of the wrapped row, not of the line.
            return {at.line, row.textStart()};
        case Qt::Key_End: {
            const int end = row.textStart() + row.textLength();
            // A wrapped row ends before the blank it broke at.
            const bool last = row.lineNumber() == layout.lineCount() - 1;
            // For "hello world" wrapped after "hello ", End on the first row gives column 5, not
            // 6.
            return {at.line, !last && end > 0 && Line(at.line)[end - 1].isSpace() ? end - 1 : end};
        }
        case Qt::Key_Up:
            if (row.lineNumber() > 0)
                return {at.line, layout.lineAt(row.lineNumber() - 1).xToCursor(x)};
            // Up on the first row of the first line goes to the very start.
            if (at.line == 0) return {0, 0};
            {
                QTextLayout above;
                Layout(at.line - 1, above);
                // From a line's first row, Up goes to the previous line's last row.
                return {at.line - 1, above.lineAt(above.lineCount() - 1).xToCursor(x)};
            }
        case Qt::Key_Down:
            if (row.lineNumber() + 1 < layout.lineCount())
                return {at.line, layout.lineAt(row.lineNumber() + 1).xToCursor(x)};
            // Down on the last row of the last line goes to that line's end.
            if (at.line + 1 >= LineCount()) return {at.line, length};
            {
                QTextLayout below;
                Layout(at.line + 1, below);
                return {at.line + 1, below.lineAt(0).xToCursor(x)};
            }
        default:
            return at;
    }
}

void TMemo::Cut() {
    Copy();
    ReplaceSelection({});
}

// The clipboard's text, its line ends made the monitor's own.
void TMemo::Paste() {
    QString text = QGuiApplication::clipboard()->text();
    // "\r\n" is replaced first, so it becomes one line feed instead of two.
    ReplaceSelection(text.replace("\r\n", "\n").replace('\r', '\n'));
}

void TMemo::keyPressEvent(QKeyEvent* e) {
    // Standard shortcuts are checked first, so the platform's bindings apply before single keys.
    if (e == QKeySequence::SelectAll) return SelectAll();
    if (e == QKeySequence::Copy) return Copy();
    if (e == QKeySequence::Cut) return Cut();
    if (e == QKeySequence::Paste) return Paste();
    const bool shift = e->modifiers() & Qt::ShiftModifier;
    switch (e->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return ReplaceSelection("\n");
        case Qt::Key_Backspace:
        case Qt::Key_Delete:
            if (anchor_ == caret_)
                anchor_ = Moved(e->key() == Qt::Key_Backspace ? Qt::Key_Left : Qt::Key_Right, {});
            return ReplaceSelection({});
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
            // The view scrolls by a page, then the case falls through to move the caret by the
            // same number of lines.
            verticalScrollBar()->triggerAction(e->key() == Qt::Key_PageUp
                                                   ? QAbstractSlider::SliderPageStepSub
                                                   : QAbstractSlider::SliderPageStepAdd);
            [[fallthrough]];
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Home:
        case Qt::Key_End:
            return MoveTo(Moved(e->key(), e->modifiers()), shift);
        default:
            break;
    }
    const QString text = e->text();
    // Surrogates are accepted, so characters outside the Basic Multilingual Plane arrive as their
    // two halves.
    const bool printable = !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) {
        return c.isPrint() || c.isSurrogate();
    });
    if (printable && !(e->modifiers() & Qt::ControlModifier)) return ReplaceSelection(text);
    // Ignored keys pass on to the parent widget.
    e->ignore();
}

void TMemo::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    MoveTo(PosAt(e->position().toPoint()), e->modifiers() & Qt::ShiftModifier);
}

void TMemo::mouseMoveEvent(QMouseEvent* e) {
    if (!(e->buttons() & Qt::LeftButton)) return;
    // Dragging past the top or the bottom scrolls a line at a time.
    const QPoint p = e->position().toPoint();
    // The view scrolls before PosAt, so the point maps against the new top line.
    if (p.y() < 0) verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    if (p.y() >= viewport()->height())
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    MoveTo(PosAt(p), true);
}

void TMemo::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || LineCount() == 0) return;
    const Pos at = PosAt(e->position().toPoint());
    const QString text = Line(at.line);
    if (text.isEmpty()) return MoveTo(at, false);
    // The word under the pointer: the character after the place, or before it at the line's end.
    const int hit = std::min(at.column, static_cast<int>(text.size()) - 1);
    const int kind = WordKind(text[hit]);
    int start = hit, end = hit + 1;
    // Runs of kinds 0 and 1 grow both ways; other characters stay single.
    if (kind < 2) {
        while (start > 0 && WordKind(text[start - 1]) == kind) --start;
        while (end < text.size() && WordKind(text[end]) == kind) ++end;
    }
    // The anchor is at the word's start and the caret at its end, so Shift moves extend from the
    // word.
    anchor_ = {at.line, start};
    MoveTo({at.line, end}, true);
}

QMenu* TMemo::ContextMenu() {
    auto* menu = new QMenu(this);
    // A menu is built on each request, so its enabled states match the selection and clipboard at
    // that moment; it deletes itself when closed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const bool selected = anchor_ != caret_;
    auto add = [menu](const QString& text, const char* name, const QKeySequence& keys, bool enabled,
                      auto slot) {
        QAction* action = menu->addAction(text, keys, slot);
        action->setObjectName(name);
        action->setEnabled(enabled);
    };
    add(tr("Cu&t"), "edit-cut", QKeySequence::Cut, selected, [this] { Cut(); });
    add(tr("&Copy"), "edit-copy", QKeySequence::Copy, selected, [this] { Copy(); });
    add(tr("&Paste"), "edit-paste", QKeySequence::Paste,
        !QGuiApplication::clipboard()->text().isEmpty(), [this] { Paste(); });
    add(tr("Delete"), "edit-delete", QKeySequence(), selected, [this] { ReplaceSelection({}); });
    menu->addSeparator();
    add(tr("Select All"), "select-all", QKeySequence::SelectAll, LineCount() > 0,
        [this] { SelectAll(); });
    return menu;
}

void TMemo::contextMenuEvent(QContextMenuEvent* e) {
    ContextMenu()->popup(e->globalPos());
}

void TMemo::inputMethodEvent(QInputMethodEvent* e) {
    if (!e->commitString().isEmpty() || e->replacementLength() > 0) {
        if (e->replacementLength() > 0 && anchor_ == caret_) {
            // The replacement range is relative to the caret. With the caret at column 5, start −2
            // and length 2, columns 3 to 5 are selected and replaced.
            anchor_ = Clamp({caret_.line, caret_.column + e->replacementStart()});
            caret_ = Clamp({caret_.line, anchor_.column + e->replacementLength()});
        }
        // The preedit is cleared before ReplaceSelection, so the layouts it triggers show no stale
        // composition.
        preedit_.clear();
        ReplaceSelection(e->commitString());
    }
    preedit_ = e->preeditString();
    // The new preedit changes how the caret line wraps.
    rows_.remove(caret_.line);
    UpdateRange();
    EnsureCaretVisible();
    viewport()->update();
    e->accept();
}

QVariant TMemo::inputMethodQuery(Qt::InputMethodQuery query) const {
    switch (query) {
        case Qt::ImEnabled:
            return true;
        case Qt::ImCursorRectangle:
            // The caret rectangle is in viewport coordinates; the input method expects widget
            // coordinates.
            return CaretRect().translated(viewport()->pos());
        case Qt::ImFont:
            return font();
        case Qt::ImCursorPosition:
            return caret_.column;
        case Qt::ImAnchorPosition:
            // The input method sees only the caret's line, so a selection spanning lines is
            // reported as none.
            return anchor_.line == caret_.line ? anchor_.column : caret_.column;
        case Qt::ImSurroundingText:
            return LineCount() == 0 ? QString() : Line(caret_.line);
        case Qt::ImCurrentSelection:
            return anchor_.line == caret_.line ? SelectedText() : QString();
        case Qt::ImHints:
            return static_cast<int>(Qt::ImhMultiLine);
        default:
            return QAbstractScrollArea::inputMethodQuery(query);
    }
}
