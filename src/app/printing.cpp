// The printer object, its jobs, the program's printout and the real printers and
// dialogs behind the printing service.

#include "app/printing.h"

#include "chart/chartwindow.h"
#include "chart/winlayer/escapepoll.h"
#include "dialogs/kit/pdialog.h"
#include "platform/messagebox.h"
#include "platform/safefile.h"
#include "platform/writermessages.h"
#include "platform/stringtable.h"
#include "render/output.h"

#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QPageSetupDialog>
#include <QPaintEngine>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPointer>

#include <algorithm>
#include <vector>

namespace kv::app {

namespace {

constexpr int kPrintFailed = 1411;
// Dots per inch of a PDF file whose settings name none.
constexpr int kPdfResolution = 1200;
// A printout that never says it is done still ends: no job has more pages.
constexpr int kMaxPages = 9999;

QString ToQ(const std::string& s) { return QString::fromStdString(s); }

// Jobs that write a PDF file: the PDF-file printer, or a printer whose dialog
// chose its file.
bool WritesPdfFile(const kv::PrinterSettings& settings) { return settings.toFile || settings.device.empty(); }

// A PDF file as the device of a job.
class PdfFile : public QPdfWriter {
public:
    explicit PdfFile(QIODevice* out) : QPdfWriter(out) {}

