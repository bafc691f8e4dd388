/*
 * Checks the built window against form::kControls and its starting state. Each table row is looked
 * up by object name and compared for parent, position, size, text and font. Further tests cover
 * colours, tab order, scroll bars and the first values the channels and displays hold. Every test
 * builds the form with the fixture's MakeForm. The focus and scrolling tests also show the window
 * and run events, because focus moves and scroll bars appear only then.
 */
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include "tests/widget/form_fixture.h"
#include "ui/form_style.h"
#include "ui/form_table.h"

namespace {

// The text a control shows, by kind: a button's caption, an edit's or a label's text, a group
// box's title, or the TMemo's Text(). Any other widget gives an empty string, so its table text
// must be empty for the check to pass.
QString TextOf(QWidget* w) {
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
    if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
    if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
    if (auto* g = qobject_cast<QGroupBox*>(w)) return g->title();
    if (auto* m = qobject_cast<TMemo*>(w)) return m->Text();
    return {};
}

}  // namespace

TEST_F(FormTest, EveryControlHasItsPlaceTextAndFont) {
    MakeForm();
    for (const form::Control& c : form::kControls) {
        const std::string name(c.name);
        auto* w = F().findChild<QWidget*>(QString::fromStdString(name));
        // This is an assertion because every line after it dereferences w.
        ASSERT_NE(w, nullptr) << name;
        EXPECT_EQ(w->parentWidget()->objectName().toStdString(), c.parent) << name;
        EXPECT_EQ(w->pos(), QPoint(c.left, c.top)) << name;
        // Label3 is the one label with the table's width. Its height still follows its size hint.
        // Every other label must be exactly its size hint.
        if (name == "Label3") {
            EXPECT_EQ(w->size(), QSize(c.width, w->sizeHint().height())) << name;
        } else if (c.kind == form::Kind::Label) {
            EXPECT_EQ(w->size(), w->sizeHint()) << name << " sizes itself to its text";
        } else {
            EXPECT_EQ(w->size(), QSize(c.width, c.height)) << name;
        }
        // The table text is read through its data and size, so it does not have to end in a null.
        EXPECT_EQ(TextOf(w), QString::fromUtf8(c.text.data(), c.text.size())) << name;
        EXPECT_EQ(w->font().family(), QString::fromUtf8(kFormFace)) << name;
        EXPECT_EQ(w->font().pixelSize(), form::FontPixels(c)) << name;
        EXPECT_EQ(w->font().bold(), c.bold) << name;
        EXPECT_EQ(w->font().italic(), c.italic) << name;
    }
    EXPECT_TRUE(F().Label1->font().italic());
    EXPECT_TRUE(F().label2->font().bold());
    EXPECT_TRUE(F().label2->text().endsWith("Ver1.0 99.8-202406"));
    EXPECT_EQ(F().label2->pos(), QPoint(14, 514));
    EXPECT_EQ(F().windowTitle(), "Quenby ");
    // Timer1 is created running with a 50 ms interval; StartsWithResetChannelsAndUntouchedDisplays
    // relies on that tick.
    EXPECT_EQ(F().Timer1->interval(), 50);
    EXPECT_TRUE(F().Timer1->isActive());
}

TEST_F(FormTest, ColoursFollowTheTable) {
    MakeForm();
    struct ColourCase {
        QWidget* w;
        QColor text;
        std::optional<QColor> background;
    };
    const std::vector<ColourCase> table = {
        {F().Label1, clRed, clSilver},      {F().label2, clBlue, std::nullopt},
        {F().Label3, clRed, clWhite},       {F().Edit1, clBlack, std::nullopt},
        {F().Memo1, clBlack, std::nullopt},
    };
    for (const auto& c : table) {
        // A label paints its text in WindowText, while edits and the memo use Text. Comparing the
        // wrong role would test a colour that is never drawn.
        const QPalette::ColorRole role =
            qobject_cast<QLabel*>(c.w) ? QPalette::WindowText : QPalette::Text;
        EXPECT_EQ(c.w->palette().color(role), c.text) << c.w->objectName().toStdString();
        if (c.background) {
            // The Window colour only shows when the widget fills its own background, so
            // autoFillBackground is checked with it.
            EXPECT_TRUE(c.w->autoFillBackground());
            EXPECT_EQ(c.w->palette().color(QPalette::Window), *c.background);
        }
    }
    EXPECT_EQ(F().findChild<QWidget*>("Form1")->palette().color(QPalette::Window), clSilver);
}

