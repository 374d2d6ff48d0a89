// Cairo under the canvas interface. Solid fills and strokes onto image
// surfaces go through our rasterizer, the coverage of a keyed path kept by the
// canvas for the next frame that draws it the same way; everything else is
// replayed into the context, gradients becoming Cairo linear patterns in the
// user space of the moment they are used.
#include "views/cairo/cairo_canvas.h"

#include "model/check.h"

#include <cairo.h>
#if defined(__linux__)
#include <sched.h>
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>

namespace tw::views {

namespace {

// A tenth of a pixel of flattening error: curves keep their area.
constexpr double kTolerance = 0.1;

bool axisAligned(const cairo_matrix_t& m) {
    return m.xy == 0 && m.yx == 0;
}

int toPixel(double v) {
    return static_cast<int>(std::lround(std::clamp(v, -1e9, 1e9)));
}

// A user rectangle under an axis-aligned map, as whole device pixels.
raster::IRect deviceRect(const cairo_matrix_t& m, double x, double y, double w, double h) {
    double ax = x, ay = y, bx = x + w, by = y + h;
    cairo_matrix_transform_point(&m, &ax, &ay);
    cairo_matrix_transform_point(&m, &bx, &by);
    if (!std::isfinite(ax) || !std::isfinite(ay) || !std::isfinite(bx) || !std::isfinite(by))
        return {};
    return {toPixel(std::min(ax, bx)), toPixel(std::min(ay, by)), toPixel(std::max(ax, bx)),
            toPixel(std::max(ay, by))};
}

// An image surface our own painting can take: 32-bit pixels, one device pixel
// a pixel, whole-pixel offset (returned as the surface's pixel of device 0, 0).
bool plainImage(cairo_surface_t* s, raster::Pixels& px, int& dx, int& dy) {
    if (!s || cairo_surface_get_type(s) != CAIRO_SURFACE_TYPE_IMAGE) return false;
    const cairo_format_t format = cairo_image_surface_get_format(s);
    if (format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB24) return false;
    double sx = 1, sy = 1, ox = 0, oy = 0;
    cairo_surface_get_device_scale(s, &sx, &sy);
    cairo_surface_get_device_offset(s, &ox, &oy);
    if (sx != 1 || sy != 1 || ox != std::round(ox) || oy != std::round(oy) || std::abs(ox) > 1e9 ||
        std::abs(oy) > 1e9)
        return false;
    px.data = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(s));
    px.stride = cairo_image_surface_get_stride(s) / 4;
    px.width = cairo_image_surface_get_width(s);
    px.height = cairo_image_surface_get_height(s);
    dx = static_cast<int>(ox);
    dy = static_cast<int>(oy);
    return px.data != nullptr;
}

// How a path was drawn, and its coverage once kept.
struct CoverageMemo {
    Affine matrix;
    bool stroked = false;
    FillRule rule = FillRule::NonZero;
    double width = 0, dashOffset = 0;
    std::vector<double> dash;
    LineCap cap = LineCap::Butt;
    LineJoin join = LineJoin::Miter;
    raster::IRect bounds;
    // Kept from the second time the path is drawn the same way on: a path
    // drawn differently every frame (a turning wheel) only pays for its painting.
    bool kept = false;
    raster::Coverage coverage;
    int top = 0, bottom = 0;  // the target rows its spans cover, top … bottom − 1

    bool drawnAs(const CoverageMemo& o) const {
        return matrix == o.matrix && stroked == o.stroked && bounds == o.bounds &&
               (stroked ? width == o.width && dashOffset == o.dashOffset && dash == o.dash &&
                              cap == o.cap && join == o.join
                        : rule == o.rule);
    }
};

// What the canvas keeps of a keyed path: the path's last two ways of being
// drawn, the latest first (a wheel body is filled and then stroked every
// frame, and keeps the coverage of both), and a copy of its shape for the
// queue, so a path left as it is (a turning wheel's) is copied once, not
// every frame it is drawn.
struct KeptPath {
    std::uint64_t version = 0;
    std::uint64_t frame = 0;  // the last frame that drew it
    // The path's size when kept: a path that no longer has it is not the one
    // kept, whatever its key says, and is taken afresh.
    std::size_t ops = 0, points = 0;
    std::array<std::shared_ptr<const CoverageMemo>, 2> ways;
    std::shared_ptr<const Path> shape;
};

// A deferred direct drawing, asked for and not yet flushed: kept coverage to
// paint, a path to scan-convert first, or a group's pixels to composite at an
// opacity.
// A cache line or two of its own: two threads scan-convert neighbouring
// drawings at once, each growing its drawing's coverage.
struct alignas(128) PendingDraw {
    // The backdrop's rows, copied over the target's before anything is
    // painted on them (kept by the canvas, which is flushed before changing it).
    const unsigned char* backdrop = nullptr;
    std::shared_ptr<const CoverageMemo> kept;
    cairo_surface_t* layer = nullptr;  // a group's surface, held until composited
    raster::Pixels layerPixels;
    int layerX = 0, layerY = 0;
    double opacity = 1;
    std::shared_ptr<const Path> shape;  // what to scan-convert, shared with what is kept
    Affine matrix;
    bool stroked = false;
    StrokeStyle style;
    FillRule rule = FillRule::NonZero;
    std::shared_ptr<CoverageMemo> keep;  // where the coverage is kept, if it is
    raster::Coverage coverage;           // otherwise here, until it is painted
    int top = 0, bottom = 0;             // the target rows of the spans, once there are any
    cairo_surface_t* surface = nullptr;
    raster::Pixels target;
    raster::IRect whole, clip;
    Colour colour;
    int origin = 0;  // the target's row at the top of the device

    int rows0 = 0, rows1 = 0;  // the device rows it paints, once scan-converted

