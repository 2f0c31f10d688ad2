/*
 * Gives code written against Win32 window messages a Qt widget to live in. TWindow keeps a QImage
 * the size of the client area; invalid regions are collected and painted into it by Paint through
 * PaintNow, triggered by a low-priority posted event much like WM_PAINT, and the Client widget
 * copies the image to the screen. Client turns Qt mouse and key events into the Ev* handlers, and
 * the scroll bars keep SCROLLINFO state and report Win32 scroll codes. Client device contexts draw
 * straight onto the same image through ClientDCBackend, which the window flushes before it paints,
 * scrolls or resizes. While a paint or an escape poll runs, the image is held: resizes wait and
 * client DCs draw nothing.
 */
#include "chart/winlayer/window.h"

#include "chart/winlayer/cursors.h"
#include "chart/winlayer/escapepoll.h"
#include "chart/winlayer/keys.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QScrollBar>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <functional>

// The QPainter backend of the device context; the client device contexts wrap it
// to learn which pixels each call touched.
namespace kv::detail {
// Client DCs call this with the backing image as device and a null painter.
std::unique_ptr<TDCBackend> MakePainterBackend(QPaintDevice* device, QPainter* painter,
                                               const TDeviceInfo& info);
}

namespace kv::win {

namespace {

QColor ToQColor(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }

QRect ToQRect(const TRect& r) {
    // Normalized first, so a rectangle given with right < left still yields a non-negative size.
    const TRect n = r.Normalized();
    return QRect(QPoint(n.left, n.top), QSize(n.Width(), n.Height()));
}

// TRect's right and bottom are exclusive: QRect(0, 0, 10x5) becomes (0, 0, 10, 5).
TRect ToTRect(const QRect& r) { return TRect(r.left(), r.top(), r.left() + r.width(), r.top() + r.height()); }

// Builds the MK_ flag word Win32 mouse messages carry; Alt has no MK_ flag and is dropped.
UINT ModKeys(Qt::MouseButtons buttons, Qt::KeyboardModifiers mods) {
    UINT k = 0;
    if (buttons & Qt::LeftButton) k |= MK_LBUTTON;
    if (buttons & Qt::RightButton) k |= MK_RBUTTON;
    if (buttons & Qt::MiddleButton) k |= MK_MBUTTON;
    if (mods & Qt::ShiftModifier) k |= MK_SHIFT;
    if (mods & Qt::ControlModifier) k |= MK_CONTROL;
    return k;
}

TPoint ToTPoint(const QPointF& p) {
    // toPoint rounds, so 3.6 becomes 4.
    const QPoint q = p.toPoint();
    return {q.x(), q.y()};
}

QEvent::Type PaintRequestEvent() {
    // Registered on the first call only; the static keeps the same type for every later call, so
    // event() can recognise its own requests.
    static const auto type = QEvent::Type(QEvent::registerEventType());
    return type;
}

// The largest position of a bar: nMax - (nPage - 1), never below nMin.
int MaxScrollPos(const SCROLLINFO& s) {
    // 64-bit arithmetic so an nMax near INT_MAX or a huge nPage cannot overflow. Example: nMin 0,
    // nMax 99, nPage 10 gives 99 - 9 = 90; a page of 0 gives nMax itself; a page wider than the
    // range gives a value below nMin, which the clamp raises to nMin.
    std::int64_t maxPos = std::int64_t(s.nMax) - std::max<std::int64_t>(std::int64_t(s.nPage) - 1, 0);
    return int(std::clamp<std::int64_t>(maxPos, s.nMin, INT_MAX));
}

}  // namespace

// ---- The client area widget: input in, pixels out.

class TWindow::Client final : public QWidget {
public:
    explicit Client(TWindow* owner) : QWidget(owner), owner_(owner) {
        // No system background, since paintEvent covers every pixel of its region itself, from the
        // image or with the background colour. Mouse tracking lets moves reach EvMouseMove with no
        // button held.
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::StrongFocus);
        setMouseTracking(true);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }

protected:
    void paintEvent(QPaintEvent* e) override {
        // Pending client DC drawing must land in the image before the image is copied out.
        owner_->FlushClientDCs();
        QPainter p(this);
        const QImage& img = owner_->backing_;
        for (const QRect& r : e->region()) {
            const QRect have = r & img.rect();
            if (!have.isEmpty()) p.drawImage(have.topLeft(), img, have);
            // Outside the image (a resize still waits): background.
            QRegion rest = QRegion(r) - QRegion(have);
            for (const QRect& q : rest) p.fillRect(q, ToQColor(owner_->background_));
        }
    }
    // The owner may defer changing the image until a paint or escape poll is over.
    void resizeEvent(QResizeEvent*) override { owner_->ClientResized(size()); }
    void mousePressEvent(QMouseEvent* e) override {
        // In a press event Qt's buttons() already includes the pressed button, as MK_ flags do in
        // a button-down message. Only left and right presses reach the window.
        const UINT keys = ModKeys(e->buttons(), e->modifiers());
        if (e->button() == Qt::LeftButton) owner_->EvLButtonDown(keys, ToTPoint(e->position()));
        else if (e->button() == Qt::RightButton) owner_->EvRButtonDown(keys, ToTPoint(e->position()));
    }
    // Qt sends the second press of a double click as a double-click event, as
    // Win32 does for a class with double clicks: down, up, double click, up.
    void mouseDoubleClickEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton)
            owner_->EvLButtonDblClk(ModKeys(e->buttons(), e->modifiers()), ToTPoint(e->position()));
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        // At release, buttons() no longer includes the released button.
        if (e->button() == Qt::LeftButton)
            owner_->EvLButtonUp(ModKeys(e->buttons(), e->modifiers()), ToTPoint(e->position()));
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        owner_->EvMouseMove(ModKeys(e->buttons(), e->modifiers()), ToTPoint(e->position()));
    }
    void keyPressEvent(QKeyEvent* e) override {
        // Keys with no virtual key go to QWidget's default handling, so parents still see them;
        // key releases are not forwarded at all.
        const UINT vk = VirtualKeyFromQt(e->key(), e->modifiers());
        if (vk == 0) {
            QWidget::keyPressEvent(e);
            return;
        }
        // One repeat per event; auto-repeat is marked with KF_REPEAT.
        owner_->EvKeyDown(vk, 1, e->isAutoRepeat() ? KF_REPEAT : 0);
    }
    // Tab and Shift+Tab are keys of the page, not focus moves.
    bool focusNextPrevChild(bool) override { return false; }

