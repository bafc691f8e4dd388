// The window's layout: every control with its place, text, font and colours, in creation order.
#include <QAbstractItemView>
#include <QCompleter>
#include <QFileDialog>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <map>
#include <string_view>
#include <type_traits>
#include <vector>

#include "ui/caption_fit.h"
#include "ui/form_style.h"
#include "ui/form_table.h"
#include "ui/main_window.h"
#include "ui/outer_size.h"

namespace {

// Outer size 590 x 570. Until the window manager reports its frame, the client area assumes a
// 4-pixel resizable frame and a 19-pixel title bar.
constexpr int kLeft = 376, kTop = 303;
constexpr int kOuterWidth = 590, kOuterHeight = 570;
constexpr int kClientWidth = 582, kClientHeight = 543;
constexpr int kTimerInterval = 50;
constexpr int kLabelGap = 2;  // between a panel label's text and its edit

QString TextOf(const form::Control& c) {
    return QString::fromUtf8(c.text.data(), static_cast<qsizetype>(c.text.size()));
}

// A control of the table, its kind's widget with its name, place and text. A label gets its
// caption, and so its size, once its own font is set: measured before, it would load a font
// engine for a font it is never drawn in.
QWidget* Create(const form::Control& c, QWidget* parent) {
    QWidget* w = nullptr;
    switch (c.kind) {
        case form::Kind::Label:
            w = new TLabel(parent);
            break;
        case form::Kind::Button:
            w = new QPushButton(TextOf(c), parent);
            break;
        case form::Kind::Edit:
            w = new QLineEdit(TextOf(c), parent);
            break;
        case form::Kind::RadioGroup:
        case form::Kind::GroupBox:
            w = new QGroupBox(TextOf(c), parent);
            break;
        case form::Kind::Memo:
            w = new TMemo(parent);
            break;
        case form::Kind::RadioButton:
            w = new QRadioButton(TextOf(c), parent);
            break;
    }
    w->setObjectName(QLatin1StringView(c.name.data(), static_cast<qsizetype>(c.name.size())));
    w->setGeometry(c.left, c.top, c.width, c.height);
    if (c.fontPixels != 0) w->setFont(FormFont(c.fontPixels, c.bold, c.italic));
    return w;
}

// The Tab key's round: the window's tab stops in their order, each panel's own at its place.
std::vector<const form::Control*> TabSequence() {
    auto stops = [](std::string_view parent) {
        std::vector<const form::Control*> rows;
        for (const form::Control& c : form::kControls)
            if (c.parent == parent && c.tabOrder >= 0 && c.kind != form::Kind::RadioGroup)
                rows.push_back(&c);
        std::sort(rows.begin(), rows.end(),
                  [](auto* a, auto* b) { return a->tabOrder < b->tabOrder; });
        return rows;
    };
    std::vector<const form::Control*> sequence;
    for (const form::Control* c : stops("Form1")) {
        if (c->kind != form::Kind::GroupBox) sequence.push_back(c);
        for (const form::Control* child : stops(c->name)) sequence.push_back(child);
    }
    return sequence;
}

}  // namespace

