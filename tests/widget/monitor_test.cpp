// The monitor Memo1 on the real window: its lines, wrapping, painting, editing, selection, copy
// and scrolling.

#include <QClipboard>
#include <QContextMenuEvent>
#include <QImage>
#include <QInputMethodEvent>
#include <QMenu>
#include <QRadioButton>
#include <QScrollBar>
#include <QTimer>

#include <functional>

#include "tests/widget/form_fixture.h"
#include "ui/form_style.h"

namespace {

// SetUp stops Timer1, so its ticks do not change the window during these tests. It also waits
// until the window is exposed, because the painting checks grab the viewport as drawn.
class MonitorTest : public FormTest {
  public:
    void SetUp() override {
        MakeForm();
        F().Timer1->stop();
        F().show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&F()));
        memo = F().Memo1;
    }

    // A point in the middle of the row of `line` that holds `column`, just before that column.
    QPoint At(qint64 line, int column) const {
        // The x position is the advance of the line's first `column` characters, which is the
        // caret boundary before that column. The y position is half a font height below the line's
        // top.
        const QRect r = memo->LineRect(line);
        const int x = memo->fontMetrics().horizontalAdvance(memo->Line(line).left(column));
        return {r.left() + x, r.top() + memo->fontMetrics().height() / 2};
    }
    void Press(QPoint p, Qt::KeyboardModifiers mods = {}) {
        QTest::mousePress(memo->viewport(), Qt::LeftButton, mods, p);
    }
    void DragTo(QPoint p) {
        // The move carries LeftButton among its pressed buttons, so the viewport treats it as a
        // drag from the earlier press. The release then ends the selection there.
        QMouseEvent move(QEvent::MouseMove, p, memo->viewport()->mapToGlobal(p), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(memo->viewport(), &move);
        QTest::mouseRelease(memo->viewport(), Qt::LeftButton, {}, p);
    }
    void Keys(int key, Qt::KeyboardModifiers mods = {}, int times = 1) {
        for (int i = 0; i < times; ++i) QTest::keyClick(memo, static_cast<Qt::Key>(key), mods);
    }
    // Opens the monitor's own context menu at (5, 5) and finds its copy action by the object name
    // "edit-copy". The action has to be enabled, which needs a selection, before it is triggered.
    void CopyFromMenu() {
        QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(5, 5),
                               memo->viewport()->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(memo->viewport(), &menu);
        auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(popup, nullptr);
        auto* copy = popup->findChild<QAction*>("edit-copy");
        ASSERT_NE(copy, nullptr);
        ASSERT_TRUE(copy->isEnabled());
        copy->trigger();
        popup->close();
    }
    // The viewport as painted.
    QImage Painted() const { return memo->viewport()->grab().toImage(); }

    TMemo* memo = nullptr;
};

// Darker than mid-grey, where the text is painted.
bool Ink(QRgb c) {
    // Text is black on a light background, so anything darker than mid-grey counts as text,
    // including antialiased edge pixels.
    return qGray(c) < 128;
}

QRect InkBounds(const QImage& image, const QRect& area) {
    // The smallest rectangle that holds every dark pixel of `area`. It stays a null QRect when
    // there is none, and the tests use that to mean nothing was painted.
    QRect ink;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (Ink(image.pixel(x, y))) ink |= QRect(x, y, 1, 1);
    return ink;
}

}  // namespace

TEST_F(MonitorTest, FirstLineShowsUnderTheEmptyLineItStartsWith) {
    // The monitor starts with one empty line, so AddLine puts "first" at index 1.
    memo->AddLine("first");
    ASSERT_EQ(memo->LineCount(), 2);
    EXPECT_EQ(memo->Line(0), "");
    EXPECT_EQ(memo->Line(1), "first");
    const QRect empty = memo->LineRect(0), first = memo->LineRect(1);
    ASSERT_FALSE(empty.isEmpty());
    ASSERT_FALSE(first.isEmpty());
    // The rows touch, with no gap or overlap: the second row starts on the pixel after the first
    // ends.
    EXPECT_EQ(first.top(), empty.bottom() + 1);
    const QImage painted = Painted();
    EXPECT_TRUE(InkBounds(painted, empty).isNull()) << "the empty line shows nothing";
    EXPECT_FALSE(InkBounds(painted, first).isNull());
}