private:
    // The parent window, which owns this widget through Qt parenting and so outlives it.
    TWindow* owner_;
};

// ---- Scroll bars that report Win32's codes.

namespace {

class Win32ScrollBar final : public QScrollBar {
public:
    Win32ScrollBar(Qt::Orientation o, QWidget* parent, std::function<void(bool, int)> released)
        : QScrollBar(o, parent), released_(std::move(released)) {
        // Never takes focus, so keys stay with the client.
        setFocusPolicy(Qt::NoFocus);
        setSingleStep(1);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* e) override {
        // Read before the base handler runs, since it ends the drag; the callback then learns
        // whether the thumb was dragged and where it was let go.
        const bool wasDown = isSliderDown();
        const int pos = sliderPosition();
        QScrollBar::mouseReleaseEvent(e);
        if (e->button() == Qt::LeftButton && released_) released_(wasDown, pos);
    }
    // The page view has no wheel handling; Qt's wheel scrolling of the bar would
    // move the view without the window's knowledge.
    void wheelEvent(QWheelEvent* e) override { e->ignore(); }
    // Ignored like the wheel, so it passes on to the parent.
    void contextMenuEvent(QContextMenuEvent* e) override { e->ignore(); }

private:
    std::function<void(bool, int)> released_;
};

}  // namespace

// ---- Client device contexts.

class TWindow::ClientDCBackend final : public TDCBackend {
public:
    // Registers itself so the window can flush it before painting, scrolling or resizing, and
    // detach it when the window is destroyed.
    explicit ClientDCBackend(TWindow* w) : window_(w) { w->clientDCs_.push_back(this); }
    ~ClientDCBackend() override {
        // Queued drawing reaches the image before the backend leaves the list.
        Flush();
        if (window_) std::erase(window_->clientDCs_, this);
    }
    // Called from the window's destructor: after it every draw is a no-op and GetDeviceCaps falls
    // back to 96 dpi and a zero size.
    void Detach() {
        Flush();
        window_ = nullptr;
    }