    // Ends the painter on this file without writing out what it drew. Qt's PDF
    // engine compresses and writes a page only when the next one begins or the
    // painter ends, which for a big page takes as long as drawing it or longer;
    // it cannot be aborted. QPainter::end leaves an engine that is no longer
    // active alone, so the engine goes with this device having written nothing
    // more.
    void Discard(QPainter& painter) {
        QPaintEngine* engine = painter.paintEngine();
        if (!engine || !engine->isActive()) {
            if (painter.isActive()) painter.end();
            return;
        }
        engine->setActive(false);
        painter.end();
        painters = 0;  // the painter did not count itself off
    }
};

// Draws the printout's pages, copies times over, with the printing window's
// Cancel asked between drawings; true when the job was cancelled.
bool DrawPages(QPainter& painter, TPrintout& printout, PrintingWindow& window, int copies) {
    TDC dc(&painter);
    dc.SetAbortProc([&window] {
        kv::win::PumpWindowEvents(&window);
        return !window.Cancelled();
    });
    const TSize size(dc.GetDeviceCaps(HORZRES), dc.GetDeviceCaps(VERTRES));
    printout.SetPrintParams(&dc, size);
    printout.BeginPrinting();
    int last = 0;
    while (last < kMaxPages && printout.HasPage(last + 1)) ++last;
    printout.BeginDocument(1, last, 0);
    bool first = true;
    for (int c = 0; c < copies && !dc.Aborted(); ++c)
        for (int page = 1; page <= last && !dc.Aborted(); ++page) {
            if (!first) dc.NewPage();
            first = false;
            TRect rect(0, 0, size.cx, size.cy);
            printout.PrintPage(page, rect, 0);
        }
    printout.EndDocument();
    const bool cancelled = dc.Aborted() || window.Cancelled();
    dc.SetAbortProc({});
    dc.Flush();
    printout.SetPrintParams(nullptr, size);
    return cancelled;
}

// The layout the dialog chose with the margins the printer had before it.
QPageLayout KeepMargins(const QPageLayout& chosen, const QPageLayout& before) {
    if (!before.isValid()) return chosen;
    QPageLayout kept = chosen;
    kept.setUnits(before.units());
    if (!kept.setMargins(before.margins())) return chosen;
    return kept;
}

}  // namespace

// ---------------------------------------------------------------- the printing window

PrintingWindow::PrintingWindow(QWidget* parent, const std::string& title, const std::string& where)
    : QDialog(parent) {
    setObjectName(QStringLiteral("PrintingWindow"));
    setWindowTitle(ToQ(title));
    setModal(false);
    auto* layout = new QVBoxLayout(this);
    auto* text = new QLabel(QStringLiteral("印刷中です。\n%1").arg(ToQ(where)), this);
    layout->addWidget(text);
    auto* cancel = new QPushButton(QStringLiteral("キャンセル"), this);
    cancel->setObjectName(QString::number(IDCANCEL));
    layout->addWidget(cancel, 0, Qt::AlignHCenter);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(this, &QDialog::rejected, this, [this] { cancelled_ = true; });
}

QSize PrintingWindow::sizeHint() const {
    QSize size = QDialog::sizeHint();
    size.setWidth(std::max(size.width(), CaptionWidthOf(*this)));
    return size;
}

// ---------------------------------------------------------------- Qt printers

std::unique_ptr<QPrinter> MakeQPrinter(const kv::PrinterSettings& settings) {
    std::unique_ptr<QPrinter> p;
    if (settings.toFile || settings.device.empty()) {
        p = std::make_unique<QPrinter>(QPrinter::HighResolution);
        p->setOutputFormat(QPrinter::PdfFormat);
        p->setOutputFileName(ToQ(settings.outputFile));
        if (settings.resolution > 0) p->setResolution(settings.resolution);
    } else {
        const QPrinterInfo info = QPrinterInfo::printerInfo(ToQ(settings.device));
        if (info.isNull()) return nullptr;  // the printer has gone
        p = std::make_unique<QPrinter>(info, QPrinter::HighResolution);
        if (!p->isValid()) return nullptr;
    }
    if (settings.layout.isValid()) p->setPageLayout(settings.layout);
    p->setCopyCount(std::max(1, settings.copies));
    return p;
}

kv::PrinterSettings SettingsOf(const QPrinter& printer, const kv::PrinterSettings& before) {
    kv::PrinterSettings s = before;
    s.toFile = printer.outputFormat() == QPrinter::PdfFormat;
    s.device = s.toFile ? std::string() : printer.printerName().toStdString();
    s.outputFile = printer.outputFileName().toStdString();
    s.layout = printer.pageLayout();
    s.resolution = printer.resolution();
    s.copies = std::max(1, printer.copyCount());
    return s;
}

// ---------------------------------------------------------------- the printer object

bool TPrinter::GetPage(kv::win::TPrinterPage& page) const {
    if (data_.error != 0) return false;
    int dpi = data_.resolution;
    QPageLayout layout = data_.layout;
    if (!data_.toFile && !data_.device.empty()) {
        const std::unique_ptr<QPrinter> p = MakeQPrinter(data_);
        if (!p) return false;
        dpi = p->resolution();
        layout = p->pageLayout();
    }
    if (dpi <= 0 || !layout.isValid()) return false;
    page = kv::win::PrinterPageFromLayout(layout, dpi);
    return page.LogPixelsX > 0 && page.LogPixelsY > 0 && page.HorzRes > 0 && page.VertRes > 0;
}

bool TPrinter::Setup(QWidget* parent) {
    kv::PrintDialogRequest request;
    request.kind = kv::PrintDialogKind::PageSetup;
    request.owner = parent;
    request.settings = data_;
    const kv::PrintDialogResult result = kv::RunPrintDialog(request);
    if (!result.accepted) return false;
    kv::PrinterSettings chosen = result.settings;
    // The page metrics come from the printer, never from margins typed in the
    // dialog (whose margin controls PSD_DISABLEMARGINS only greys).
    chosen.layout = KeepMargins(chosen.layout, data_.layout);
    chosen.setupFlags = data_.setupFlags;
    chosen.error = data_.error;
    data_ = chosen;
    return true;
}

namespace {

bool PrintFailed(QWidget* parent) {
    kv::MessageBox(parent, kv::LoadString(kPrintFailed), nullptr, MB_OK | MB_ICONSTOP);
    return false;
}

// Prints the job into the PDF file the settings name. The file takes its name
// only when the whole job is written: a job that fails or is cancelled leaves
// what was there before.
bool PrintToPdfFile(QWidget* parent, TPrintout& printout, const kv::PrinterSettings& data) {
    const auto fail = [parent] { return PrintFailed(parent); };
    if (data.outputFile.empty()) return fail();
    kv::ReplacingFileWriter out(data.outputFile);
    if (const int why = out.File() ? 0 : kv::RefusedWriteMessage(out.Refused())) {
        kv::MessageBox(parent, kv::LoadString(why), nullptr, MB_OK | MB_ICONSTOP);
        return false;
    }
    QFile file;
    if (!out.File() || !file.open(out.File(), QIODevice::WriteOnly)) return fail();
    PdfFile pdf(&file);
    pdf.setTitle(ToQ(printout.GetTitle()));
    pdf.setResolution(data.resolution > 0 ? data.resolution : kPdfResolution);
    if (data.layout.isValid()) pdf.setPageLayout(data.layout);
    QPainter painter;
    if (!painter.begin(&pdf)) return fail();
    PrintingWindow window(parent, printout.GetTitle(), data.outputFile);
    window.show();
    // A PDF file asks for no copies: each is pages of its own.
    if (DrawPages(painter, printout, window, std::max(1, data.copies))) {
        pdf.Discard(painter);
        printout.EndPrinting();
        window.hide();
        return false;
    }
    bool written = painter.end();
    file.close();
    written = written && file.error() == QFileDevice::NoError;
    printout.EndPrinting();
    window.hide();
    const bool committed = written && out.Commit();
    if (!committed) {
        // A file another save or program holds is told as such; any other
        // failure as the job's.
        if (const int why = kv::RefusedWriteMessage(out.Refused())) {
            kv::MessageBox(parent, kv::LoadString(why), nullptr, MB_OK | MB_ICONSTOP);
        } else {
            fail();
        }
    }
    // Where the file found, or a file another program put there, stays.
    if (const std::string note = kv::KeptNote(out); !note.empty())
        kv::MessageBox(parent, note, nullptr, MB_OK | MB_ICONEXCLAMATION);
    return committed;
}

}  // namespace

bool TPrinter::Print(QWidget* parent, TPrintout& printout, bool prompt) {
    int minPage = 0, maxPage = 0, fromPage = 0, toPage = 0;
    printout.GetDialogInfo(minPage, maxPage, fromPage, toPage);
    if (prompt) {
        kv::PrintDialogRequest request;
        request.kind = kv::PrintDialogKind::Print;
        request.owner = parent;
        request.settings = data_;
        request.minPage = minPage;
        request.maxPage = maxPage;
        request.fromPage = fromPage;
        request.toPage = toPage;
        const kv::PrintDialogResult result = kv::RunPrintDialog(request);
        if (!result.accepted) return false;
        const DWORD flags = data_.setupFlags;
        data_ = result.settings;
        data_.setupFlags = flags;
    }

    auto fail = [parent] { return PrintFailed(parent); };
    // The Escape key does not stop a job (the Escape poll is off for the whole
    // job); the Cancel of its printing window does.
    if (WritesPdfFile(data_)) return PrintToPdfFile(parent, printout, data_);

    const std::unique_ptr<QPrinter> printer = MakeQPrinter(data_);
    if (!printer) return fail();
    printer->setDocName(ToQ(printout.GetTitle()));
    // Copies the printer cannot make itself are sent as pages of their own.
    const int copies = printer->supportsMultipleCopies() ? 1 : std::max(1, printer->copyCount());
    if (copies > 1) printer->setCopyCount(1);

    QPainter painter;
    if (!painter.begin(printer.get())) return fail();
    PrintingWindow window(parent, printout.GetTitle(), data_.device);
    window.show();
    const bool cancelled = DrawPages(painter, printout, window, copies);
    // A cancelled job is taken back as far as the printer can.
    if (cancelled) printer->abort();
    const bool written = painter.end();
    printout.EndPrinting();
    window.hide();
    if (cancelled) return false;
    if (!written) return fail();
    return true;
}

// ---------------------------------------------------------------- the printout

void ChartPrintout::GetDialogInfo(int& minPage, int& maxPage, int& selFromPage, int& selToPage) {
    minPage = maxPage = selFromPage = selToPage = 0;
}

void ChartPrintout::PrintPage(int, TRect&, unsigned) {
    if (!DC || !ChartWindow || !ChartWindow->Document.Env) return;
    TDC& dc = *DC;
    const TEnv& env = *ChartWindow->Document.Env;
    const int horz = dc.GetDeviceCaps(HORZRES);
    const int vert = dc.GetDeviceCaps(VERTRES);

    // The document's printable area onto the printer's, each axis on its own.
    SavedMapMode = dc.SetMapMode(MM_ANISOTROPIC);
    dc.SetWindowExt(TSize(env.PrintableWidth, env.PrintableHeight), &SavedWindowExt);
    dc.SetViewportExt(TSize(horz, vert), &SavedViewportExt);

    // The sheet in the paper colour; only its printable area reaches the paper.
    const int saved = dc.SaveDC();
    dc.IntersectClipRect(0, 0, env.PrintableWidth, env.PrintableHeight);
    dc.SelectObject(TBrush(env.PaperColor));
    dc.SelectStockObject(NULL_PEN);
    dc.Rectangle(-env.PrintOffsetX, -env.PrintOffsetY, env.PaperWidth - env.PrintOffsetX,
                 env.PaperHeight - env.PrintOffsetY);
    dc.RestoreDC(saved);

    ChartWindow->DrawGraph(OUT_DC, dc, nullptr, nullptr);
    ChartWindow->DrawHeaderFooter(dc);

    dc.SetMapMode(SavedMapMode);
    dc.SetWindowExt(SavedWindowExt);
    dc.SetViewportExt(SavedViewportExt);
}

// ---------------------------------------------------------------- the real services

namespace {

// Qt's page-setup page (in its page-setup dialog and in the print dialog's printer
// properties) opens on the first paper of its list (Letter) when the printer's
// paper is not in the list, as a paper of the user's own size never is, and OK
// there sets that paper. Puts the layout's paper on the page: its entry of the
// list, else "Custom" with its width and height. A page not built as Qt 6.4 builds
// it is left as it is.
void ShowPaper(QWidget& page, const QPageLayout& layout) {
    auto* sizes = page.findChild<QComboBox*>(QStringLiteral("pageSizeCombo"));
    auto* width = page.findChild<QDoubleSpinBox*>(QStringLiteral("pageWidth"));
    auto* height = page.findChild<QDoubleSpinBox*>(QStringLiteral("pageHeight"));
    auto* units = page.findChild<QComboBox*>(QStringLiteral("unitCombo"));
    if (!sizes || !width || !height || !units || !layout.isValid()) return;
    auto isPaper = [&](int i) {
        const QVariant data = sizes->itemData(i);
        return data.metaType() == QMetaType::fromType<QPageSize>() &&
               data.value<QPageSize>().isEquivalentTo(layout.pageSize());
    };
    if (isPaper(sizes->currentIndex())) return;
    int custom = -1;
    for (int i = 0; i < sizes->count(); ++i) {
        if (isPaper(i)) {
            sizes->setCurrentIndex(i);
            return;
        }
        if (!sizes->itemData(i).isValid()) custom = i;
    }
    const QVariant unit = units->currentData();
    if (custom < 0 || unit.metaType() != QMetaType::fromType<QPageLayout::Unit>()) return;
    sizes->setCurrentIndex(custom);
    // As the page shows them: across and down the turned sheet.
    const QSizeF size = layout.fullRect(unit.value<QPageLayout::Unit>()).size();
    width->setValue(size.width());
    height->setValue(size.height());
}

// The same printer or the same PDF file.
bool SameOutput(const kv::PrinterSettings& a, const kv::PrinterSettings& b) {
    if (WritesPdfFile(a) || WritesPdfFile(b)) return WritesPdfFile(a) == WritesPdfFile(b);
    return a.device == b.device;
}

// Watches the print dialog's printer properties, where alone its paper can be
// changed: each one that opens on the job's printer shows the job's paper, and the
// paper is the user's choice only after OK in one that is still there (the print
// dialog makes them anew for another printer, and after a first Cancel).
class PaperWatch : public QObject {
public:
    PaperWatch(QPrintDialog& dialog, const kv::PrinterSettings& job) : dialog_(dialog), job_(job) {
        qApp->installEventFilter(this);
    }
    ~PaperWatch() override { qApp->removeEventFilter(this); }

