#pragma once
// The documents the save tests write: one series of n points, its bytes, and a
// save of it with what the save told.
#include "model/graphfile.h"
#include "model/plot.h"
#include "platform/messagebox.h"
#include "platform/objstrm.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

inline GraphDocument Points(int n) {
    GraphDocument doc;
    auto series = std::make_unique<TPlot>();
    for (int i = 0; i < n; ++i) {
        series->AddX(TDataElement(i));
        series->AddY(TDataElement(0.5 * i));
    }
    doc.AxisSets[1]->PlotList.Add(series);
    return doc;
}

inline std::string Serialized(const GraphDocument& doc) {
    opstream os;
    WriteGraphContent(os, *doc.Env, doc.AxisSets);
    return os.buffer();
}

// What one save did: its result, the messages shown, and whether the document is
// still marked modified.
struct SaveResult {
    int result = -1;
    std::vector<std::string> shown;
    int modified = -1;
};

// Saves doc, marked modified, as the program does, its messages answered by
// answers in turn, then by their default buttons.
inline SaveResult SaveDocument(const std::string& path, GraphDocument& doc, std::vector<int> answers = {}) {
    kv::ScriptedMessageBoxes boxes(std::move(answers));
    doc.Modified = 1;
    SaveResult r;
    r.result = WriteGraphFile(doc, path);
    for (const kv::MessageBoxRequest& m : boxes.Shown()) r.shown.push_back(m.text);
    r.modified = doc.Modified;
    return r;
}