    // Sizes come from the backing image. Millimetres from pixels: 960 pixels at 96 dpi give 960 *
    // 25.4 / 96 = 254.
    int GetDeviceCaps(int index) const override {
        const int dpiX = window_ ? window_->GetLogPixelsX() : 96;
        const int dpiY = window_ ? window_->GetLogPixelsY() : 96;
        const int w = window_ ? window_->backing_.width() : 0;
        const int h = window_ ? window_->backing_.height() : 0;
        switch (index) {
        case TECHNOLOGY: return DT_RASDISPLAY;
        case HORZSIZE: return int(w * 25.4 / dpiX);
        case VERTSIZE: return int(h * 25.4 / dpiY);
        case HORZRES: return w;
        case VERTRES: return h;
        case BITSPIXEL: return 32;
        case PLANES: return 1;
        case NUMCOLORS: return -1;
        case RASTERCAPS: return 1;
        case LOGPIXELSX: return dpiX;
        case LOGPIXELSY: return dpiY;
        default: return 0;
        }
    }

    bool Rasterises() override {
        // Each drawing call goes through Begin; when it yields null (no window, no image, or a
        // paint running) the call is dropped.
        TDCBackend* in = Begin();
        return in && in->Rasterises();
    }
    void Line(const TDC& dc, TPoint a, TPoint b) override {
        if (TDCBackend* in = Begin()) {
            in->Line(dc, a, b);
            // One pixel is added to right and bottom because TRect is exclusive; Touched then
            // widens by the pen.
            Touched(dc, {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x) + 1, std::max(a.y, b.y) + 1});
        }
    }
    void Polyline(const TDC& dc, const TPoint* pts, int n) override {
        if (TDCBackend* in = Begin()) {
            in->Polyline(dc, pts, n);
            Touched(dc, Bounds(pts, n));
        }
    }
    void Polygon(const TDC& dc, const TPoint* pts, int n) override {
        if (TDCBackend* in = Begin()) {
            in->Polygon(dc, pts, n);
            Touched(dc, Bounds(pts, n));
        }
    }
    void Rectangle(const TDC& dc, const TRect& r) override {
        if (TDCBackend* in = Begin()) {
            in->Rectangle(dc, r);
            Touched(dc, r);
        }
    }
    void Ellipse(const TDC& dc, const TRect& r) override {
        if (TDCBackend* in = Begin()) {
            in->Ellipse(dc, r);
            Touched(dc, r);
        }
    }
    void RoundRect(const TDC& dc, const TRect& r, TSize corner) override {
        if (TDCBackend* in = Begin()) {
            in->RoundRect(dc, r, corner);
            Touched(dc, r);
        }
    }
    COLORREF SetPixel(const TDC& dc, TPoint p, COLORREF c) override {
        if (TDCBackend* in = Begin()) {
            COLORREF done = in->SetPixel(dc, p, c);
            Touched(dc, {p.x, p.y, p.x + 1, p.y + 1});
            return done;
        }
        return CLR_INVALID;
    }
    void Text(const TDC& dc, const TTextGlyph& g) override {
        if (TDCBackend* in = Begin()) {
            in->Text(dc, g);
            // The exact text extent is not known here, so a square reaching the sum of advance,
            // ascent and descent around the origin is marked in every direction. Example: advance
            // 40, ascent 10, descent 3 give reach 55, a 110 by 110 square.
            const int reach = int(g.advance + g.ascent + g.descent) + 2;
            Touched(dc, {g.origin.x - reach, g.origin.y - reach, g.origin.x + reach, g.origin.y + reach});
        }
    }
    // The inner backend is dropped after flushing, so the next draw opens a fresh one; while none
    // exists, the image is free for others.
    void Flush() override {
        if (inner_) inner_->Flush();
        inner_.reset();
    }

