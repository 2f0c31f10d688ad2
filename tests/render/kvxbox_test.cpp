// The kvx file's bounding box holds everything its records draw: every form of
// series running off the page in every direction, to just short of the coordinate
// limit and far beyond it, by its values, its base or its error values, on linear
// and log axes, clipped or not. A program that frames its output by the box cuts
// nothing off.

#include "render/pageexport.h"

#include "axis_test_support.h"
#include "model/graphfile.h"
#include "platform/messagebox.h"
#include "render/markers.h"
#include "render/styledline.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// What one record draws, in the file's coordinates (y upward): the box of its
// positions grown by the reach of the pen that strokes it.
struct Shape {
    std::string tag;
    TRect box; // left, lower y, right, upper y
};

struct KvxContent {
    TRect box; // as /BBX holds it
    std::vector<Shape> shapes;
};

TRect Normal(int x1, int y1, int x2, int y2) {
    return TRect(std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2));
}

// The box and what each record draws: a line from the pen's position (where the
// last move put it) to its point, a polygon through its points, an ellipse or a rounded
// rectangle in its corners (with the pen in force), a text at its baseline point.
// Under a clip rectangle a record draws only inside it: what lies beyond is left
// out, and a record wholly beyond draws nothing.
KvxContent ReadKvx(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t end = text.find("\r\n", pos);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(pos, end - pos));
        pos = end + 2;
    }
    auto values = [&](std::size_t i, int* v, int n) {
        std::istringstream in(i < lines.size() ? lines[i] : "");
        for (int j = 0; j < n; ++j) {
            in >> v[j];
            in.ignore(1);
        }
    };
    KvxContent k;
    int reach = 0; // half the pen's width; none for the null pen
    int cx = 0, cy = 0;
    std::vector<TRect> clips;
    auto add = [&](const std::string& tag, TRect box, int grow) {
        box = TRect(box.left - grow, box.top - grow, box.right + grow, box.bottom + grow);
        for (const TRect& c : clips) {
            box = TRect(std::max(box.left, c.left), std::max(box.top, c.top),
                        std::min(box.right, c.right), std::min(box.bottom, c.bottom));
            if (box.left > box.right || box.top > box.bottom) return;
        }
        k.shapes.push_back({tag, box});
    };
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& tag = lines[i];
        int v[4] = {};
        if (tag == "/BBX") {
            values(i + 1, v, 4);
            k.box = TRect(v[0], v[1], v[2], v[3]);
        } else if (tag == "/SCP") {
            values(i + 1, v, 4);
            clips.push_back(Normal(v[0], v[1], v[2], v[3]));
        } else if (tag == "/RCP") {
            if (!clips.empty()) clips.pop_back();
        } else if (tag == "/PEN") {
            int width = 0;
            values(i + 1, v, 1);
            values(i + 2, &width, 1);
            reach = v[0] == -2 ? 0 : width / 2;
        } else if (tag == "/MVT") {
            values(i + 1, v, 2);
            // A move draws nothing: what counts is the line drawn from it.
            cx = v[0];
            cy = v[1];
        } else if (tag == "/LNT") {
            values(i + 1, v, 2);
            add("LNT", Normal(cx, cy, v[0], v[1]), reach);
            cx = v[0];
            cy = v[1];
        } else if (tag == "/PLY") {
            values(i + 1, v, 1);
            std::vector<int> xy(2 * std::size_t(std::max(v[0], 0)));
            for (std::size_t p = 0; p < xy.size() / 2; ++p)
                values(i + 2 + p, &xy[2 * p], 2);
            if (xy.empty()) continue;
            TRect box(xy[0], xy[1], xy[0], xy[1]);
            for (std::size_t p = 0; p < xy.size(); p += 2)
                box = TRect(std::min(box.left, xy[p]), std::min(box.top, xy[p + 1]),
                            std::max(box.right, xy[p]), std::max(box.bottom, xy[p + 1]));
            add("PLY", box, reach);
        } else if (tag == "/ELS" || tag == "/RRT") {
            values(i + 1, v, 4);
            add(tag.substr(1), Normal(v[0], v[1], v[2], v[3]), reach);
        } else if (tag == "/TXO") {
            values(i + 1, v, 2);
            add("TXO", Normal(v[0], v[1], v[0], v[1]), 0);
        }
    }
    return k;
}