    // A fill and then a stroke of one keyed path under one map (a wheel body
    // and its outline) flatten it once: the fill into `flat`, which the stroke,
    // linked to the fill by `walkFrom`, reads once `walked` says it is there.
    DrawKey key;  // a fill's key, for the stroke that may follow
    bool shareWalk = false;
    raster::Flattened flat;
    std::atomic<bool> walked{false};
    const PendingDraw* walkFrom = nullptr;

    bool needsRaster() const { return !kept && !layer && !backdrop; }
    void measureRows() {
        rows0 = rows1 = 0;
        raster::IRect box = raster::intersect(clip, {0, 0, target.width, target.height});
        if (backdrop) {
            box = {0, 0, target.width, target.height};
        } else if (layer) {
            box = raster::intersect(
                box, {layerX, layerY, layerX + layerPixels.width, layerY + layerPixels.height});
        } else {
            if (kept) {
                top = kept->top;
                bottom = kept->bottom;
            }
            box.y0 = std::max(box.y0, top);
            box.y1 = std::min(box.y1, bottom);
        }
        if (box.empty()) return;
        rows0 = box.y0 - origin;
        rows1 = box.y1 - origin;
    }
    // Paints device rows b0 … b1 − 1; `next` is where its spans for the next band start.
    void paintBand(int b0, int b1, std::size_t& next) {
        if (rows1 <= b0 || rows0 >= b1) return;
        raster::IRect band = clip;
        band.y0 = std::max(band.y0, b0 + origin);
        band.y1 = std::min(band.y1, b1 + origin);
        if (band.empty()) return;
        if (backdrop) {
            const auto rowBytes = static_cast<std::size_t>(target.stride) * 4;
            const auto from = static_cast<std::size_t>(band.y0) * rowBytes;
            std::memcpy(reinterpret_cast<unsigned char*>(target.data) + from, backdrop + from,
                        static_cast<std::size_t>(band.y1 - band.y0) * rowBytes);
        } else if (layer)
            raster::composite(target, layerPixels, layerX, layerY, opacity, band);
        else
            next = raster::paintRows(target, result(), colour, band, next);
    }
    // A stroke whose fill is still flattening the path on another thread.
    bool waitsForWalk() const {
        return walkFrom && !walkFrom->walked.load(std::memory_order_acquire);
    }
    raster::Coverage& out() { return keep ? keep->coverage : coverage; }
    const raster::Coverage& result() const {
        return kept ? kept->coverage : keep ? keep->coverage : coverage;
    }
    void rasterize(raster::Rasterizer& r) {
        r.reset(whole);
        // A stroke the rasterizer cannot take was sent to Cairo when it was asked for.
        if (stroked && walkFrom) {
            // The fill comes first in the batch, so it is taken first, and its
            // flattening is the first thing it does: a short wait at most.
            while (!walkFrom->walked.load(std::memory_order_acquire)) {
#if defined(__x86_64__) || defined(__i386__)
                __builtin_ia32_pause();
#endif
            }
            raster::addStroke(r, walkFrom->flat, matrix, style, kTolerance);
        } else if (stroked) {
            raster::addStroke(r, *shape, matrix, style, kTolerance);
        } else if (shareWalk) {
            raster::flatten(*shape, matrix, kTolerance, whole, flat);
            walked.store(true, std::memory_order_release);
            raster::addFill(r, flat);
        } else {
            raster::addFill(r, *shape, matrix, kTolerance);
        }
        r.sweep(stroked ? FillRule::NonZero : rule, out());
        // Noted while the spans are in this thread's cache: reading them
        // again to lay out the painting would miss on every drawing.
        const auto& spans = out().spans;
        top = spans.empty() ? 0 : spans.front().y;
        bottom = spans.empty() ? 0 : spans.back().y + 1;
        if (keep) {
            keep->top = top;
            keep->bottom = bottom;
        }
        measureRows();
    }
};

}  // namespace

// The queue of deferred direct drawings. Flushing it (`run`) scan-converts them on this
// thread and its workers, each taking the next one not yet taken, then paints
// them in order, each thread painting its own bands of rows; so the cores share
// a frame without any drawing landing out of order.
class CairoCanvas::DrawQueue {
  public:
    // Every worker started is stopped and joined before the slots it reads go.
    ~DrawQueue() {
        for (auto& w : workers_)
            if (w) {
                tell(*w, Job::Stop);
                w->thread.join();
            }
    }

    explicit DrawQueue(int threads) { setThreads(threads); }

    // This thread and up to kMostDrawThreads − 1 workers.
    void setThreads(int n) { threads_ = std::clamp(n, 1, kMostDrawThreads); }

    // A slot for the next drawing; its buffers are kept from earlier frames.
    // It is handed to the workers only once `publish` says it is filled in.
    PendingDraw& add() {
        if (count_ == kMostPending) run();
        // The slots are a fixed array the workers read while this thread
        // fills the next: a flushed queue starts again from the first.
        TW_CHECK(count_ < kMostPending, "the drawing queue has a free slot after a flush");
        // The slots stay where they are, so the workers may read the ones
        // before while this one is made.
        if (!items_[count_]) items_[count_] = std::make_unique<PendingDraw>();
        PendingDraw& d = *items_[count_++];
        d.kept.reset();
        d.keep.reset();
        d.shape.reset();
        d.coverage.clear();
        d.layer = nullptr;
        d.backdrop = nullptr;
        d.key = {};
        d.shareWalk = false;
        d.walked.store(false, std::memory_order_relaxed);
        d.walkFrom = nullptr;
        return d;
    }

    // The drawing before the last one added, while it is still held back
    // from the workers: only a fill to scan-convert is.
    PendingDraw* heldFill() {
        if (count_ < 2 || published_.load() > count_ - 2) return nullptr;
        return items_[count_ - 2].get();
    }