private:
    static TRect Bounds(const TPoint* pts, int n) {
        // An exclusive bounding rectangle; empty for n <= 0.
        if (n <= 0) return {};
        TRect r(pts[0].x, pts[0].y, pts[0].x + 1, pts[0].y + 1);
        for (int i = 1; i < n; ++i) {
            r.left = std::min(r.left, pts[i].x);
            r.top = std::min(r.top, pts[i].y);
            r.right = std::max(r.right, pts[i].x + 1);
            r.bottom = std::max(r.bottom, pts[i].y + 1);
        }
        return r;
    }

    TDCBackend* Begin() {
        // A paint runs with its own painter on the image; nothing else may paint
        // there meanwhile.
        if (!window_ || window_->backing_.isNull() || window_->inPaint_) return nullptr;
        // The inner backend lives across calls until Flush. Before opening one, every other client
        // DC is flushed, so only one paints on the image at a time.
        if (!inner_) {
            for (ClientDCBackend* other : window_->clientDCs_)
                if (other != this) other->Flush();
            inner_ = kv::detail::MakePainterBackend(&window_->backing_, nullptr, window_->DeviceInfo());
        }
        return inner_.get();
    }

    void Touched(const TDC& dc, TRect r) {
        if (!window_) return;
        // Widened by the pen width plus 2 to cover wide pens and edge pixels: a pen of 3 grows the
        // rectangle by 5 on every side. Only the screen is updated; the area is not marked
        // invalid, so Paint is not called for it.
        const int grow = std::max(1, dc.DevicePenWidth()) + 2;
        r.Inflate(grow, grow);
        window_->ShowTouched(ToQRect(r));
    }

    TWindow* window_;
    std::unique_ptr<TDCBackend> inner_;
};

// ---- The window.

TWindow::TWindow(QWidget* parent) : QWidget(parent) {
    client_ = new Client(this);
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    // Each bar reports through lambdas that capture its index. The bars start with
    // SIF_DISABLENOSCROLL, so with nothing to scroll they show, disabled.
    for (int bar : {SB_HORZ, SB_VERT}) {
        auto* sb = new Win32ScrollBar(bar == SB_HORZ ? Qt::Horizontal : Qt::Vertical, this,
                                 [this, bar](bool wasDown, int pos) { ScrollReleased(bar, wasDown, pos); });
        bars_[bar] = sb;
        connect(sb, &QAbstractSlider::actionTriggered, this, [this, bar](int action) { ScrollAction(bar, action); });
        info_[bar].fMask = SIF_DISABLENOSCROLL;
        ApplyScrollBar(bar);
    }
    // Fixed thickness keeps the client size steady except when a bar is shown or hidden; the
    // corner fills the gap when both show.
    bars_[SB_VERT]->setFixedWidth(bars_[SB_VERT]->sizeHint().width());
    bars_[SB_HORZ]->setFixedHeight(bars_[SB_HORZ]->sizeHint().height());
    corner_ = new QWidget(this);
    corner_->setFixedSize(bars_[SB_VERT]->sizeHint().width(), bars_[SB_HORZ]->sizeHint().height());
    grid->addWidget(client_, 0, 0);
    grid->addWidget(bars_[SB_VERT], 0, 1);
    grid->addWidget(bars_[SB_HORZ], 1, 0);
    grid->addWidget(corner_, 1, 1);
    // Focus given to the window goes to the client, which receives the keys.
    setFocusProxy(client_);
    SetCursor(IDC_ARROW);
}

TWindow::~TWindow() {
    // Client DCs can outlive the window; detaching flushes them and clears their pointer to it.
    for (ClientDCBackend* dc : clientDCs_) dc->Detach();
    clientDCs_.clear();
}

// The default handlers do nothing; subclasses override the ones they need.
void TWindow::Paint(TDC&, bool, const TRect&) {}
void TWindow::EvSize(UINT, const TSize&) {}
void TWindow::EvHScroll(UINT, int) {}
void TWindow::EvVScroll(UINT, int) {}
void TWindow::EvLButtonDown(UINT, const TPoint&) {}
void TWindow::EvMouseMove(UINT, const TPoint&) {}
void TWindow::EvLButtonUp(UINT, const TPoint&) {}
void TWindow::EvLButtonDblClk(UINT, const TPoint&) {}
void TWindow::EvRButtonDown(UINT, const TPoint&) {}
void TWindow::EvKeyDown(UINT, UINT, UINT) {}

