// Every caption fits its control in the face the window is drawn in. Run as it is, the window
// finds the face the layout was drawn in; ctest runs these tests again on a desktop that has
// only one of the two stand-ins (a fontconfig setup of its own, QUENBY_EXPECT_FACE naming it).
#include <QFontInfo>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOption>

#include <cstdlib>

#include "tests/widget/form_fixture.h"
#include "ui/form_style.h"

namespace {

QString ExpectedFace() {
    const char* face = std::getenv("QUENBY_EXPECT_FACE");
    return QString::fromUtf8(face && *face ? face : kLayoutFace);
}

// The ink of a text, for the heights: wider faces also stand taller.
int InkHeight(const QFont& font, const QString& text) {
    return QFontMetrics(font).tightBoundingRect(text).height();
}

// The room a button, a port button or an edit leaves for its text, as the style lays it out.
QRect ButtonRoom(QAbstractButton* b, QStyle::SubElement element) {
    QStyleOptionButton opt;
    opt.initFrom(b);
    opt.text = b->text();
    if (qobject_cast<QRadioButton*>(b)) opt.state |= QStyle::State_On;
    return b->style()->subElementRect(element, &opt, b);
}

QRect EditRoom(QLineEdit* e) {
    QStyleOptionFrame opt;
    opt.initFrom(e);
    opt.lineWidth = e->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, e);
    // QLineEdit keeps 2 pixels clear on either side of its text.
    return e->style()->subElementRect(QStyle::SE_LineEditContents, &opt, e).adjusted(2, 0, -2, 0);
}

}  // namespace

TEST_F(FormTest, TheWindowIsDrawnInTheExpectedStandIn) {
    MakeForm();
    for (QWidget* w : std::initializer_list<QWidget*>{F().Button2, F().Label3, F().Edit2, F().CLR1})
        EXPECT_EQ(QFontInfo(w->font()).family(), ExpectedFace()) << w->objectName().toStdString();
}

TEST_F(FormTest, EveryButtonAndPortButtonCaptionFits) {
    MakeForm();
    struct Case {
        QAbstractButton* button;
        QStyle::SubElement room;
    };
    const Case cases[] = {
        {F().Button2, QStyle::SE_PushButtonContents},
        {F().Button1, QStyle::SE_PushButtonContents},
        {F().Button3, QStyle::SE_PushButtonContents},
        {F().Button4, QStyle::SE_PushButtonContents},
        {F().CLR0, QStyle::SE_PushButtonContents},
        {F().CLR1, QStyle::SE_PushButtonContents},
        {F().RadioButton3, QStyle::SE_RadioButtonContents},
        {F().RadioButton4, QStyle::SE_RadioButtonContents},
        {F().RadioButton1, QStyle::SE_RadioButtonContents},
        {F().RadioButton2, QStyle::SE_RadioButtonContents},
    };
    for (const auto& c : cases) {
        const QRect room = ButtonRoom(c.button, c.room);
        const QFontMetrics fm(c.button->font());
        const std::string name = c.button->objectName().toStdString();
        EXPECT_LE(fm.horizontalAdvance(c.button->text()), room.width()) << name;
        EXPECT_LE(InkHeight(c.button->font(), c.button->text()), room.height()) << name;
        EXPECT_TRUE(c.button->rect().contains(room)) << name;
    }
}

TEST_F(FormTest, EveryPanelLabelEndsBeforeItsEdit) {
    MakeForm();
    const std::pair<QLabel*, QLineEdit*> pairs[] = {
        {F().max0, F().Edit2}, {F().min0, F().Edit5}, {F().diffre0, F().Edit6},
        {F().max1, F().Edit7}, {F().min1, F().Edit8}, {F().differ1, F().Edit9},
    };
    for (const auto& [label, edit] : pairs) {
        const std::string name = label->objectName().toStdString();
        EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text())) << name;
        EXPECT_LT(label->geometry().right(), edit->x()) << name;
    }
}

TEST_F(FormTest, EveryFrameTitleFitsItsFrame) {
    MakeForm();
    for (QGroupBox* box : {F().SIO_SELECT, F().ad0, F().ad1}) {
        QStyleOptionGroupBox opt;
        opt.initFrom(box);
        opt.text = box->title();
        opt.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
        opt.textAlignment = box->alignment();
        const QRect label =
            box->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, box);
        const std::string name = box->objectName().toStdString();
        EXPECT_LE(label.left() + box->fontMetrics().horizontalAdvance(box->title()), box->width())
            << name;
        EXPECT_GE(label.top(), 0) << name;
    }
}

// The widest texts the edits get at run time: a channel's 8-byte field and a whole record line.
TEST_F(FormTest, EveryEditShowsItsWidestTextWhole) {
    MakeForm();
    const QString field = "-8888888", record = "ad0:-8888888ad1:+8888888";
    const std::pair<QLineEdit*, QString> cases[] = {
        {F().Edit2, field}, {F().Edit5, field},      {F().Edit6, "88888888"}, {F().Edit7, field},
        {F().Edit8, field}, {F().Edit9, "88888888"}, {F().Edit4, record},
    };
    for (const auto& [edit, text] : cases) {
        const QRect room = EditRoom(edit);
        const std::string name = edit->objectName().toStdString();
        EXPECT_LE(edit->fontMetrics().horizontalAdvance(text), room.width()) << name;
        EXPECT_LE(InkHeight(edit->font(), text + "Edit"), room.height()) << name;
    }
}
