#pragma once
// The documents the save tests write: one series of n points, and its bytes.
#include "model/graphfile.h"
#include "model/plot.h"
#include "platform/objstrm.h"

#include <memory>
#include <string>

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