    // The drawing last added is filled in. The workers start scan-converting
    // as soon as there is something to scan-convert, while the frame goes on.
    void publish() {
        PendingDraw& d = *items_[count_ - 1];
        if (surfaces_.empty() || surfaces_.back() != d.surface) surfaces_.push_back(d.surface);
        if (d.layer) layers_.push_back(d.layer);
        // What paints without scan-converting knows its rows now.
        if (!d.needsRaster()) {
            d.measureRows();
            askedRows_.push_back(
                {count_ - 1, d.rows0, d.rows1, d.kept ? d.kept->coverage.spans.data() : nullptr});
        }
        // A fill to scan-convert is held back until the next drawing comes:
        // a stroke of the same path may yet share its flattening.
        const bool hold = d.needsRaster() && !d.stroked;
        published_.store(hold ? count_ - 1 : count_);
        wake();
        if (!streaming_ && d.needsRaster() && threads_ > 1) {
            startWorkers();
            streaming_ = true;
            ask(Job::Raster);
        }
    }

    bool empty() const { return count_ == 0; }

    void run() {
        if (count_ == 0) return;
        // Workers pay from a drawing to scan-convert, or a good many to
        // paint, on, given more than one core.
        if ((streaming_ || count_ >= 16) && threads_ > 1) {
            startWorkers();
            if (streaming_) {
                published_.store(count_);
                sealed_.store(true);
                wake(true);
                rasterizeShare(own_, ownRows_);
                wait();
            }
            measure();
            ask(Job::Paint);
            paintShare(ownNext_);
            wait();
        } else {
            for (std::size_t i = 0; i < count_; ++i)
                if (items_[i]->needsRaster()) {
                    items_[i]->rasterize(own_);
                    ownRows_.push_back(
                        {i, items_[i]->rows0, items_[i]->rows1, items_[i]->result().spans.data()});
                }
            measure();
            paintShare(ownNext_);
        }
        // The drawings' slots are cold by now: what they hold of the kept
        // coverage is let go when each slot is next used, and only the short
        // lists of surfaces drawn on and layers composited are walked here.
        for (cairo_surface_t* t : surfaces_) cairo_surface_mark_dirty(t);
        for (cairo_surface_t* l : layers_) cairo_surface_destroy(l);
        surfaces_.clear();
        layers_.clear();
        count_ = 0;
        // The workers are idle now: the next batch starts afresh.
        streaming_ = false;
        sealed_.store(false);
        published_.store(0);
        next_.store(0);
    }

  private:
    enum class Job { Raster, Paint, Stop };
    // The rows a drawing paints, noted by the thread that made it ready.
    struct Rows {
        std::size_t item;
        int rows0, rows1;
        const raster::Coverage::Span* spans;  // its spans, if it has any
    };

    // A helper thread with what it keeps of its own: its rasterizer's
    // bookkeeping, written for every edge, the rows of the drawings it made
    // ready and where it is in each drawing's spans, all on cache lines no
    // other thread writes; and its own count of jobs asked and done.
    struct alignas(128) Worker {
        raster::Rasterizer raster;
        std::vector<Rows> rows;
        alignas(128) std::vector<std::size_t> next;
        Job job = Job::Raster;
        alignas(128) std::atomic<std::uint32_t> asked{0};
        alignas(128) std::atomic<std::uint32_t> done{0};
        std::thread thread;
    };

    // The workers this many threads use, started the first time they are needed.
    std::size_t workers() const { return static_cast<std::size_t>(threads_ - 1); }

    void startWorkers() {
        for (std::size_t k = 0; k < workers(); ++k)
            if (!workers_[k]) {
                workers_[k] = std::make_unique<Worker>();
                Worker& w = *workers_[k];
                w.thread = std::thread([this, &w] { serve(w); });
            }
    }

    // Takes the next drawing not yet taken, as long as there are any; a
    // worker waits for more until the batch is sealed, sleeping when the
    // frame is slow to ask.
    void rasterizeShare(raster::Rasterizer& r, std::vector<Rows>& rows) {
        auto more = [this] { return sealed_.load() || next_.load() < published_.load(); };
        auto rasterize = [&](std::size_t i) {
            items_[i]->rasterize(r);
            rows.push_back(
                {i, items_[i]->rows0, items_[i]->rows1, items_[i]->result().spans.data()});
        };
        // A stroke taken while another thread still flattens its fill is
        // put by until that is done, or until there is nothing else to take.
        constexpr std::size_t none = static_cast<std::size_t>(-1);
        std::size_t later = none;
        for (;;) {
            if (later != none && !items_[later]->waitsForWalk()) {
                rasterize(std::exchange(later, none));
                continue;
            }
            std::size_t i = next_.load();
            const bool sealed = sealed_.load();
            const std::size_t ready = published_.load();
            if (i < ready) {
                if (next_.compare_exchange_weak(i, i + 1) && items_[i]->needsRaster()) {
                    if (later == none && items_[i]->waitsForWalk())
                        later = i;
                    else
                        rasterize(i);
                }
                continue;
            }
            if (later != none) {
                rasterize(std::exchange(later, none));
                continue;
            }
            if (sealed) return;
            // Noted before looking again, so a drawing published after the
            // look changes it and the wait returns at once.
            const std::uint32_t seen = progress_.load();
            if (!spinUntil(more) && !more()) progress_.wait(seen);
        }
    }

    // Tells the workers waiting for drawings that there are more: one new
    // drawing wants one of them. That there are no more, all of them.
    void wake(bool all = false) {
        progress_.fetch_add(1);
        if (all)
            progress_.notify_all();
        else
            progress_.notify_one();
    }