void TWindow::Create() {
    // Runs once; showEvent calls it on the first show when it has not been called. SetupWindow
    // runs before the first EvSize.
    if (created_) return;
    created_ = true;
    SetupWindow();
    // As Win32 does after creating a window of some size: its size message.
    if (!backing_.isNull()) EvSize(SIZE_RESTORED, TSize(backing_.width(), backing_.height()));
}

QWidget* TWindow::ClientWidget() const { return client_; }

// The image size, which can lag the widget until a pending resize is applied.
TRect TWindow::GetClientRect() const { return TRect(0, 0, backing_.width(), backing_.height()); }

void TWindow::SetClientSize(int w, int h) {
    // The visible bars' thickness is added, so the client itself gets w by h. isVisibleTo answers
    // even while the window is hidden.
    int extraW = bars_[SB_VERT]->isVisibleTo(this) ? bars_[SB_VERT]->width() : 0;
    int extraH = bars_[SB_HORZ]->isVisibleTo(this) ? bars_[SB_HORZ]->height() : 0;
    resize(std::max(0, w) + extraW, std::max(0, h) + extraH);
    if (layout()) layout()->activate();
    // A hidden widget hears of its size only when shown: give the client its size
    // now, so that the window answers with it at once.
    if (client_->size() != QSize(w, h)) client_->resize(w, h);
    // ClientResized may still defer the image change if the image is in use.
    if (backing_.size() != client_->size()) ClientResized(client_->size());
}

void TWindow::SetLogPixels(int x, int y) {
    logPixelsX_ = x;
    logPixelsY_ = y;
}

// A positive set value wins; otherwise the widget's logical dpi, at least 1, since it divides in
// GetDeviceCaps and in the image's dots-per-metre.
int TWindow::GetLogPixelsX() const { return logPixelsX_ > 0 ? logPixelsX_ : std::max(1, client_->logicalDpiX()); }
int TWindow::GetLogPixelsY() const { return logPixelsY_ > 0 ? logPixelsY_ : std::max(1, client_->logicalDpiY()); }

// Takes effect at the next erase, fill of a new image area or paint outside the image.
void TWindow::SetBackgroundColor(COLORREF color) { background_ = color; }

TDeviceInfo TWindow::DeviceInfo() const {
    TDeviceInfo info;
    info.logPixelsX = GetLogPixelsX();
    info.logPixelsY = GetLogPixelsY();
    info.technology = DT_RASDISPLAY;
    return info;
}

// ---- Painting.

void TWindow::InvalidateRect(const TRect& r, bool erase) {
    // Clipped to the image, so invalidating before the image exists does nothing. The erase
    // request stays set until the next paint.
    const QRect q = ToQRect(r) & backing_.rect();
    if (q.isEmpty()) return;
    invalid_ += q;
    if (erase) eraseNeeded_ = true;
    SchedulePaint();
}

void TWindow::Invalidate(bool erase) { InvalidateRect(GetClientRect(), erase); }

// Removes without rescheduling; an already posted request still runs and finds less or nothing to
// paint.
void TWindow::ValidateRect(const TRect& r) { invalid_ -= ToQRect(r); }

// Paints at once instead of waiting for the posted request; while a paint or escape poll runs it
// does nothing and the area stays invalid.
void TWindow::UpdateWindow() { PaintNow(); }

void TWindow::SchedulePaint() {
    // paintPosted_ keeps at most one request in the queue; event() clears it when the request
    // arrives.
    if (paintPosted_) return;
    paintPosted_ = true;
    // Like WM_PAINT: after whatever else is waiting.
    QCoreApplication::postEvent(this, new QEvent(PaintRequestEvent()), Qt::LowEventPriority);
}

bool TWindow::event(QEvent* e) {
    if (e->type() == PaintRequestEvent()) {
        paintPosted_ = false;
        // A hidden window drops the request; showEvent posts again if invalid area remains.
        if (!isVisible()) return true;  // painted when shown
        // False means the image is busy: post again and retry later.
        if (!PaintNow()) SchedulePaint();
        return true;
    }
    return QWidget::event(e);
}

void TWindow::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    if (!created_) Create();
    if (!invalid_.isEmpty()) SchedulePaint();
}