    bool PaperChosen() const { return !chosen_.isNull(); }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Show) return false;
        auto* page = qobject_cast<QDialog*>(watched);
        if (!page || page == &dialog_ || !InDialog(page) || Seen(page)) return false;
        if (!page->findChild<QComboBox*>(QStringLiteral("pageSizeCombo"))) return false;
        seen_.emplace_back(page);
        if (OnJobPrinter()) ShowPaper(*page, job_.layout);
        connect(page, &QDialog::accepted, this, [this, page] { chosen_ = page; });
        return false;
    }

private:
    bool InDialog(const QWidget* w) const {
        for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget())
            if (p == &dialog_) return true;
        return false;
    }
    bool Seen(const QDialog* page) const {
        return std::any_of(seen_.begin(), seen_.end(), [page](const QPointer<QDialog>& p) { return p == page; });
    }
    // The printer the dialog has chosen now: one of the system's by its name, else
    // the PDF file.
    bool OnJobPrinter() const {
        const auto* printers = dialog_.findChild<QComboBox*>(QStringLiteral("printers"));
        if (!printers) return true;
        kv::PrinterSettings now;
        if (QPrinterInfo::availablePrinterNames().contains(printers->currentText()))
            now.device = printers->currentText().toStdString();
        else
            now.toFile = true;
        return SameOutput(now, job_);
    }

    QPrintDialog& dialog_;
    const kv::PrinterSettings& job_;
    std::vector<QPointer<QDialog>> seen_;
    QPointer<QDialog> chosen_;
};