TEST_F(FormTest, TabVisitsTheControlsInOrderStartingAtFileTrans) {
    MakeForm();
    F().show();
    // Keyboard focus moves only in the active window, so the test waits for activation before
    // reading focusWidget.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&F()));
    EXPECT_EQ(QApplication::focusWidget(), F().Button2);
    const std::vector<QWidget*> expected = {
        F().Edit1, F().Memo1, F().RadioButton4, F().Button1, F().Button3, F().Button4,
        F().Edit4, F().Edit2, F().Edit5,        F().Edit6,   F().CLR0,    F().Edit7,
        F().Edit8, F().Edit9, F().CLR1,         F().Button2};
    // Sixteen Tab presses go round the whole cycle and end on Button2, where focus started. The
    // ASSERT stops at the first wrong stop, because every later step would also be off.
    for (QWidget* next : expected) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), next)
            << "expected " << next->objectName().toStdString() << ", got "
            << QApplication::focusWidget()->objectName().toStdString();
    }
    // The tab stop moves with the check: COM3 sits between DataOut0x55 and MON_CLR.
    Choose(F().RadioButton1);
    F().Button1->setFocus();
    QTest::keyClick(F().Button1, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), F().RadioButton1);
}

TEST_F(FormTest, ScrollBarsAppearWhenTheWindowIsSmallerThanItsControls) {
    MakeForm();
    F().show();
    auto* scroll = F().findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    // Processing events lets the scroll area lay itself out before scroll bar visibility is read.
    QApplication::processEvents();
    EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
    F().resize(300, 200);
    QApplication::processEvents();
    EXPECT_TRUE(scroll->horizontalScrollBar()->isVisible());
    EXPECT_TRUE(scroll->verticalScrollBar()->isVisible());
    // Scrolling moves the content; the controls keep their coordinates in their parent.
    EXPECT_EQ(F().Edit1->pos(), QPoint(514, 8));  // controls keep their places
}

TEST_F(FormTest, StartsWithResetChannelsAndUntouchedDisplays) {
    MakeForm();
    EXPECT_EQ(F().ad0Max, 0);
    EXPECT_EQ(F().ad1Max, 0);
    EXPECT_EQ(F().ad0Min, 99999999);
    EXPECT_EQ(F().ad1Min, 99999999);
    EXPECT_EQ(F().ad0Value, 0);
    EXPECT_EQ(F().ad1Value, 0);
    // Each display's edit control, which starts with its own name as text.
    using measure::Channel;
    using measure::Role;
    const std::pair<measure::Display, const char*> displays[] = {
        {measure::kLastRecordDisplay, "Edit4"},      {{Role::Maximum, Channel::Ch0}, "Edit2"},
        {{Role::Minimum, Channel::Ch0}, "Edit5"},    {{Role::Difference, Channel::Ch0}, "Edit6"},
        {{Role::Maximum, Channel::Ch1}, "Edit7"},    {{Role::Minimum, Channel::Ch1}, "Edit8"},
        {{Role::Difference, Channel::Ch1}, "Edit9"},
    };
    for (const auto& [display, name] : displays) {
        // This assertion guards the two following lines, which dereference the result.
        ASSERT_NE(F().EditFor(display), nullptr) << display;
        EXPECT_EQ(F().EditFor(display)->objectName(), name) << display;
        EXPECT_EQ(F().EditFor(display)->text(), name);
    }
    EXPECT_EQ(F().Memo1->LineCount(), 1);
    EXPECT_TRUE(F().Memo1->Text().isEmpty());
    EXPECT_TRUE(F().Edit1->text().isEmpty());
    // Label3 starts as 36 spaces, not empty.
    EXPECT_EQ(F().Label3->text(), QString(36, ' '));
    EXPECT_TRUE(F().RadioButton4->isChecked());
    EXPECT_FALSE(F().RadioButton3->isChecked() || F().RadioButton1->isChecked() ||
                 F().RadioButton2->isChecked());
    // No tick before the message loop runs: the clock stays empty until then.
    QTest::qWait(120);
    EXPECT_FALSE(F().Edit1->text().isEmpty());
}