// Caret notation comes in as text and is painted as it is, in the monitor's own font (21 pixels)
// and colours (black on the window colour).
TEST_F(MonitorTest, CaretNotationIsPaintedInTheMonitorsFontAndColours) {
    // DisplayText turns the CR and the LF into caret notation, giving "^M^J" in place of the two
    // control bytes.
    const QString text = DisplayText("AD\r\n");
    ASSERT_EQ(text, "AD^M^J");
    memo->AddLine(text);
    const QFontMetrics metrics(FormFont(21));
    const QRect line = memo->LineRect(1);
    EXPECT_EQ(line.height(), metrics.height());
    const QImage painted = Painted();
    const QRect ink = InkBounds(painted, line);
    ASSERT_FALSE(ink.isNull());
    // The ink is allowed 2 pixels either way of the font's tight bounds, to leave room for
    // antialiasing.
    EXPECT_NEAR(ink.width(), metrics.tightBoundingRect(text).width(), 2);
    EXPECT_NEAR(ink.height(), metrics.tightBoundingRect(text).height(), 2);
    int black = 0;
    for (int y = ink.top(); y <= ink.bottom(); ++y)
        for (int x = ink.left(); x <= ink.right(); ++x) {
            const QColor c = painted.pixelColor(x, y);
            if (c == clBlack) ++black;
            // Only dark pixels are checked. Black text blended into a grey background gives tones
            // with equal red and blue, while a coloured pen would not. More than 10 exactly black
            // pixels show the core of the glyphs.
            if (!Ink(c.rgb())) continue;
            EXPECT_EQ(c.red(), c.blue()) << "text pixels are grey tones of black";
        }
    EXPECT_GT(black, 10);
    // A pixel 2 from the right edge, beyond the short text, must be the Base colour, so the
    // background there is plain.
    EXPECT_EQ(painted.pixelColor(memo->viewport()->width() - 2, line.center().y()),
              memo->palette().color(QPalette::Base));
}

TEST_F(MonitorTest, LongLinesWrapAtTheWidthWithAVerticalScrollBarOnly) {
    QString words;
    // Appends "word0 ", "word1 " and so on until the text reaches 200 characters. trimmed() drops
    // the final space.
    for (int i = 0; words.size() < 200; ++i) words += QString("word%1 ").arg(i);
    memo->AddLine(words.trimmed());
    EXPECT_EQ(memo->Line(1), words.trimmed()) << "wrapping keeps the line one line";
    const QRect line = memo->LineRect(1);
    // rows is the wrapped line's height in font rows. For example, 2000 px of text in a 500 px
    // viewport must give between 4 and 6 rows.
    const int rows = line.height() / memo->fontMetrics().height();
    const int width = memo->fontMetrics().horizontalAdvance(words);
    EXPECT_GE(rows, width / memo->viewport()->width());
    EXPECT_LE(rows, width / memo->viewport()->width() + 2);
    const QImage painted = Painted();
    const QRect ink = InkBounds(painted, painted.rect());
    // No ink reaches the last column, so no wrapped row runs past the viewport's edge.
    EXPECT_LT(ink.right(), memo->viewport()->width() - 1);
    EXPECT_GE(ink.bottom(), line.top() + (rows - 1) * memo->fontMetrics().height());
    EXPECT_TRUE(memo->verticalScrollBar()->isVisible());
    EXPECT_FALSE(memo->horizontalScrollBar()->isVisible());
}