void TForm1::BuildLayout() {
    InstallFontSubstitutes();
    setWindowTitle(QStringLiteral("Quenby "));
    setFont(FormFont(form::kWindowFontPixels));
    move(kLeft, kTop);
    resize(kClientWidth, kClientHeight);
    new OuterSizeKeeper(this, QSize(kOuterWidth, kOuterHeight));

    // The controls live on a client surface inside a scroll area, so scroll bars appear when the
    // window is made smaller than its controls.
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setFocusPolicy(Qt::NoFocus);
    scroll_->setWidgetResizable(true);
    client_ = new QWidget;
    client_->setObjectName("Form1");
    SetColours(client_, palette().color(QPalette::WindowText), &clSilver);
    scroll_->setWidget(client_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll_);

    std::map<std::string_view, QWidget*> built{{"Form1", client_}};
    for (const form::Control& c : form::kControls) built[c.name] = Create(c, built.at(c.parent));
    auto bind = [&built](auto*& member, std::string_view name) {
        member = static_cast<std::remove_reference_t<decltype(member)>>(built.at(name));
    };
    // Each member takes the control of its own name.
#define QUENBY_BIND(member) bind(member, #member)
    QUENBY_BIND(Label1);
    QUENBY_BIND(label2);
    QUENBY_BIND(Label3);
    QUENBY_BIND(Button2);
    QUENBY_BIND(Edit1);
    QUENBY_BIND(SIO_SELECT);
    QUENBY_BIND(Memo1);
    QUENBY_BIND(RadioButton3);
    QUENBY_BIND(RadioButton4);
    QUENBY_BIND(Button1);
    QUENBY_BIND(RadioButton1);
    QUENBY_BIND(Button3);
    QUENBY_BIND(RadioButton2);
    QUENBY_BIND(Button4);
    QUENBY_BIND(Edit4);
    QUENBY_BIND(ad0);
    QUENBY_BIND(max0);
    QUENBY_BIND(min0);
    QUENBY_BIND(diffre0);
    QUENBY_BIND(Edit2);
    QUENBY_BIND(Edit5);
    QUENBY_BIND(Edit6);
    QUENBY_BIND(CLR0);
    QUENBY_BIND(ad1);
    QUENBY_BIND(max1);
    QUENBY_BIND(min1);
    QUENBY_BIND(differ1);
    QUENBY_BIND(Edit7);
    QUENBY_BIND(Edit8);
    QUENBY_BIND(Edit9);
    QUENBY_BIND(CLR1);
#undef QUENBY_BIND

    // Own colours; every other control takes its parent's.
    SetColours(Label1, clRed, &clSilver);
    SetColours(label2, clBlue);
    SetColours(Label3, clRed, &clWhite);
    // The stand-in face runs wider than the original: tighten the clock so a whole time fits.
    QFont clock = Edit1->font();
    clock.setLetterSpacing(QFont::AbsoluteSpacing, -1);
    Edit1->setFont(clock);
    SetColours(Edit1, clBlack);
    SetColours(Memo1, clBlack);

    // Labels size themselves to their texts in their own fonts, a panel's labels once fitted.
    for (const form::Control& c : form::kControls)
        if (c.kind == form::Kind::Label && c.parent == "Form1")
            static_cast<TLabel*>(built.at(c.name))->SetCaption(TextOf(c));
    // 36 blanks of the original face, 4 pixels each; the stand-in's blanks are narrower. Every
    // later text sizes the label again.
    Label3->resize(form::Row("Label3").width, Label3->height());
    // Each panel label ends before its edit, and every button keeps its caption inside.
    const std::pair<TLabel*, QLineEdit*> labelled[] = {{max0, Edit2},    {min0, Edit5},
                                                       {diffre0, Edit6}, {max1, Edit7},
                                                       {min1, Edit8},    {differ1, Edit9}};
    for (const auto& [l, edit] : labelled) {
        const QString text = TextOf(form::Row(l->objectName().toStdString()));
        l->setFont(FittedFont(l->font(), text, edit->x() - l->x() - kLabelGap));
        l->SetCaption(text);
    }
    for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{
             Button2, Button1, Button3, Button4, CLR0, CLR1, RadioButton3, RadioButton4,
             RadioButton1, RadioButton2})
        FitCaption(b);

    // The port buttons share the client as parent, so they form one exclusive set; only the
    // checked one is a tab stop. COM2 is checked before any handler is bound.
    RadioButton4->setChecked(true);
    for (QRadioButton* b : {RadioButton3, RadioButton4, RadioButton1, RadioButton2}) {
        b->setFocusPolicy(b->isChecked() ? Qt::StrongFocus : Qt::ClickFocus);
        connect(b, &QRadioButton::toggled, b, [b](bool checked) {
            b->setFocusPolicy(checked ? Qt::StrongFocus : Qt::ClickFocus);
        });
    }

    QWidget* previous = nullptr;
    for (const form::Control* c : TabSequence()) {
        if (previous) setTabOrder(previous, built.at(c->name));
        previous = built.at(c->name);
    }

    const QRect extent = client_->childrenRect();
    client_->setMinimumSize(extent.right() + 1, extent.bottom() + 1);

    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    Timer1->setTimerType(Qt::PreciseTimer);
    Timer1->setInterval(kTimerInterval);

    BindHandlers();
    Timer1->start();
    Button2->setFocus();
}

QFileDialog* TForm1::BuildOpenDialog() {
    // Any name is accepted, an existing file or not; one file only; patterns match in any case.
    auto* dialog = new QFileDialog(this);
    dialog->setObjectName("OpenDialog1");
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setOption(QFileDialog::HideNameFilterDetails);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilters({QString::fromUtf8("Sファイル(*.S) (*.s)"),
                            QString::fromUtf8("HEXファイル(*.HEX) (*.hex)")});
    dialog->selectNameFilter(dialog->nameFilters().first());
    dialog->setFilter(dialog->filter() & ~QDir::CaseSensitive);
    // The name box's completion list is a window of its own. Return in the name box closes the
    // dialog while the list is up, and the list stays: the box still holds the focus until the
    // window manager moves it, so the list keeps itself open and takes the next click. It goes
    // with the dialog.
    connect(dialog, &QDialog::finished, dialog, [dialog] {
        for (QCompleter* completer : dialog->findChildren<QCompleter*>())
            if (QAbstractItemView* list = completer->popup()) list->hide();
    });
    return dialog;
}