    // Lists, band by band of 16 device rows, the drawings that paint in it,
    // in the order they were asked for. The rows each drawing paints were
    // noted where it was made ready, on whichever thread, so nothing here
    // reads the drawings themselves.
    void measure() {
        int from = std::numeric_limits<int>::max(), to = std::numeric_limits<int>::min();
        rows_.assign(count_, {0, 0});
        spans_.assign(count_, nullptr);
        auto note = [&](std::vector<Rows>& list) {
            for (const Rows& r : list) {
                if (r.rows1 <= r.rows0) continue;
                rows_[r.item] = {r.rows0, r.rows1};
                spans_[r.item] = r.spans;
                from = std::min(from, r.rows0);
                to = std::max(to, r.rows1);
            }
            list.clear();
        };
        note(askedRows_);
        note(ownRows_);
        for (auto& w : workers_)
            if (w) note(w->rows);
        firstBand_ = 0;
        bandAt_.assign(1, 0);
        bandItems_.clear();
        band_.store(0);
        if (to <= from) return;
        firstBand_ = from >> 4;
        const int bands = ((to - 1) >> 4) - firstBand_ + 1;
        bandAt_.assign(static_cast<std::size_t>(bands) + 1, 0);
        for (const auto& [r0, r1] : rows_)
            if (r1 > r0)
                for (int b = (r0 >> 4) - firstBand_; b <= ((r1 - 1) >> 4) - firstBand_; ++b)
                    ++bandAt_[static_cast<std::size_t>(b) + 1];
        for (std::size_t b = 1; b < bandAt_.size(); ++b) bandAt_[b] += bandAt_[b - 1];
        bandItems_.resize(bandAt_.back());
        std::vector<std::uint32_t>& fill = bandFill_;
        fill.assign(bandAt_.begin(), bandAt_.end() - 1);
        for (std::size_t i = 0; i < count_; ++i) {
            const auto [r0, r1] = rows_[i];
            if (r1 > r0)
                for (int b = (r0 >> 4) - firstBand_; b <= ((r1 - 1) >> 4) - firstBand_; ++b)
                    bandItems_[fill[static_cast<std::size_t>(b)]++] = static_cast<std::uint32_t>(i);
        }
    }

    // A painter takes the next band not yet taken, and in it paints every
    // drawing there in order, so the band's pixels stay in cache while all
    // their layers go on. Each painter's bands come in order, so each
    // drawing's spans are read on from where its last band left them.
    void paintShare(std::vector<std::size_t>& next) {
        next.assign(count_, 0);
        const int bands = static_cast<int>(bandAt_.size()) - 1;
        for (int b = band_.fetch_add(1); b < bands; b = band_.fetch_add(1)) {
            const int y0 = (firstBand_ + b) * 16;
            const std::uint32_t end = bandAt_[b + 1];
            for (std::uint32_t k = bandAt_[b]; k < end; ++k) {
                // A drawing's spans for this band were last touched a band
                // ago, or on another core: asked for two drawings ahead.
                if (k + 2 < end) {
                    const std::uint32_t j = bandItems_[k + 2];
                    if (spans_[j]) __builtin_prefetch(spans_[j] + next[j]);
                    __builtin_prefetch(items_[j].get());
                }
                const std::uint32_t i = bandItems_[k];
                items_[i]->paintBand(y0, y0 + 16, next[i]);
            }
        }
    }

    // The jobs of a frame come a few hundred microseconds apart at most:
    // a thread waiting for one spins that long before it sleeps, since
    // waking a sleeping thread can cost as much.
    template <class Ready>
    static bool spinUntil(Ready&& ready) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(300);
        for (int i = 1;; ++i) {
            if (ready()) return true;
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
            if (i % 64 == 0 && std::chrono::steady_clock::now() > until) return false;
        }
    }

    // Hands a worker a job: the job is written before the count that
    // announces it, and the worker reads it after seeing the count, so the
    // count's release and acquire carry it across.
    static void tell(Worker& w, Job job) {
        w.job = job;
        w.asked.fetch_add(1, std::memory_order_release);
        w.asked.notify_one();
    }

    // Hands the job to each worker this many threads use.
    void ask(Job job) {
        for (std::size_t k = 0; k < workers(); ++k) tell(*workers_[k], job);
    }

    // Waits for the workers asked last to finish their jobs; those the
    // thread count has since left out were waited for when it changed,
    // since a change flushes the queue first.
    void wait() {
        for (std::size_t k = 0; k < workers(); ++k) {
            Worker& w = *workers_[k];
            const std::uint32_t asked = w.asked.load(std::memory_order_relaxed);
            auto ready = [&] { return w.done.load(std::memory_order_acquire) == asked; };
            if (spinUntil(ready)) continue;
            for (std::uint32_t d = w.done.load(std::memory_order_acquire); d != asked;
                 d = w.done.load(std::memory_order_acquire))
                w.done.wait(d, std::memory_order_acquire);
        }
    }

    void serve(Worker& w) {
        std::uint32_t seen = 0;
        for (;;) {
            auto asked = [&] { return w.asked.load(std::memory_order_acquire) != seen; };
            if (!spinUntil(asked)) w.asked.wait(seen, std::memory_order_acquire);
            seen = w.asked.load(std::memory_order_acquire);
            const Job job = w.job;
            if (job == Job::Stop) return;
            if (job == Job::Raster)
                rasterizeShare(w.raster, w.rows);
            else
                paintShare(w.next);
            w.done.store(seen, std::memory_order_release);
            w.done.notify_one();
        }
    }

    // Drawings deferred at most: a long frame's queue is flushed when full.
    static constexpr std::size_t kMostPending = 8192;
    std::array<std::unique_ptr<PendingDraw>, kMostPending> items_;
    std::size_t count_ = 0;
    std::vector<cairo_surface_t*> surfaces_;  // drawn on by this batch, each run of them once
    std::vector<cairo_surface_t*> layers_;    // groups' surfaces the batch holds
    bool streaming_ = false;                  // the workers are scan-converting this batch
    std::atomic<std::size_t> published_{0};   // drawings filled in so far
    std::atomic<bool> sealed_{false};         // no more drawings in this batch
    std::atomic<std::uint32_t> progress_{0};  // counts publishes, for workers waiting on them
    // This thread's rasterizer, on cache lines of its own as each worker's is.
    alignas(128) raster::Rasterizer own_;
    std::vector<Rows> ownRows_, askedRows_;
    std::vector<std::pair<int, int>> rows_;             // each drawing's rows, in order
    std::vector<const raster::Coverage::Span*> spans_;  // and its spans
    // Band b (counting from firstBand_) paints bandItems_[bandAt_[b] … bandAt_[b + 1]).
    int firstBand_ = 0;
    std::vector<std::uint32_t> bandAt_, bandFill_, bandItems_;
    alignas(128) std::atomic<int> band_{0};          // the next band not yet taken
    alignas(128) std::vector<std::size_t> ownNext_;  // each drawing's next span, for this painter
    alignas(128) std::atomic<std::size_t> next_{0};  // the next drawing not yet taken
    int threads_ = 1;
    std::array<std::unique_ptr<Worker>, kMostDrawThreads - 1> workers_;
};

