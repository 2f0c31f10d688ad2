#pragma once
// Writing the graph page into a file: as a placeable Windows metafile, as a kvx
// vector file, or through an external filter program that converts a temporary
// kvx file into a format of its own. Each writer first measures the drawing
// (OUT_EXTENT) and then draws it in its output mode; each shows its own messages
// (owned by the page's owner window, no caption, stop icon).
//
// The files the user names are written through a temporary file beside them (a
// filter's in a folder of its own) and take the name only when complete, so a failed export leaves an existing file as
// it was. An export cut short with Escape still keeps what it wrote (string 108
// says the result is not correct). Temporary files in the system's temporary
// folder are removed on every way out.

#include "model/graphfile.h"
#include "platform/dc.h"
#include "platform/geometry.h"

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

class TMetaFileDC;

// What the writers need of the page and of the application.
struct ExportPage {
    // Draws the whole page in an output mode (the chart window's DrawGraph).
    std::function<void(int mode, TDC& dc, FILE* file, TRect* extent)> DrawGraph;
    int PrintableWidth = 0;    // twips, the document's page
    int PrintableHeight = 0;
    TRect Sheet;               // the whole paper in page twips
    int WMFMargin = 60;        // twips around a metafile's drawing
    int GraphFileVersion = 1340;
    void* Owner = nullptr;     // the window owning the messages
};

// The page of a document: its axis sets drawn by the render library's page pass,
// the printable size from its page settings.
ExportPage MakeExportPage(const GraphDocument& doc, int wmfMargin, void* owner);

// The drawing's extent in page twips (empty when nothing is drawn).
TRect MeasurePage(const ExportPage& page);

// The window of a metafile picture of a drawing, in page twips: the extent
// widened by margin twips on every side, each side at least one twip. A metafile
// holds signed 16-bit coordinates, relative to the window where it lies beyond
// them, so a window may span 32,767 twips a side. Along a side that spans more
// (something drawn without clipping runs far off the sheet) the window is the
// part of it that holds all that is drawn on the sheet, with its margin (where
// nothing is, the extent's edge nearest the sheet), and reaches from there
// toward what runs off up to that span, shared out evenly where the drawing runs
// off both ways; the drawing is then cut at its edges (Cut). Given the drawing
// (the page drawn on a device context; false when Escape stopped it), what is
// drawn on a sheet longer than that span is its ink there, not the extent's part
// up to the sheet's edge; and every side of a window that cuts the drawing is
// then moved in to the ink inside the window, with the margin, along both axes:
// no copy carries blank paper where the drawing runs off. Fits is false only
// where even the sheet's drawing spans more than 16 bits hold; along such a side
// Window is then that drawing alone (the window a metafile would take without
// the 16-bit limit, for a picture that has none), its sides at the ink as well.
// Stopped: Escape stopped a drawing that measured the ink; what it did not
// measure is then as the extent alone tells it.
struct MetafileWindow {
    TRect Window;
    bool Fits = true;
    bool Cut = false;
    bool Stopped = false;
};
MetafileWindow MetafileWindowFor(const TRect& extent, int margin, const TRect& sheet,
                                 const std::function<bool(TDC&)>& draw = {});

// Sets a metafile being recorded up for a picture in the window w: the mapping,
// the window's extent and origin, and where w cuts the drawing a clip of the
// window; a window that cuts or lies beyond 16-bit coordinates is recorded
// relative to its centre, and the drawing cut at its edges (TMetaFileDC::CutTo).
void StartPageMetafile(TMetaFileDC& dc, const MetafileWindow& w);

// A placeable metafile of the page in the window MetafileWindowFor gives (WMFMargin
// around the drawing), 1440 units per inch: 1 when written (also after an Escape
// abort, with string 108), 0 after a message ("File Open Error", string 26 or 27,
// string 1404 when even the sheet's drawing spans more than the format's 16-bit
// coordinates, or string 108 when Escape stopped the drawing that would tell
// whether it does before it could; nothing is written then).
int ExportPlaceableMetafile(const ExportPage& page, const std::string& outputFile);

// The kvx file of the page: 1 when written completely; 0 after "File open
// error!!", string 26 on a failed write, or string 108 after an Escape abort (the
// file then stays as written). Both exports tell another save or program that
// holds the file (1446, 1447), or another program's file put under its name
// meanwhile (1408), in place of 26, and where a file stays that is not under the
// name (1451 to 1453).
int ExportVectorFile(const ExportPage& page, const std::string& outputFile);

// How an external filter is started: the program, then the temporary kvx file,
// "-o" joined to the output file, and the option's words. Every part is one
// argument of its own (names with blanks stay whole); a program text that does
// not name an existing file is split into words too, the first being the
// program, so that "interpreter script" works as on a command line. Words may be
// grouped with double quotes. Stored Windows paths are made local.
struct FilterCommand {
    std::string program;
    std::vector<std::string> arguments;
};
FilterCommand MakeFilterCommand(const std::string& program, const std::string& kvxFile,
                                const std::string& outputFile, const std::string& option);

// Writes the page into a temporary kvx file, runs the filter on it and waits for
// it to end, polling the Escape check; Escape ends the filter (string 108). The
// filter is told a name not made yet that ends in the output's own file name (the
// last component of the name given), in a new folder beside the output (symbolic
// links followed) that only the user may enter (kv::FilterFolder), a name that
// leads nowhere once the filter has ended. The file the filter makes there
// replaces the output, with the old file's owner and group (where they can be
// given) and extended attributes, and the filter's bits narrowed to the old
// file's (a new file's, for a new output), only when the filter ends normally
// with exit code 0 and made a regular file of one name; the folder is removed
// with all in it on every way out, so after any other end the output is exactly
// as it was. An output that the other writers refuse (write-protected, not a
// regular file) or beside which no folder can be made (a folder that takes no
// new file) is refused before anything is drawn, with "File open error!!"; an
// empty output name is handed to the filter as "-o" alone.
// 1 when the filter ran, ended with exit code 0 and its file took the output's
// name; 0 when the kvx file was not written (ExportVectorFile's message), the
// program did not start (string 1401), ended with another code (string 1402),
// crashed (string 1403), made no file (string 1406) or left something else than
// a regular file of one name there (a symbolic link, a second name of another
// file: string 1407), or its file could not be opened (string 27 where the
// filter let no one open it; the disk's failure at that open, string 26), synced
// or renamed (string 26), or another program's file took the output's name (string
// 1408). Where the filter was told its name through /proc, 1402 and 1406 go on to
// say why a filter in a sandbox of its own fails there (string 1450). The
// temporary kvx file is removed once the program has ended.
int RunExportFilter(const ExportPage& page, const std::string& program,
                    const std::string& outputFile, const std::string& option);