bool TWindow::PaintNow() {
    // Returns false only when it cannot paint now. The pending resize is applied first so the
    // region fits the current image.
    if (inPaint_ || EscapePollPumping()) return false;
    ApplyPendingResize();
    if (invalid_.isEmpty() || backing_.isNull()) return true;
    const QRegion region = invalid_;
    const bool erase = eraseNeeded_;
    // Cleared before Paint runs, so areas invalidated from inside Paint wait for the next round
    // instead of being lost.
    invalid_ = QRegion();
    eraseNeeded_ = false;
    FlushClientDCs();
    const QRect bounds = region.boundingRect();
    if (erase) {
        QPainter p(&backing_);
        // The whole bounding rectangle is erased, not just the region, since Paint receives that
        // rectangle.
        p.fillRect(bounds, ToQColor(background_));
    }
    // inPaint_ blocks client DCs and nested PaintNow calls; Done resets it when the scope ends,
    // even by an exception.
    inPaint_ = true;
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{inPaint_};
    {
        TDC dc(&backing_, DeviceInfo());
        const TRect rect = ToTRect(bounds);
        // Drawing outside the painted rectangle is clipped away.
        dc.IntersectClipRect(rect);
        Paint(dc, erase, rect);
        // The TDC's scope ends before update, so all its drawing is in the image when the screen
        // asks for it.
        dc.Flush();
    }
    client_->update(bounds);
    return true;
}

void TWindow::ClientResized(const QSize& size) {
    // A second resize before the first is applied only overwrites pendingSize_.
    pendingSize_ = size;
    resizePending_ = true;
    if (inPaint_ || EscapePollPumping()) {
        // The image is in use: take the new size once the paint or poll is over.
        SchedulePaint();
        return;
    }
    ApplyPendingResize();
}

void TWindow::ApplyPendingResize() {
    if (!resizePending_) return;
    resizePending_ = false;
    // Negative sizes become 0; an empty size leaves a null image, so paints and client DCs draw
    // nothing until the size grows.
    const QSize size = pendingSize_.expandedTo(QSize(0, 0));
    if (size == backing_.size()) return;
    FlushClientDCs();
    QImage img;
    if (!size.isEmpty()) {
        img = QImage(size, QImage::Format_RGB32);
        img.fill(ToQColor(background_));
        // The pixels of the part that stays, as a window keeps them.
        if (!backing_.isNull()) {
            QPainter p(&img);
            p.setCompositionMode(QPainter::CompositionMode_Source);
            p.drawImage(0, 0, backing_);
        }
        // Dots per metre from dots per inch: 96 / 0.0254 = 3779.5, rounded to 3780.
        const int dpmX = int(GetLogPixelsX() / 0.0254 + 0.5);
        const int dpmY = int(GetLogPixelsY() / 0.0254 + 0.5);
        img.setDotsPerMeterX(dpmX);
        img.setDotsPerMeterY(dpmY);
    }
    const QRect old = backing_.rect();
    backing_ = img;
    // Invalid area beyond the new size is dropped; newly exposed area is invalidated with erase.
    // Growing 100x50 to 120x50 invalidates columns 100 to 119.
    invalid_ &= backing_.rect();
    QRegion uncovered = QRegion(backing_.rect()) - QRegion(old);
    if (!uncovered.isEmpty()) {
        invalid_ += uncovered;
        eraseNeeded_ = true;
        SchedulePaint();
    }
    // Only after Create, which sends the first EvSize itself.
    if (created_) EvSize(SIZE_RESTORED, TSize(size.width(), size.height()));
}

void TWindow::ScrollWindow(int dx, int dy, const TRect* scroll, const TRect* clip) {
    // Pixels in s move by dx and dy, clipped to c. Example: s 0..100 wide, dx = -10: dest is
    // 0..90, copied from 10..100, and the strip 90..100 is left uncovered and invalidated with
    // erase.
    if (dx == 0 && dy == 0) return;
    ApplyPendingResize();
    const QRect client = backing_.rect();
    const QRect s = (scroll ? ToQRect(*scroll) : client) & client;
    const QRect c = (clip ? ToQRect(*clip) : client) & client;
    if (s.isEmpty() || c.isEmpty()) return;
    FlushClientDCs();
    const QRect dest = s.translated(dx, dy) & c;
    if (!dest.isEmpty()) {
        // Copied out first because source and destination overlap.
        const QImage part = backing_.copy(dest.translated(-dx, -dy));
        QPainter p(&backing_);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(dest.topLeft(), part);
    }
    // A waiting invalid area moves with the pixels.
    const QRegion inside = invalid_ & s;
    if (!inside.isEmpty()) {
        invalid_ -= inside;
        // Invalid parts moved outside the clip are dropped.
        invalid_ += inside.translated(dx, dy) & c;
    }
    const QRegion uncovered = QRegion(s & c) - QRegion(dest);
    if (!uncovered.isEmpty()) {
        invalid_ += uncovered;
        eraseNeeded_ = true;
        SchedulePaint();
    }
    client_->update(s & c);
}