// The keyed paths the canvas keeps, with the frames that drew them. Only
// the frame's thread touches it: a drawing handed to the queue holds its own
// references to the shape and coverage it needs.
class CairoCanvas::KeptPaths {
  public:
    // What is kept under the key's id, made afresh for a new id, a new
    // version or a path of another size; marked as drawn this frame.
    KeptPath& take(DrawKey key, const Path& path) {
        KeptPath& k = paths_[key.id];
        if (k.version != key.version || k.ops != path.ops().size() ||
            k.points != path.points().size() || !k.shape) {
            k = KeptPath{};
            k.version = key.version;
            k.ops = path.ops().size();
            k.points = path.points().size();
        }
        k.frame = frame_;
        return k;
    }
    // Lets go of what this frame did not draw; the next frame begins.
    void endFrame() {
        std::erase_if(paths_, [this](const auto& kv) { return kv.second.frame != frame_; });
        ++frame_;
    }
    std::size_t size() const { return paths_.size(); }

  private:
    std::unordered_map<std::uint64_t, KeptPath> paths_;
    std::uint64_t frame_ = 0;
};

// The pixels of the groups a frame draws, kept for the next frame's groups.
// A group's surface is a few hundred kilobytes: memory taken afresh from the
// system for each faults in page by page as it is cleared and painted, and
// every fault stalls the threads drawing at the time while the kernel flushes
// their mappings.
struct CairoCanvas::GroupLayer {
    std::unique_ptr<std::uint32_t[]> pixels;
    std::size_t size = 0;
    bool open = false;  // its group is being drawn
    bool busy = false;  // open, or waiting in the queue to be laid on
    std::uint64_t frame = 0;
};

class CairoCanvas::GroupLayers {
  public:
    using Layer = GroupLayer;
    // A free layer of n transparent pixels, open and busy until its group ends
    // and the queue has laid it on.
    Layer& take(std::size_t n) {
        Layer* free = nullptr;
        for (auto& l : layers_)
            if (!l->busy && (!free || (free->size < n && l->size > free->size))) free = l.get();
        if (!free) free = layers_.emplace_back(std::make_unique<Layer>()).get();
        if (free->size < n) {
            free->pixels = std::make_unique_for_overwrite<std::uint32_t[]>(n);
            free->size = n;
        }
        std::memset(free->pixels.get(), 0, n * sizeof(std::uint32_t));
        free->open = free->busy = true;
        free->frame = frame_;
        return *free;
    }
    // The queue has been flushed: what no open group draws on is free.
    void flushed() {
        for (auto& l : layers_)
            if (!l->open) l->busy = false;
    }
    // Lets go of what this frame did not use; the next frame begins.
    void endFrame() {
        std::erase_if(layers_, [this](const auto& l) { return !l->busy && l->frame != frame_; });
        ++frame_;
    }

  private:
    std::vector<std::unique_ptr<Layer>> layers_;
    std::uint64_t frame_ = 0;
};

CairoCanvas::~CairoCanvas() {
    finish();
    // Groups left open are let go of unlaid, as Cairo lets go of its own.
    while (!groups_.empty()) {
        if (groups_.back().outer) {
            cairo_destroy(cr_);
            cr_ = groups_.back().outer;
            cairo_surface_destroy(groups_.back().surface);
        }
        groups_.pop_back();
    }
}

void CairoCanvas::finish() {
    if (queue_) queue_->run();
    if (layers_) layers_->flushed();
}

void CairoCanvas::endFrame() {
    finish();
    kept_->endFrame();
    layers_->endFrame();
}

std::size_t CairoCanvas::keptPaths() const {
    return kept_->size();
}

namespace {

// The cores this process may run on: a program kept to a few of the machine's
// (by taskset, or a container's CPU set) would only have its workers wait
// their turn behind the thread that draws.
int usableCores() {
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
#endif
    return static_cast<int>(std::thread::hardware_concurrency());
}

}  // namespace

int CairoCanvas::defaultThreads() {
    static const int n = [] {
        const char* env = std::getenv("TOOTHWRIGHT_DRAW_THREADS");
        const std::string_view v = env ? env : "";
        if (v.size() == 1 && v[0] >= '1' && v[0] - '0' <= kMostDrawThreads) return v[0] - '0';
        return std::clamp(usableCores(), 1, kMostDrawThreads);
    }();
    return n;
}

void CairoCanvas::setThreads(int n) {
    finish();
    queue_->setThreads(n);
}