// Typing, selecting and copying, on a monitor holding "", "alpha beta", "gamma" and "delta".
// Each case ends by copying; the clipboard then holds the selection.
TEST_F(MonitorTest, TypingSelectionAndCopy) {
    struct Case {
        const char* what;
        std::function<void(MonitorTest&)> steps;
        QString text;       // the monitor's lines afterwards
        QString clipboard;  // "" when nothing was selected
    };
    auto ctrlC = [](MonitorTest& t) { t.Keys(Qt::Key_C, Qt::ControlModifier); };
    // Every case starts from "", "alpha beta", "gamma" and "delta", with the clipboard cleared,
    // and then goes through its steps and one Ctrl+C.
    const Case cases[] = {
        {"characters typed into the empty line",
         [](MonitorTest& t) {
             t.Press(t.At(0, 0));
             QTest::keyClicks(t.memo, "ok 1");
         },
         "ok 1\nalpha beta\ngamma\ndelta", ""},
        {"Enter splits a line",
         [](MonitorTest& t) {
             // Column 5 of "alpha beta" is just before the space. Return leaves "alpha" and "
             // beta", and "!" typed at the start of the new line gives "! beta".
             t.Press(t.At(1, 5));
             t.Keys(Qt::Key_Return);
             QTest::keyClicks(t.memo, "!");
         },
         "\nalpha\n! beta\ngamma\ndelta", ""},
        {"Backspace and Delete, across a line break",
         [](MonitorTest& t) {
             t.Press(t.At(2, 0));
             t.Keys(Qt::Key_Backspace);  // joins "gamma" to "alpha beta"
             t.Keys(Qt::Key_Delete);     // takes "g"
             t.Press(t.At(0, 0));
             t.Keys(Qt::Key_Delete);  // joins the empty line to the next
         },
         "alpha betaamma\ndelta", ""},
        {"typed text stays while lines come",
         [](MonitorTest& t) {
             t.Press(t.At(3, 5));
             QTest::keyClicks(t.memo, "+x");
             t.memo->AddLine("rx");
         },
         "\nalpha beta\ngamma\ndelta+x\nrx", ""},
        {"input method: preedit shown, not kept; commit kept",
         [](MonitorTest& t) {
             t.Press(t.At(2, 5));
             // A preedit string has no commit part, so it must not enter the line, but the caret
             // must stand beyond where it was. The commit afterwards adds its text at column 5,
             // the end of "gamma".
             QInputMethodEvent preedit(QString::fromUtf8("にほん"), {});
             QApplication::sendEvent(t.memo, &preedit);
             EXPECT_EQ(t.memo->Line(2), "gamma");
             EXPECT_GT(t.memo->inputMethodQuery(Qt::ImCursorRectangle).toRect().x(), t.At(2, 5).x())
                 << "the caret stands after the preedit text";
             QInputMethodEvent commit;
             commit.setCommitString(QString::fromUtf8("日本"));
             QApplication::sendEvent(t.memo, &commit);
         },
         QString::fromUtf8("\nalpha beta\ngamma日本\ndelta"), ""},
        {"mouse click and drag",
         [](MonitorTest& t) {
             t.Press(t.At(1, 2));
             // The drag runs from column 2 of "alpha beta" to column 3 of "gamma", which selects
             // "pha beta\ngam".
             t.DragTo(t.At(2, 3));
         },
         "\nalpha beta\ngamma\ndelta", "pha beta\ngam"},
        {"shift-click extends",
         [](MonitorTest& t) {
             t.Press(t.At(1, 6));
             // Shift-click moves only the end of the selection. Column 6 to column 10 covers
             // "beta".
             t.Press(t.At(1, 10), Qt::ShiftModifier);
         },
         "\nalpha beta\ngamma\ndelta", "beta"},
        {"double click takes a word",
         [](MonitorTest& t) {
             QTest::mouseDClick(t.memo->viewport(), Qt::LeftButton, {}, t.At(1, 8));
         },
         "\nalpha beta\ngamma\ndelta", "beta"},
        {"Shift with arrows",
         [](MonitorTest& t) {
             t.Press(t.At(1, 1));
             t.Keys(Qt::Key_Right, Qt::ShiftModifier, 2);
             t.Keys(Qt::Key_Down, Qt::ShiftModifier);
         },
         "\nalpha beta\ngamma\ndelta", "lpha beta\nga"},
        {"Shift with Home and End",
         [](MonitorTest& t) {
             t.Press(t.At(2, 2));
             // Shift+End from column 2 of "gamma" selects "mma". The new press then clears that
             // selection, and Shift+Home from column 5 selects "alpha".
             t.Keys(Qt::Key_End, Qt::ShiftModifier);
             EXPECT_EQ(t.memo->SelectedText(), "mma");
             t.Press(t.At(1, 5));
             t.Keys(Qt::Key_Home, Qt::ShiftModifier);
         },
         "\nalpha beta\ngamma\ndelta", "alpha"},
        {"Shift with PgDn and PgUp",
         [](MonitorTest& t) {
             t.Press(t.At(0, 0));
             // From the top, PageDown reaches the start of "delta" with these four short lines.
             // PageUp from there comes back to the anchor, which leaves an empty selection.
             t.Keys(Qt::Key_PageDown, Qt::ShiftModifier);
             EXPECT_EQ(t.memo->SelectedText(), "\nalpha beta\ngamma\n");
             t.Keys(Qt::Key_PageUp, Qt::ShiftModifier);
             EXPECT_TRUE(t.memo->SelectedText().isEmpty()) << "back at the anchor";
             t.Press(t.At(3, 2));
             t.Keys(Qt::Key_PageUp, Qt::ShiftModifier);
         },
         "\nalpha beta\ngamma\ndelta", "\nalpha beta\ngamma\nde"},
        {"Ctrl+A, then typing replaces everything",
         [](MonitorTest& t) {
             // Ctrl+A then Ctrl+C copies all four lines. Typing "z" replaces them, and the case
             // expects the loop's last copy, which has nothing selected, to leave that earlier
             // copy on the clipboard.
             t.Keys(Qt::Key_A, Qt::ControlModifier);
             t.Keys(Qt::Key_C, Qt::ControlModifier);
             QTest::keyClicks(t.memo, "z");  // the last copy finds nothing selected
         },
         "z", "\nalpha beta\ngamma\ndelta"},
        {"typing into an emptied monitor starts its first line",
         [](MonitorTest& t) {
             // After ClearLines the monitor has no line at all. The typed "q" must become its
             // first line, and the next AddLine goes after it.
             t.memo->ClearLines();
             QTest::keyClicks(t.memo, "q");
             t.memo->AddLine("rx");
             t.Keys(Qt::Key_A, Qt::ControlModifier);
         },
         "q\nrx", "q\nrx"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The lines and the clipboard are rebuilt for each case, so no case sees what an earlier
        // one typed or copied.
        memo->ClearLines();
        memo->AddLine("");
        for (const char* line : {"alpha beta", "gamma", "delta"}) memo->AddLine(line);
        memo->setFocus();
        QGuiApplication::clipboard()->clear();
        c.steps(*this);
        ctrlC(*this);
        EXPECT_EQ(memo->Text(), c.text);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), c.clipboard);
    }
    // The context menu copies too.
    memo->ClearLines();
    memo->AddLine("menu copy");
    Press(At(0, 0));
    Keys(Qt::Key_End, Qt::ShiftModifier);
    QGuiApplication::clipboard()->clear();
    CopyFromMenu();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "menu copy");
}