// The backend registers with this window; the caller owns the returned context.
std::unique_ptr<TDC> TWindow::MakeClientDC() {
    return std::make_unique<TDC>(std::make_unique<ClientDCBackend>(this));
}

void TWindow::FlushClientDCs() {
    for (ClientDCBackend* dc : clientDCs_) dc->Flush();
}

void TWindow::ShowTouched(const QRect& deviceRect) {
    // Only the screen is refreshed; the pixels are already in the image.
    const QRect r = deviceRect & backing_.rect();
    if (!r.isEmpty()) client_->update(r);
}

// ---- Scroll bars.

QScrollBar* TWindow::ScrollBar(int bar) const { return (bar == SB_HORZ || bar == SB_VERT) ? bars_[bar] : nullptr; }

// Fields change only where in.fMask has their flag, and the redraw argument is unused. Returns the
// position after clamping: range 0..99 with page 150 gives page 100 and position 0.
int TWindow::SetScrollInfo(int bar, const SCROLLINFO& in, bool) {
    if (bar != SB_HORZ && bar != SB_VERT) return 0;
    SCROLLINFO& s = info_[bar];
    if (in.fMask & SIF_RANGE) {
        s.nMin = in.nMin;
        s.nMax = in.nMax;
    }
    if (in.fMask & SIF_PAGE) s.nPage = in.nPage;
    if (in.fMask & SIF_POS) s.nPos = in.nPos;
    if (in.fMask & SIF_TRACKPOS) s.nTrackPos = in.nTrackPos;
    // The page never exceeds the range, the position stays where the page fits.
    const std::int64_t range = std::max<std::int64_t>(std::int64_t(s.nMax) - s.nMin + 1, 0);
    if (std::int64_t(s.nPage) > range) s.nPage = UINT(range);
    s.nPos = std::clamp(s.nPos, s.nMin, MaxScrollPos(s));
    // SIF_DISABLENOSCROLL is taken from each call rather than kept, so a call without it turns it
    // off.
    s.fMask = (s.fMask & ~SIF_DISABLENOSCROLL) | (in.fMask & SIF_DISABLENOSCROLL);
    ApplyScrollBar(bar);
    return s.nPos;
}

bool TWindow::GetScrollInfo(int bar, SCROLLINFO& out) const {
    if (bar != SB_HORZ && bar != SB_VERT) return false;
    // Only the fields out.fMask selects are filled; the others stay as they were.
    const UINT mask = out.fMask;
    const SCROLLINFO& s = info_[bar];
    if (mask & SIF_RANGE) {
        out.nMin = s.nMin;
        out.nMax = s.nMax;
    }
    if (mask & SIF_PAGE) out.nPage = s.nPage;
    if (mask & SIF_POS) out.nPos = s.nPos;
    if (mask & SIF_TRACKPOS) out.nTrackPos = s.nTrackPos;
    return true;
}

int TWindow::SetScrollPos(int bar, int pos, bool redraw) {
    if (bar != SB_HORZ && bar != SB_VERT) return 0;
    const int old = info_[bar].nPos;
    SCROLLINFO in;
    // Passes the current SIF_DISABLENOSCROLL on, since SetScrollInfo replaces that bit with the
    // call's.
    in.fMask = SIF_POS | (info_[bar].fMask & SIF_DISABLENOSCROLL);
    in.nPos = pos;
    SetScrollInfo(bar, in, redraw);
    return old;
}

int TWindow::GetScrollPos(int bar) const { return (bar == SB_HORZ || bar == SB_VERT) ? info_[bar].nPos : 0; }