CairoCanvas::CairoCanvas(cairo_t* cr, int width, int height)
    : cr_(cr),
      width_(width),
      height_(height),
      layers_(std::make_unique<GroupLayers>()),
      queue_(std::make_unique<DrawQueue>(defaultThreads())),
      kept_(std::make_unique<KeptPaths>()) {
    cairo_set_tolerance(cr_, kTolerance);
    // The clip the caller set, if any, as device pixels.
    cairo_matrix_t m;
    cairo_get_matrix(cr_, &m);
    cairo_rectangle_list_t* list = cairo_copy_clip_rectangle_list(cr_);
    if (list->status == CAIRO_STATUS_SUCCESS && axisAligned(m)) {
        clip_.bounded = true;
        if (list->num_rectangles == 1) {
            const auto& r = list->rectangles[0];
            clip_.rect = deviceRect(m, r.x, r.y, r.width, r.height);
            clipRects_.push_back(
                {Affine{m.xx, m.yx, m.xy, m.yy, m.x0, m.y0}, r.x, r.y, r.width, r.height});
            clip_.rects = 1;
        } else if (list->num_rectangles > 1) {
            clip_.turned = true;
        }
    } else if (list->status == CAIRO_STATUS_SUCCESS) {
        clip_.turned = true;
    } else {
        // No clip, or one that is no list of rectangles: only the first lets
        // the clip extents cover the whole target.
        cairo_surface_t* t = cairo_get_target(cr_);
        double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        cairo_clip_extents(cr_, &x0, &y0, &x1, &y1);
        const bool whole = cairo_surface_get_type(t) == CAIRO_SURFACE_TYPE_IMAGE &&
                           axisAligned(m) &&
                           deviceRect(m, x0, y0, x1 - x0, y1 - y0) ==
                               raster::IRect{0, 0, cairo_image_surface_get_width(t),
                                             cairo_image_surface_get_height(t)};
        clip_.turned = !whole;
    }
    cairo_rectangle_list_destroy(list);
}

void CairoCanvas::clear(const Colour& c) {
    finish();
    cairo_save(cr_);
    cairo_identity_matrix(cr_);
    cairo_set_operator(cr_, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr_, c.r, c.g, c.b, c.a);
    cairo_paint(cr_);
    cairo_restore(cr_);
}

void CairoCanvas::save() {
    cairo_save(cr_);
    saved_.push_back(clip_);
}

void CairoCanvas::restore() {
    cairo_restore(cr_);
    if (!saved_.empty()) {
        clip_ = saved_.back();
        saved_.pop_back();
    }
}

void CairoCanvas::transform(const Affine& m) {
    cairo_matrix_t cm{m.xx, m.yx, m.xy, m.yy, m.x0, m.y0};
    cairo_transform(cr_, &cm);
}

void CairoCanvas::setMatrix(const Affine& m) {
    cairo_matrix_t cm{m.xx, m.yx, m.xy, m.yy, m.x0, m.y0};
    cairo_set_matrix(cr_, &cm);
}

Affine CairoCanvas::matrix() const {
    cairo_matrix_t cm;
    cairo_get_matrix(cr_, &cm);
    return Affine{cm.xx, cm.yx, cm.xy, cm.yy, cm.x0, cm.y0};
}

void CairoCanvas::clipRect(double x, double y, double w, double h) {
    cairo_rectangle(cr_, x, y, w, h);
    cairo_clip(cr_);
    cairo_matrix_t m;
    cairo_get_matrix(cr_, &m);
    if (!axisAligned(m)) {
        clip_.turned = true;
        return;
    }
    const raster::IRect r = deviceRect(m, x, y, w, h);
    clip_.rect = clip_.bounded ? raster::intersect(clip_.rect, r) : r;
    clip_.bounded = true;
    // Those past the count were clipped to in a state since restored.
    clipRects_.resize(clip_.rects);
    clipRects_.push_back({Affine{m.xx, m.yx, m.xy, m.yy, m.x0, m.y0}, x, y, w, h});
    clip_.rects = clipRects_.size();
}

bool CairoCanvas::drawDirect(const Path& path, const Colour& colour, const StrokeStyle* stroke,
                             FillRule rule, DrawKey key) {
    if (clip_.turned) return false;
    cairo_surface_t* t = cairo_get_group_target(cr_);
    raster::Pixels px;
    // Device pixels are the target's pixels shifted by its offset (a group's
    // surface covers only part of the device).
    int dx = 0, dy = 0;
    if (!plainImage(t, px, dx, dy)) return false;
    const raster::IRect whole{0, 0, px.width, px.height};
    const raster::IRect clip = clipOn(px, dx, dy);
    if (clip.empty()) return true;

    auto way = std::make_shared<CoverageMemo>();
    way->matrix = compose(translation(dx, dy), matrix());
    way->stroked = stroke != nullptr;
    way->rule = rule;
    way->bounds = whole;
    if (stroke) {
        way->width = stroke->width;
        way->dashOffset = stroke->dashOffset;
        way->dash = stroke->dash;
        way->cap = stroke->cap;
        way->join = stroke->join;
    }
    if (stroke && !raster::strokeTakes(path, way->matrix, *stroke)) return false;
    KeptPath* kept = key ? &kept_->take(key, path) : nullptr;
    std::size_t same = 2;  // the way drawn before that matches this one, if any
    if (kept)
        for (std::size_t i = 0; i < 2 && same == 2; ++i)
            if (kept->ways[i] && kept->ways[i]->drawnAs(*way)) same = i;
    cairo_surface_flush(t);
    PendingDraw& d = queue_->add();
    d.surface = t;
    d.target = px;
    d.origin = dy;
    d.whole = whole;  // the whole target, not the clip, so kept coverage holds under any clip
    d.clip = clip;
    d.colour = colour;
    if (same < 2 && kept->ways[same]->kept) {
        d.kept = kept->ways[same];
        queue_->publish();
        return true;
    }
    // The key says the path is what it was when its shape was copied.
    if (kept && kept->shape) {
        d.shape = kept->shape;
    } else {
        d.shape = std::make_shared<const Path>(path);
        if (kept) kept->shape = d.shape;
    }
    ++scanConverted_;
    d.matrix = way->matrix;
    d.stroked = stroke != nullptr;
    if (stroke) d.style = *stroke;
    d.rule = rule;
    if (same < 2) {
        // The second time drawn the same way: the coverage is kept from now on.
        way->kept = true;
        d.keep = way;
    }
    // Outlining the path just filled, under the same map: flatten it once.
    if (PendingDraw* fill = stroke && key ? queue_->heldFill() : nullptr;
        fill && fill->key == key && fill->surface == t && fill->whole == whole &&
        fill->matrix == d.matrix) {
        fill->shareWalk = true;
        d.walkFrom = fill;
    }
    if (!stroke) d.key = key;
    if (kept) {
        // The other way stays second; the one this drawing replaces goes.
        if (same != 0) kept->ways[1] = std::move(kept->ways[0]);
        kept->ways[0] = std::move(way);
    }
    queue_->publish();
    return true;
}

