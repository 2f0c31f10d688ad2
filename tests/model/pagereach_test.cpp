// How far the drawing of a page reaches on its sheet: the fixed limits on a sheet
// within 30,000 twips of the page origin, as far beyond the farthest edge of a
// larger one; and every axis set of a document carrying its sheet's, read, added
// or on a new printer's page.

#include "model/graphfile.h"

#include "model/boxframe.h"
#include "platform/messagebox.h"
#include "support/helpers/temp_folder.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

namespace {

TEnv Sheet(int paperWidth, int paperHeight, int offsetX = 283, int offsetY = 283) {
    TEnv env;
    env.PaperWidth = paperWidth;
    env.PaperHeight = paperHeight;
    env.PrintOffsetX = offsetX;
    env.PrintOffsetY = offsetY;
    env.PrintableWidth = paperWidth - 2 * offsetX;
    env.PrintableHeight = paperHeight - 2 * offsetY;
    return env;
}

TEST(PageReach, SmallSheetsKeepTheFixedLimitsLargerOnesReachAsFarBeyondTheirFarthestEdge) {
    const struct Case {
        const char* name;
        TEnv env;
        std::int64_t far;  // 0: the fixed limits
    } cases[] = {
        {"page settings of a new document", TEnv(), 0},
        {"A4", Sheet(11906, 16838), 0},
        {"A3 landscape", Sheet(23811, 16838), 0},
        {"far edge at 30,000", Sheet(30283, 20000), 0},
        {"far edge at 30,001", Sheet(20000, 30284), 30001},
        {"A2", Sheet(23811, 33676), 33393},
        {"A1 landscape", Sheet(47679, 33676), 47396},
        {"A0", Sheet(47679, 67408), 67125},
        {"1,000 mm square", Sheet(56693, 56693), 56410},
        // A printable area larger than its paper (a damaged file) counts too, and so
        // does a sheet whose corner lies far up and left of the printable area's.
        {"printable area beyond the paper", [] {
             TEnv e = Sheet(11906, 16838);
             e.PrintableHeight = 40000;
             return e;
         }(), 40000},
        {"paper far up and left", Sheet(11906, 16838, 35000, 0), 35000},
        // Beyond 2^24 twips (about 296 m), only in a damaged file, the reach stops
        // growing: coordinates and their sums stay far inside an int.
        {"damaged: paper of INT_MAX twips", Sheet(INT_MAX, 100, 0, 0), PageReach::MostSheet},
        {"damaged: offsets of INT_MIN", [] {
             TEnv e;
             e.PrintOffsetX = e.PrintOffsetY = INT_MIN;
             return e;
         }(), PageReach::MostSheet},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PageReach r = c.env.Reach();
        if (c.far == 0) {
            EXPECT_EQ(r.OffPage, 32767);
            EXPECT_EQ(r.Unclipped, TRect(-30000, -30000, 30000, 30000));
            continue;
        }
        EXPECT_EQ(r.OffPage, 32767 + c.far);
        EXPECT_EQ(r.Unclipped, TRect(int(-30000 - c.far), int(-30000 - c.far), int(30000 + c.far), int(30000 + c.far)));
        // The sheet lies inside both by more than A4 does (13,162 twips below its
        // foot, 15,929 to the off-page value).
        const TRect s = c.env.SheetRect();
        if (c.far < PageReach::MostSheet) {
            for (int side : {s.left, s.top, s.right, s.bottom}) {
                EXPECT_GE(r.OffPage - std::abs(std::int64_t(side)), 15929);
                EXPECT_GE(r.Unclipped.right - std::abs(std::int64_t(side)), 13162);
            }
        }
    }
}

// A document of two axis sets on a sheet.
GraphDocument TwoSets(const TEnv& env) {
    GraphDocument doc;
    *doc.Env = env;
    doc.AxisSets.Add(new BoxFrame);
    doc.UpdatePageReach();
    return doc;
}

TEST(PageReach, EveryAxisSetOfADocumentCarriesItsSheets) {
    kv::ScriptedMessageBoxes boxes;
    kvtest::TempFolder folder("kv-pagereach-test");
    const TEnv a0 = Sheet(47679, 67408), a4 = Sheet(11906, 16838);

    GraphDocument large = TwoSets(a0);
    for (const BoxFrame* set : large.AxisSets) EXPECT_EQ(set->Reach, a0.Reach());
    // A copy of a set is drawn on the same sheet.
    EXPECT_EQ(BoxFrame(*large.AxisSets[1]).Reach, a0.Reach());
    ASSERT_EQ(WriteGraphFile(large, folder / "a0.kv3"), 1);

    // Read: the file's sheet. Added: the sheet of the document it joins.
    GraphDocument read = TwoSets(a4);
    ASSERT_EQ(ReadGraphFile(read, folder / "a0.kv3"), 1);
    ASSERT_EQ(read.AxisSets.GetItemsInContainer(), 2);
    for (const BoxFrame* set : read.AxisSets) EXPECT_EQ(set->Reach, a0.Reach());

    GraphDocument added = TwoSets(a4);
    ASSERT_EQ(AddGraphFile(added, folder / "a0.kv3"), 1);
    ASSERT_EQ(added.AxisSets.GetItemsInContainer(), 4);
    for (const BoxFrame* set : added.AxisSets) EXPECT_EQ(set->Reach, a4.Reach());
    EXPECT_TRUE(boxes.Shown().empty());
}

}  // namespace