void TWindow::ApplyScrollBar(int bar) {
    const SCROLLINFO& s = info_[bar];
    QScrollBar* sb = bars_[bar];
    // Qt's maximum is the last position, not nMax. applyingBars_ marks the window's own updates;
    // ScrollAction ignores actions while it is set.
    const int maxPos = MaxScrollPos(s);
    const bool canScroll = maxPos > s.nMin;
    applyingBars_ = true;
    sb->setRange(s.nMin, maxPos);
    sb->setPageStep(int(std::clamp<UINT>(s.nPage, 1u, UINT(INT_MAX))));
    // Not moved while dragged, so the thumb does not jump away from the mouse.
    if (!sb->isSliderDown()) sb->setValue(s.nPos);
    applyingBars_ = false;
    // With SIF_DISABLENOSCROLL the bar stays shown, disabled when nothing scrolls; otherwise it
    // hides, and the layout then resizes the client.
    if (s.fMask & SIF_DISABLENOSCROLL) {
        sb->setEnabled(canScroll);
        sb->setVisible(true);
    } else {
        sb->setEnabled(true);
        sb->setVisible(canScroll);
    }
    if (corner_) corner_->setVisible(bars_[SB_HORZ]->isVisibleTo(this) && bars_[SB_VERT]->isVisibleTo(this));
}

void TWindow::ScrollAction(int bar, int action) {
    // Qt slider actions become Win32 codes; only SB_THUMBTRACK carries a thumb position, and other
    // actions are ignored.
    if (applyingBars_) return;
    QScrollBar* sb = bars_[bar];
    UINT code = 0;
    int thumb = 0;
    switch (action) {
    case QAbstractSlider::SliderSingleStepAdd: code = SB_LINEDOWN; break;
    case QAbstractSlider::SliderSingleStepSub: code = SB_LINEUP; break;
    case QAbstractSlider::SliderPageStepAdd: code = SB_PAGEDOWN; break;
    case QAbstractSlider::SliderPageStepSub: code = SB_PAGEUP; break;
    case QAbstractSlider::SliderToMinimum: code = SB_TOP; break;
    case QAbstractSlider::SliderToMaximum: code = SB_BOTTOM; break;
    case QAbstractSlider::SliderMove:
        code = SB_THUMBTRACK;
        thumb = sb->sliderPosition();
        // Kept for GetScrollInfo with SIF_TRACKPOS.
        info_[bar].nTrackPos = thumb;
        break;
    default: return;
    }
    if (bar == SB_HORZ) EvHScroll(code, thumb);
    else EvVScroll(code, thumb);
    // Qt would step the bar on its own; the window alone decides where it stands.
    // A dragged thumb follows the mouse until it is released.
    if (code != SB_THUMBTRACK) {
        applyingBars_ = true;
        // The bar returns to nPos as the handler left it; a handler that set no position leaves
        // the bar where it was.
        sb->setSliderPosition(info_[bar].nPos);
        applyingBars_ = false;
    }
}

void TWindow::ScrollReleased(int bar, bool wasSliderDown, int thumbPos) {
    // Called on a left release: SB_THUMBPOSITION with the drop position if the thumb was dragged,
    // then SB_ENDSCROLL, then the bar is set back to the window's state.
    auto send = [&](UINT code, int pos) {
        if (bar == SB_HORZ) EvHScroll(code, pos);
        else EvVScroll(code, pos);
    };
    // Where the thumb was let go, as Win32 reports it.
    if (wasSliderDown) send(SB_THUMBPOSITION, thumbPos);
    send(SB_ENDSCROLL, 0);
    ApplyScrollBar(bar);
}

// ---- Capture and cursors.

void TWindow::SetCapture() {
    // captured_ is set even while hidden; a grab is taken only when the client is visible and not
    // already grabbing.
    captured_ = true;
    if (client_->isVisible() && QWidget::mouseGrabber() != client_) client_->grabMouse();
}

void TWindow::ReleaseCapture() {
    captured_ = false;
    // Released only if the client holds the grab, so another widget's grab stays.
    if (QWidget::mouseGrabber() == client_) client_->releaseMouse();
}

void TWindow::SetCursor(int id) {
    // The client widget shows the cursor LoadCursor gives for id.
    cursorId_ = id;
    client_->setCursor(LoadCursor(id));
}

}  // namespace kv::win