void CairoCanvas::setPath(const Path& path) {
    cairo_new_path(cr_);
    const auto& pts = path.points();
    std::size_t k = 0;
    for (Path::Op op : path.ops()) {
        switch (op) {
            case Path::Op::Move:
                cairo_move_to(cr_, pts[k].x, pts[k].y);
                k += 1;
                break;
            case Path::Op::Line:
                cairo_line_to(cr_, pts[k].x, pts[k].y);
                k += 1;
                break;
            case Path::Op::Curve:
                cairo_curve_to(cr_, pts[k].x, pts[k].y, pts[k + 1].x, pts[k + 1].y, pts[k + 2].x,
                               pts[k + 2].y);
                k += 3;
                break;
            case Path::Op::Close:
                cairo_close_path(cr_);
                break;
        }
    }
}

void CairoCanvas::setPaint(const Paint& paint) {
    if (!paint.gradient) {
        const Colour& c = paint.colour;
        cairo_set_source_rgba(cr_, c.r, c.g, c.b, c.a);
        return;
    }
    const LinearGradient& g = *paint.gradient;
    cairo_pattern_t* p = cairo_pattern_create_linear(g.from.x, g.from.y, g.to.x, g.to.y);
    for (const auto& s : g.stops)
        cairo_pattern_add_color_stop_rgba(p, s.offset, s.colour.r, s.colour.g, s.colour.b,
                                          s.colour.a);
    cairo_set_source(cr_, p);
    cairo_pattern_destroy(p);
}