// The first shape that reaches out of the box, described, and how many do.
std::string Outside(const KvxContent& k) {
    const TRect& b = k.box;
    int count = 0;
    std::string first;
    for (const Shape& s : k.shapes) {
        const TRect& r = s.box;
        if (r.left >= b.left && r.right <= b.right && r.top >= b.top && r.bottom <= b.bottom)
            continue;
        if (count++ == 0) {
            std::ostringstream out;
            out << s.tag << " (" << r.left << "," << r.top << ")-(" << r.right << "," << r.bottom
                << ") outside /BBX " << b.left << "," << b.top << "," << b.right << "," << b.bottom;
            first = out.str();
        }
    }
    return count == 0 ? "" : first + " (" + std::to_string(count) + " records outside)";
}

constexpr int kVArea = 6, kHArea = 7, kVBar1 = 8, kHBar1 = 9, kVStep = 10, kHStep = 11, kVBar2 = 12,
              kHBar2 = 13;

struct Form {
    const char* name;
    int marker;
    int line;
    bool errors = false;
};
const Form kForms[] = {
    {"solid line", MarkerNone, 1}, {"dashed line", MarkerNone, 3},
    {"markers", MarkerCircle, 0},  {"V-Area", kVArea, 0},
    {"H-Area", kHArea, 0},         {"V-Bar1", kVBar1, 0},
    {"H-Bar1", kHBar1, 0},         {"V-Step", kVStep, 0},
    {"H-Step", kHStep, 0},         {"V-Bar2", kVBar2, 0},
    {"H-Bar2", kHBar2, 0},         {"error bars", MarkerNone, 0, true},
};

bool HasVerticalBase(int marker) {
    return marker == kVArea || marker == kVBar1 || marker == kVStep || marker == kVBar2;
}
bool HasHorizontalBase(int marker) {
    return marker == kHArea || marker == kHBar1 || marker == kHStep || marker == kHBar2;
}

// A direction something runs off in: to a page position on one axis, or (on log
// axes) to a value that has no position there.
struct Way {
    const char* name;
    bool vertical;
    int page;
    bool noPosition = false;
};
const Way kWays[] = {
    {"up", true, -31000},
    {"down", true, 31000},
    {"left", false, -31000},
    {"right", false, 31000},
    {"far up", true, -1000000},
    {"far down", true, 1000000},
    {"far left", false, -1000000},
    {"far right", false, 1000000},
    {"to no position on Y", true, 0, true},
    {"to no position on X", false, 0, true},
};

// What runs off: the first point, a middle one, the base of the form, or the
// middle point's error value.
enum class Moved { FirstPoint, MiddlePoint, Base, ErrorEnd };
const char* const kMovedNames[] = {"first point", "middle point", "base", "error value"};