kv::PrintDialogResult RunQtPrintDialog(const kv::PrintDialogRequest& request) {
    std::unique_ptr<QPrinter> printer = MakeQPrinter(request.settings);
    kv::PrinterSettings base = request.settings;
    if (!printer) {
        // The printer went away since it was chosen: start from the PDF file.
        base = kv::PdfFilePrinter();
        base.outputFile = request.settings.outputFile;
        base.setupFlags = request.settings.setupFlags;
        printer = MakeQPrinter(base);
    }
    auto* owner = static_cast<QWidget*>(request.owner);
    kv::PrintDialogResult result;
    if (request.kind == kv::PrintDialogKind::Print) {
        QPrintDialog dlg(printer.get(), owner);
        QAbstractPrintDialog::PrintDialogOptions options =
            QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintShowPageSize |
            QAbstractPrintDialog::PrintCollateCopies;
        if (request.maxPage > 0) {
            options |= QAbstractPrintDialog::PrintPageRange;
            dlg.setMinMax(request.minPage, request.maxPage);
        }
        dlg.setOptions(options);
        PaperWatch watch(dlg, base);
        if (dlg.exec() != QDialog::Accepted) return result;
        result.accepted = true;
        result.settings = SettingsOf(*printer, base);
        // OK sets the paper of the printer properties, which the dialog makes then
        // where the user never opened them (on Letter for a paper of the user's own
        // size): the job's printer keeps its paper unless the user chose one there.
        if (!watch.PaperChosen() && SameOutput(result.settings, base)) result.settings.layout = base.layout;
        return result;
    }
    QPageSetupDialog dlg(printer.get(), owner);
    ShowPaper(dlg, printer->pageLayout());
    if (request.settings.setupFlags & PSD_DISABLEMARGINS)
        for (QDoubleSpinBox* box : dlg.findChildren<QDoubleSpinBox*>())
            if (box->objectName().contains(QLatin1String("Margin"), Qt::CaseInsensitive))
                box->setEnabled(false);
    if (dlg.exec() != QDialog::Accepted) return result;
    result.accepted = true;
    result.settings = SettingsOf(*printer, base);
    return result;
}

kv::PrinterSettings SystemDefaultPrinter() {
    const QPrinterInfo info = QPrinterInfo::defaultPrinter();
    if (info.isNull()) return kv::PdfFilePrinter();
    QPrinter printer(info, QPrinter::HighResolution);
    if (!printer.isValid()) return kv::PdfFilePrinter();
    kv::PrinterSettings s;
    s.device = info.printerName().toStdString();
    s.layout = printer.pageLayout();
    s.resolution = printer.resolution();
    return s;
}

}  // namespace

void InstallPrintServices() {
    kv::SetPrintDialogHandler(RunQtPrintDialog);
    kv::SetDefaultPrinterSource(SystemDefaultPrinter);
    kv::SetDefaultPrinterNameSource([] { return QPrinterInfo::defaultPrinterName().toStdString(); });
}

}  // namespace kv::app