void CairoCanvas::fill(const Path& path, const Paint& paint, FillRule rule, DrawKey key) {
    if (!paint.gradient && drawDirect(path, paint.colour, nullptr, rule, key)) return;
    finish();
    setPath(path);
    setPaint(paint);
    cairo_set_fill_rule(
        cr_, rule == FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    cairo_fill(cr_);
}

void CairoCanvas::stroke(const Path& path, const Paint& paint, const StrokeStyle& style,
                         DrawKey key) {
    if (!paint.gradient && drawDirect(path, paint.colour, &style, FillRule::NonZero, key)) return;
    finish();
    setPath(path);
    setPaint(paint);
    cairo_set_line_width(cr_, style.width);
    cairo_set_dash(cr_, style.dash.empty() ? nullptr : style.dash.data(),
                   static_cast<int>(style.dash.size()), style.dashOffset);
    cairo_set_line_cap(cr_, style.cap == LineCap::Round    ? CAIRO_LINE_CAP_ROUND
                            : style.cap == LineCap::Square ? CAIRO_LINE_CAP_SQUARE
                                                           : CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr_, style.join == LineJoin::Round   ? CAIRO_LINE_JOIN_ROUND
                             : style.join == LineJoin::Bevel ? CAIRO_LINE_JOIN_BEVEL
                                                             : CAIRO_LINE_JOIN_MITER);
    cairo_stroke(cr_);
}

cairo_surface_t* CairoCanvas::wholeImageTarget() const {
    if (clip_.turned || !groups_.empty()) return nullptr;
    cairo_surface_t* t = cairo_get_group_target(cr_);
    if (!t || t != cairo_get_target(cr_) || cairo_surface_get_type(t) != CAIRO_SURFACE_TYPE_IMAGE)
        return nullptr;
    double ox = 0, oy = 0;
    cairo_surface_get_device_offset(t, &ox, &oy);
    const raster::IRect whole{static_cast<int>(-ox), static_cast<int>(-oy),
                              cairo_image_surface_get_width(t) - static_cast<int>(ox),
                              cairo_image_surface_get_height(t) - static_cast<int>(oy)};
    if (clip_.bounded && raster::intersect(clip_.rect, whole) != whole) return nullptr;
    return t;
}

bool CairoCanvas::restoreBackdrop(std::uint64_t key) {
    finish();
    cairo_surface_t* t = wholeImageTarget();
    if (!t || backdrop_.pixels.empty() || backdrop_.key != key ||
        backdrop_.width != cairo_image_surface_get_width(t) ||
        backdrop_.height != cairo_image_surface_get_height(t) ||
        backdrop_.stride != cairo_image_surface_get_stride(t))
        return false;
    cairo_surface_flush(t);
    raster::Pixels px;
    int dx = 0, dy = 0;
    if (plainImage(t, px, dx, dy)) {
        // Put back a band at a time, just before the frame's drawings are
        // painted on it: the pixels are then still in cache for them.
        PendingDraw& d = queue_->add();
        d.surface = t;
        d.target = px;
        d.origin = dy;
        d.clip = {0, 0, px.width, px.height};
        d.backdrop = backdrop_.pixels.data();
        queue_->publish();
        return true;
    }
    unsigned char* data = cairo_image_surface_get_data(t);
    if (!data) return false;
    std::memcpy(data, backdrop_.pixels.data(), backdrop_.pixels.size());
    cairo_surface_mark_dirty(t);
    return true;
}

void CairoCanvas::keepBackdrop(std::uint64_t key) {
    finish();
    cairo_surface_t* t = wholeImageTarget();
    if (!t) return;
    cairo_surface_flush(t);
    const unsigned char* data = cairo_image_surface_get_data(t);
    if (!data) return;
    backdrop_.key = key;
    backdrop_.width = cairo_image_surface_get_width(t);
    backdrop_.height = cairo_image_surface_get_height(t);
    backdrop_.stride = cairo_image_surface_get_stride(t);
    backdrop_.pixels.assign(data, data + static_cast<std::size_t>(backdrop_.stride) *
                                             static_cast<std::size_t>(backdrop_.height));
}

void CairoCanvas::beginGroup() {
    // Nothing waiting is drawn on the group's new surface, so nothing need finish.
    if (!beginKeptGroup()) {
        cairo_push_group(cr_);
        groups_.push_back({});
    }
    saved_.push_back(clip_);
}

bool CairoCanvas::beginKeptGroup() {
    if (clip_.turned) return false;
    cairo_surface_t* t = cairo_get_group_target(cr_);
    raster::Pixels px;
    int dx = 0, dy = 0;
    if (!plainImage(t, px, dx, dy)) return false;
    // The group covers what Cairo's own would: the whole pixels of the clip's
    // extents on the target (device space, under the identity).
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    cairo_save(cr_);
    cairo_identity_matrix(cr_);
    cairo_clip_extents(cr_, &x0, &y0, &x1, &y1);
    cairo_restore(cr_);
    const raster::IRect e =
        raster::intersect({toPixel(x0) + dx, toPixel(y0) + dy, toPixel(x1) + dx, toPixel(y1) + dy},
                          {0, 0, px.width, px.height});
    if (e.empty()) return false;
    const int w = e.x1 - e.x0, h = e.y1 - e.y0;
    GroupLayer& layer = layers_->take(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    cairo_surface_t* s = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(layer.pixels.get()), CAIRO_FORMAT_ARGB32, w, h, w * 4);
    cairo_surface_set_device_offset(s, dx - e.x0, dy - e.y0);
    cairo_t* g = cairo_create(s);
    cairo_set_tolerance(g, kTolerance);
    // The same rectangles under the same maps: the same clip, a whole number
    // of pixels along, for what Cairo draws in the group.
    for (std::size_t i = 0; i < clip_.rects; ++i) {
        const ClipRect& c = clipRects_[i];
        const cairo_matrix_t cm{c.m.xx, c.m.yx, c.m.xy, c.m.yy, c.m.x0, c.m.y0};
        cairo_set_matrix(g, &cm);
        cairo_rectangle(g, c.x, c.y, c.w, c.h);
        cairo_clip(g);
    }
    cairo_matrix_t m;
    cairo_get_matrix(cr_, &m);
    cairo_set_matrix(g, &m);
    groups_.push_back({cr_, s, &layer});
    cr_ = g;
    return true;
}

void CairoCanvas::endGroup(double opacity) {
    const OpenGroup open = groups_.empty() ? OpenGroup{} : groups_.back();
    if (!groups_.empty()) groups_.pop_back();
    cairo_pattern_t* group = nullptr;
    if (open.outer) {
        cairo_destroy(cr_);
        cr_ = open.outer;
        open.layer->open = false;
        group = cairo_pattern_create_for_surface(open.surface);
        cairo_surface_destroy(open.surface);
    } else {
        group = cairo_pop_group(cr_);
    }
    if (!saved_.empty()) {
        clip_ = saved_.back();
        saved_.pop_back();
    }
    if (!layGroup(group, opacity)) {
        finish();
        cairo_save(cr_);
        // A kept group's pattern maps device space, as Cairo's own maps user space.
        if (open.outer) cairo_identity_matrix(cr_);
        cairo_set_source(cr_, group);
        cairo_paint_with_alpha(cr_, opacity);
        cairo_restore(cr_);
    }
    cairo_pattern_destroy(group);
}

raster::IRect CairoCanvas::clipOn(const raster::Pixels& target, int dx, int dy) const {
    const raster::IRect whole{0, 0, target.width, target.height};
    if (!clip_.bounded) return whole;
    return raster::intersect(
        whole, {clip_.rect.x0 + dx, clip_.rect.y0 + dy, clip_.rect.x1 + dx, clip_.rect.y1 + dy});
}

bool CairoCanvas::layGroup(cairo_pattern_t* group, double opacity) {
    if (clip_.turned || !std::isfinite(opacity)) return false;
    cairo_surface_t* g = nullptr;
    if (cairo_pattern_get_surface(group, &g) != CAIRO_STATUS_SUCCESS) return false;
    cairo_surface_t* t = cairo_get_group_target(cr_);
    raster::Pixels src, dst;
    int gx = 0, gy = 0, dx = 0, dy = 0;
    if (!plainImage(g, src, gx, gy) || !plainImage(t, dst, dx, dy)) return false;
    if (cairo_image_surface_get_format(g) != CAIRO_FORMAT_ARGB32) return false;
    const raster::IRect clip = clipOn(dst, dx, dy);
    cairo_surface_flush(g);
    cairo_surface_flush(t);
    PendingDraw& d = queue_->add();
    d.surface = t;
    d.target = dst;
    d.origin = dy;
    d.clip = clip;
    d.layer = cairo_surface_reference(g);
    d.layerPixels = src;
    // The group's pixel (0, 0) is device (-gx, -gy): the target's (dx - gx, dy - gy).
    d.layerX = dx - gx;
    d.layerY = dy - gy;
    d.opacity = opacity;
    queue_->publish();
    return true;
}

}  // namespace tw::views