TEST_F(MonitorTest, WheelAndPageKeysScrollByLines) {
    for (int i = 0; i < 100; ++i) memo->AddLine(QString("line %1").arg(i));
    QScrollBar* bar = memo->verticalScrollBar();
    ASSERT_EQ(bar->value(), bar->maximum()) << "the view follows to the end";
    ASSERT_TRUE(memo->LineRect(100).isValid());
    const int page = bar->pageStep();
    ASSERT_GT(page, 3);

    const QPoint middle = memo->viewport()->rect().center();
    QWheelEvent up(middle, memo->viewport()->mapToGlobal(middle), QPoint(), QPoint(0, 120),
                   Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(memo->viewport(), &up);
    // One wheel notch, 120 units, scrolls wheelScrollLines lines. The bar's value therefore counts
    // lines, and the last line leaves the view.
    EXPECT_EQ(bar->value(), bar->maximum() - QApplication::wheelScrollLines());
    EXPECT_FALSE(memo->LineRect(100).isValid());

    memo->setFocus();
    Keys(Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(bar->value(), 0);
    Keys(Qt::Key_PageDown);
    EXPECT_EQ(bar->value(), page);
    EXPECT_TRUE(memo->LineRect(page).isValid());
    Keys(Qt::Key_PageDown);
    Keys(Qt::Key_PageUp);
    EXPECT_EQ(bar->value(), page);
    // After PageDown twice and PageUp once the bar is back at `page`. Line `page` is then the top
    // row, and the line above it is out of view.
    EXPECT_FALSE(memo->LineRect(page - 1).isValid());
}

// A window that covered the monitor goes: the part it uncovers is painted again, alone, as the
// whole viewport paints it.
TEST_F(MonitorTest, UncoveredPartIsPaintedAgain) {
    for (int i = 0; i < 30; ++i)
        memo->AddLine(DisplayText("ad0:00001234ad1:0000" + std::to_string(5678 + i) + "\r\n"));
    const QImage whole = Painted();
    QWidget* view = memo->viewport();
    const QRect uncovered(view->width() / 3, view->height() / 3, view->width() / 2,
                          view->height() / 2);
    // The image is filled with magenta first, so any pixel that render leaves unpainted differs
    // from the whole grab and is counted.
    QImage part(view->size(), QImage::Format_RGB32);
    part.fill(Qt::magenta);
    // Only the uncovered region is painted, at its own place in the image, which is what an expose
    // of that area alone would draw.
    view->render(&part, uncovered.topLeft(), QRegion(uncovered));
    const QImage again = part.copy(uncovered), before = whole.copy(uncovered);
    int differ = 0;
    for (int y = 0; y < again.height(); ++y)
        for (int x = 0; x < again.width(); ++x)
            if (again.pixel(x, y) != before.pixel(x, y)) ++differ;
    EXPECT_EQ(differ, 0);
    // The area must hold some text. Without it, a match against a blank background would prove
    // nothing.
    EXPECT_FALSE(InkBounds(whole, uncovered).isNull()) << "the area holds text";
}
