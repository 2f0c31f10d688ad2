// Files dropped on the main frame: a single graph file is opened; numeric data
// files become series of the current axis set through the same dialogs as the
// Data menu's open command.

#include "app/app.h"

#include "app/history.h"
#include "chart/chartwindow.h"
#include "dialogs/dataselect.h"
#include "model/plot.h"
#include "platform/cp932.h"
#include "platform/messagebox.h"
#include "platform/stringtable.h"

#include <QWidget>

#include <algorithm>
#include <memory>
#include <new>
#include <optional>

namespace {

constexpr int IdsNoMemory = 17;
constexpr int IdsReadError = 35;
constexpr int IdsSeriesListFull = 1180;

void Tell(TChartWindow& w, int id, const std::string& file = {}) {
    std::string text = kv::LoadString(id);
    if (!file.empty()) text += "\n" + file;
    kv::MessageBox(static_cast<QWidget*>(&w), text, nullptr, MB_OK | MB_ICONSTOP);
}


// A further file of a common-settings drop: a copy of series `model` read from
// its own file, without a dialog. The mask rows were chosen for the rows of the
// first file; they stay in the copied style but are not applied to another
// file's rows, as for the command line's copies. 1 when the series was added.
int AddCopyOf(TChartWindow& w, int model, const std::string& local, const std::string& stored) {
    const TPlot* source = w.Document.Current->PlotList.At(model);
    if (!source) return 0;
    if (w.Document.Current->PlotList.IsFull()) {
        Tell(w, IdsSeriesListFull);
        return 0;
    }
    try {
        auto plot = std::make_unique<TPlot>();
        *plot = *source;
        lstrcpynA(plot->DataFileName, stored.c_str(), MAX_PATH);
        if (!plot->ReadData()) {
            Tell(w, IdsReadError, local);
            return 0;
        }
        if (!w.Document.Current->PlotList.Add(plot)) {
            Tell(w, IdsSeriesListFull);
            return 0;
        }
        w.Document.Modified = 1;
        return 1;
    } catch (const std::bad_alloc&) {
        Tell(w, IdsNoMemory);
        return 0;
    }
}

// The dropped data files into the current axis set: true when every one of them
// became a series. A run that stops on the way keeps what it added.
bool ReadDroppedData(TChartWindow& w, const std::vector<std::string>& names) {
    if (names.size() == 1) return w.OpenDataFile(names.front().c_str()) != 0;

    // Every name must fit the document before anything is asked or read.
    std::vector<std::string> stored;
    for (const std::string& name : names) {
        std::optional<std::string> s = w.ReadableDataPath(name);
        if (!s) return false;
        stored.push_back(std::move(*s));
    }
    int choice;
    {
        TMultiReadSetDialog dialog(&w, int(names.size()));
        choice = dialog.Execute();
    }
    if (choice != MultiReadIndividual && choice != MultiReadCommon) return false;

    int model = 0;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const bool throughDialogs = choice == MultiReadIndividual || i == 0;
        const int ok = throughDialogs ? w.OpenDataFile(names[i].c_str()) : AddCopyOf(w, model, names[i], stored[i]);
        if (!ok) return false;  // the files after it are not tried
        if (i == 0) model = w.Document.Current->PlotList.GetItemsInContainer();
    }
    return true;
}

}  // namespace

void korvidaApp::EvDropFiles(const std::vector<std::string>& names) {
    TChartWindow* w = Client();
    if (!w || names.empty()) return;

    if (std::any_of(names.begin(), names.end(), [](const std::string& n) { return kv::app::IsGraphFile(n); })) {
        // A graph file opens only alone; with anything else nothing is opened or read.
        if (names.size() == 1) OpenGraphFile(names.front().c_str());
    } else if (w->Document.Current) {
        const bool wasEmpty = w->Document.Current->PlotList.IsEmpty();
        // Only a drop read whole scales an axis set that was empty. One that stopped
        // keeps the series read before the stop as they came, unscaled, and the
        // selection as it was; the repaint below still shows them.
        if (ReadDroppedData(*w, names) && wasEmpty) {
            w->Document.Current->AutoScale(1, 1, 1, 1, 1, w->Settings.AutoScaleMargin);
            w->Document.Modified = 1;
            w->ClearFeedback();
            w->UpdateAxisLabels(w->Document.Current);
        }
    }
    w->Invalidate(true);
}