class KvxBox : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(out.isValid());
        doc.Env->PrintableWidth = 11338;
        doc.Env->PrintableHeight = 16270;
        doc.Env->PaperWidth = 11906;
        doc.Env->PaperHeight = 16838;
        doc.Env->PrintOffsetX = 284;
        doc.Env->PrintOffsetY = 284;
    }

    // The page of one series drawn as form, with what moved run off the way.
    void MakePage(const Form& form, const Way& way, Moved moved, bool log, int clipping) {
        doc.AxisSets.Flush();
        auto set = std::make_unique<BoxFrame>();
        axistest::SetRoundFrame(*set);
        for (AxisUnit* a : {&set->BottomAxis, &set->LeftAxis, &set->TopAxis, &set->RightAxis}) {
            a->Scaling = log ? 1 : 0;
            a->RangeStart = log ? 1 : 0;
            a->RangeEnd = log ? 100 : 10;
        }
        const int axis = way.vertical ? LeftAxisNo : BottomAxisNo;
        const double far = way.noPosition ? 0.0 : set->PageToValue(way.page, axis);

        auto plot = std::make_unique<TPlot>();
        const double xs[] = {1, 2, 3, 4, 5}, ys[] = {4, 6, 5, 7, 3};
        for (int i = 0; i < 5; ++i) {
            double x = xs[i], y = ys[i];
            if ((moved == Moved::FirstPoint && i == 0) || (moved == Moved::MiddlePoint && i == 2))
                (way.vertical ? y : x) = far;
            plot->AddX(TDataElement(x));
            plot->AddY(TDataElement(y));
            // Error bars from 0.8 to 1.25 times the value; the moved maximum runs off.
            double xMax = x * 1.25, yMax = y * 1.25;
            if (moved == Moved::ErrorEnd && i == 2) (way.vertical ? yMax : xMax) = far;
            plot->XMaxData.Add(TDataElement(xMax));
            plot->XMinData.Add(TDataElement(x * 0.8));
            plot->YMaxData.Add(TDataElement(yMax));
            plot->YMinData.Add(TDataElement(y * 0.8));
        }
        TPlotStyle& st = plot->Style;
        st.MarkerStyle = form.marker;
        st.LineStyle = form.line;
        st.Clipping = clipping;
        st.BaseValue = moved == Moved::Base ? far : (log ? 1 : 0);
        plot->PlotFile.IsXErrorBar = plot->PlotFile.IsYErrorBar = form.errors ? 1 : 0;
        set->PlotList.Add(plot.release());
        doc.AxisSets.Add(set.release());
        doc.Current = doc.AxisSets[1];
        doc.CurrentNo = 1;
    }

    std::string ExportedKvx() {
        const std::string path = QDir(out.path()).filePath("page.kvx").toStdString();
        if (ExportVectorFile(MakeExportPage(doc, 60, nullptr), path) != 1) return {};
        std::ifstream in(path, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

    QTemporaryDir out;
    GraphDocument doc;
    kv::ScriptedMessageBoxes boxes;
};

TEST_F(KvxBox, EveryRecordOfEveryFormRunningOffLiesInsideTheBox) {
    for (const Form& form : kForms) {
        // Whether some unclipped case of the form drew past the sheet: the table
        // does reach what it is meant to.
        bool ranOff = false;
        for (const bool log : {false, true})
            for (const Way& way : kWays) {
                if (way.noPosition && !log) continue;
                for (const Moved moved :
                     {Moved::FirstPoint, Moved::MiddlePoint, Moved::Base, Moved::ErrorEnd}) {
                    if (moved == Moved::Base && !(way.vertical ? HasVerticalBase(form.marker)
                                                               : HasHorizontalBase(form.marker)))
                        continue;
                    if (moved == Moved::ErrorEnd && !form.errors) continue;
                    for (const int clipping : {0, 1}) {
                        MakePage(form, way, moved, log, clipping);
                        const std::string text = ExportedKvx();
                        ASSERT_FALSE(text.empty());
                        const KvxContent k = ReadKvx(text);
                        EXPECT_EQ(Outside(k), "")
                            << form.name << " running " << way.name << " by its "
                            << kMovedNames[int(moved)] << (log ? ", log axes" : ", linear axes")
                            << (clipping ? ", clipped" : "");
                        if (clipping == 0) {
                            for (const Shape& sh : k.shapes)
                                ranOff = ranOff || sh.box.left < -20000 || sh.box.right > 20000 ||
                                         sh.box.top < 16270 - 20000 ||
                                         sh.box.bottom > 16270 + 20000;
                        }
                    }
                }
            }
        // Areas are always drawn through the frame's clip.
        if (form.marker != kVArea && form.marker != kHArea) {
            EXPECT_TRUE(ranOff) << form.name;
        }
    }
    EXPECT_TRUE(boxes.Shown().empty());
}

} // namespace
