// quenby-bench-monitor-shot OUT.png [LINES]: the main window as the program builds it, under Xvfb
// with the openbox window manager, its monitor filled with LINES 28-character chunk texts
// (default 1,000,000) through AddLine as the ticks add them, and scrolled to the middle; saves a
// picture of the window with its frame.

#include <QApplication>
#include <QIcon>
#include <QScrollBar>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "bench/bench_support.h"
#include "tests/support/temp_dir.h"
#include "tests/support/x_session.h"
#include "ui/application.h"

int main(int argc, char** argv) {
    using namespace bench;
    if (argc < 2) Fail("usage: quenby-bench-monitor-shot OUT.png [LINES]");
    const std::string out = std::filesystem::absolute(argv[1]).string();
    const long lines = argc > 2 ? std::atol(argv[2]) : 1000000;

    const quenby_test::TempDir dir("quenby-shot");
    quenby_test::XSession x(dir.Path());
    setenv("DISPLAY", x.Display().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    setenv("XDG_RUNTIME_DIR", dir.Path().c_str(), 1);
    TApplication app(argc, argv);
    Q_INIT_RESOURCE(resources);  // the icon, as the program loads it
    app.setWindowIcon(QIcon(":/quenby/quenby.png"));

    Window w;
    TForm1& f = w.F();
    f.Timer1->stop();  // the port stays quiet; the clock shows the time it was built
    f.Timer1Timer();
    TMemo& memo = *f.Memo1;
    for (long i = 0; i < lines; ++i) {
        memo.AddLine(DisplayText(RecordChunk(static_cast<int>(i))));
        if (i % 1000 == 999) QApplication::processEvents();
    }
    QScrollBar* bar = memo.verticalScrollBar();
    bar->setValue(bar->maximum() / 2);
    f.activateWindow();
    QTest::qWait(500);  // the frame and the repaint settle

    const QRect frame = f.frameGeometry();
    const std::string crop = std::to_string(frame.width()) + "x" + std::to_string(frame.height()) +
                             "+" + std::to_string(frame.x()) + "+" + std::to_string(frame.y());
    if (quenby_test::Run({"import", "-window", "root", "-crop", crop, "+repage", out}) != 0)
        Fail("import could not take the picture");
    std::printf("%lld lines, top line %d of %d; saved %s\n",
                static_cast<long long>(memo.LineCount()), bar->value(), bar->maximum(),
                out.c_str());
    return 0;
}
