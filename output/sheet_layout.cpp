// Greedy nesting on contact positions. A circle's centre must keep a distance
// from every placed part and the sheet's edges; the edges of those forbidden
// zones are circles and axis-parallel lines, and the best places for a new part
// are where two of them cross: it then touches two neighbours (or a neighbour
// and an edge). Candidates are ranked by how much sheet the layout then uses,
// and the first one that collides with nothing is taken. Boxes (racks) go at the
// classic bottom-left corners: right of and above what is placed.
#include "output/sheet_layout.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <tuple>

namespace tw::output {

namespace {

// Slack for contacts computed at exact tangency.
constexpr double kSlack = 1e-6;

struct V {
    double x = 0, y = 0;
};

// A part as it lies on a sheet: a circle (c, r) with its free disc, or a box.
struct Item {
    int part = -1;
    bool box = false;
    V c;
    double r = 0, hole = 0;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // extent on the sheet (boxes and circles alike)
    int inside = -1;
};

Item circleItem(int part, V c, double r, double hole) {
    Item it;
    it.part = part;
    it.c = c;
    it.r = r;
    it.hole = hole;
    it.x0 = c.x - r;
    it.y0 = c.y - r;
    it.x1 = c.x + r;
    it.y1 = c.y + r;
    return it;
}

Item boxItem(int part, double x0, double y0, double w, double h) {
    Item it;
    it.part = part;
    it.box = true;
    it.x0 = x0;
    it.y0 = y0;
    it.x1 = x0 + w;
    it.y1 = y0 + h;
    return it;
}

double boxDistance(V p, const Item& b) {
    const double dx = std::max({b.x0 - p.x, 0.0, p.x - b.x1});
    const double dy = std::max({b.y0 - p.y, 0.0, p.y - b.y1});
    return std::hypot(dx, dy);
}

// A boundary of a forbidden zone for a circle's centre: a line x = v or y = v,
// or a circle.
struct Prim {
    enum Kind { VLine, HLine, Circle } kind;
    double v = 0;  // lines
    V c;           // circle
    double r = 0;
};

void crossings(const Prim& a, const Prim& b, std::vector<V>& out) {
    if (a.kind == Prim::Circle && b.kind == Prim::Circle) {
        const double dx = b.c.x - a.c.x, dy = b.c.y - a.c.y;
        if (std::abs(dx) > a.r + b.r || std::abs(dy) > a.r + b.r) return;
        const double d2 = dx * dx + dy * dy;
        const double d = std::sqrt(d2);
        if (d <= 0 || d > a.r + b.r || d < std::abs(a.r - b.r)) return;
        const double l = (a.r * a.r - b.r * b.r + d2) / (2 * d);
        const double h = std::sqrt(std::max(0.0, a.r * a.r - l * l));
        const double mx = a.c.x + l * dx / d, my = a.c.y + l * dy / d;
        out.push_back({mx - h * dy / d, my + h * dx / d});
        out.push_back({mx + h * dy / d, my - h * dx / d});
        return;
    }
    if (a.kind == Prim::Circle || b.kind == Prim::Circle) {
        const Prim& c = a.kind == Prim::Circle ? a : b;
        const Prim& l = a.kind == Prim::Circle ? b : a;
        const bool vertical = l.kind == Prim::VLine;
        const double off = l.v - (vertical ? c.c.x : c.c.y);
        if (std::abs(off) > c.r) return;
        const double h = std::sqrt(c.r * c.r - off * off);
        if (vertical) {
            out.push_back({l.v, c.c.y - h});
            out.push_back({l.v, c.c.y + h});
        } else {
            out.push_back({c.c.x - h, l.v});
            out.push_back({c.c.x + h, l.v});
        }
        return;
    }
    if (a.kind == b.kind) return;
    const double x = a.kind == Prim::VLine ? a.v : b.v;
    const double y = a.kind == Prim::HLine ? a.v : b.v;
    out.push_back({x, y});
}

class Nester {
  public:
    Nester(const std::vector<Footprint>& parts, const SheetPlan& sheet)
        : parts_(parts), s_(sheet), layout_{std::vector<SheetPlace>(parts.size()), 0} {}

    SheetLayout run() {
        std::vector<int> order(parts_.size());
        std::iota(order.begin(), order.end(), 0);
        // Boxes first (they are the awkward ones), then circles from the largest down.
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            const Footprint &fa = parts_[static_cast<size_t>(a)],
                            &fb = parts_[static_cast<size_t>(b)];
            if (fa.box != fb.box) return fa.box;
            return size(fa) > size(fb);
        });
        for (int p : order) {
            bool placed = false;
            for (size_t s = 0; s < sheets_.size() && !placed; ++s) placed = tryPlace(p, s);
            if (!placed) {
                sheets_.emplace_back();
                refused_.push_back(std::numeric_limits<double>::infinity());
                tryPlace(p, sheets_.size() - 1);
            }
        }
        // Re-seat each part with all the others in place: gaps left by the
        // greedy order close up and the layout settles towards its corner.
        for (int pass = 0; pass < 2; ++pass)
            for (size_t s = 0; s < sheets_.size(); ++s)
                for (size_t k = 0; k < sheets_[s].size(); ++k) reseat(s, k);
        layout_.sheets = static_cast<int>(sheets_.size());
        for (size_t s = 0; s < sheets_.size(); ++s)
            for (const Item& it : sheets_[s]) record(it, static_cast<int>(s));
        return layout_;
    }

  private:
    struct Candidate {
        double used = 0, y = 0, x = 0;
        size_t index = 0;
        bool operator<(const Candidate& o) const {
            return std::tie(used, y, x) < std::tie(o.used, o.y, o.x);
        }
    };

    static double size(const Footprint& f) {
        return f.box ? std::max(f.x1 - f.x0, f.y1 - f.y0) : f.r;
    }

    // Sheet area the layout would use with this item added to items reaching
    // (mx, my): up to the cheaper straight cut.
    double used(double mx, double my, double x1, double y1) const {
        mx = std::max(mx, x1);
        my = std::max(my, y1);
        return std::min(std::min(mx + s_.gap, s_.w) * s_.h, std::min(my + s_.gap, s_.h) * s_.w);
    }

    bool inSheet(const Item& it) const {
        return it.x0 >= s_.gap - kSlack && it.y0 >= s_.gap - kSlack &&
               it.x1 <= s_.w - s_.gap + kSlack && it.y1 <= s_.h - s_.gap + kSlack;
    }

    // Whether two items come closer than the gap; notes in `it` when o's free disc holds it.
    bool collides(Item& it, const Item& o) const {
        const double g = s_.gap;
        // Extents apart by the gap: nothing can touch.
        if (it.x0 >= o.x1 + g - kSlack || o.x0 >= it.x1 + g - kSlack ||
            it.y0 >= o.y1 + g - kSlack || o.y0 >= it.y1 + g - kSlack)
            return false;
        if (!it.box && !o.box) {
            const double d = std::hypot(it.c.x - o.c.x, it.c.y - o.c.y);
            if (d >= o.r + it.r + g - kSlack) return false;
            if (o.hole > 0 && d <= o.hole - it.r - g + kSlack) {
                it.inside = o.part;
                return false;
            }
            return true;
        }
        if (it.box && o.box) return true;  // their extents are closer than the gap
        const Item& circle = it.box ? o : it;
        const Item& box = it.box ? it : o;
        return boxDistance(circle.c, box) < circle.r + g - kSlack;
    }

    // The items of a sheet by the cells of a coarse grid their extents touch, so
    // a candidate is checked against its neighbours only.
    class Grid {
      public:
        Grid(const std::vector<Item>& items, double w, double h, double reach)
            : items_(items), reach_(reach), stamp_(items.size(), 0) {
            nx_ = std::clamp(static_cast<int>(w / kCell) + 1, 1, 4096);
            ny_ = std::clamp(static_cast<int>(h / kCell) + 1, 1, 4096);
            cells_.resize(static_cast<size_t>(nx_) * static_cast<size_t>(ny_));
            for (size_t k = 0; k < items.size(); ++k)
                visit(items[k].x0, items[k].y0, items[k].x1, items[k].y1,
                      [&](std::vector<std::uint32_t>& cell) {
                          cell.push_back(static_cast<std::uint32_t>(k));
                      });
        }
        // Calls f with every item whose extent may come within reach of it, once each.
        template <typename F>
        bool any(const Item& it, F&& f) {
            ++round_;
            bool hit = false;
            visit(it.x0 - reach_, it.y0 - reach_, it.x1 + reach_, it.y1 + reach_,
                  [&](std::vector<std::uint32_t>& cell) {
                      for (std::uint32_t k : cell) {
                          if (hit || stamp_[k] == round_) continue;
                          stamp_[k] = round_;
                          hit = f(items_[k]);
                      }
                  });
            return hit;
        }

      private:
        static constexpr double kCell = 25;
        template <typename F>
        void visit(double x0, double y0, double x1, double y1, F&& f) {
            const int i0 = cell(x0, nx_), i1 = cell(x1, nx_), j0 = cell(y0, ny_),
                      j1 = cell(y1, ny_);
            for (int j = j0; j <= j1; ++j)
                for (int i = i0; i <= i1; ++i)
                    f(cells_[static_cast<size_t>(j) * static_cast<size_t>(nx_) +
                             static_cast<size_t>(i)]);
        }
        static int cell(double v, int n) {
            return std::clamp(static_cast<int>(std::floor(v / kCell)), 0, n - 1);
        }
        const std::vector<Item>& items_;
        double reach_;
        int nx_ = 1, ny_ = 1;
        std::vector<std::vector<std::uint32_t>> cells_;
        std::vector<unsigned> stamp_;
        unsigned round_ = 0;
    };

    // Whether the item collides with nothing on the sheet.
    bool clear(Item& it, Grid& grid) const {
        if (!inSheet(it)) return false;
        it.inside = -1;
        return !grid.any(it, [&](const Item& o) { return collides(it, o); });
    }

    // Contact positions for a circle's centre, into points_.
    void circleCandidates(int p, const std::vector<Item>& items) const {
        const Footprint& f = parts_[static_cast<size_t>(p)];
        const double r = f.r, g = s_.gap;
        std::vector<Prim> prims{{Prim::VLine, g + r, {}, 0},
                                {Prim::VLine, s_.w - g - r, {}, 0},
                                {Prim::HLine, g + r, {}, 0},
                                {Prim::HLine, s_.h - g - r, {}, 0}};
        for (const Item& o : items) {
            if (o.box) {
                prims.push_back({Prim::VLine, o.x0 - r - g, {}, 0});
                prims.push_back({Prim::VLine, o.x1 + r + g, {}, 0});
                prims.push_back({Prim::HLine, o.y0 - r - g, {}, 0});
                prims.push_back({Prim::HLine, o.y1 + r + g, {}, 0});
                for (V c : {V{o.x0, o.y0}, V{o.x1, o.y0}, V{o.x0, o.y1}, V{o.x1, o.y1}})
                    prims.push_back({Prim::Circle, 0, c, r + g});
                continue;
            }
            prims.push_back({Prim::Circle, 0, o.c, o.r + r + g});
            if (o.hole - r - g > 0) prims.push_back({Prim::Circle, 0, o.c, o.hole - r - g});
        }
        std::vector<V>& points = points_;
        points.clear();
        for (size_t i = 0; i < prims.size(); ++i)
            for (size_t j = i + 1; j < prims.size(); ++j) crossings(prims[i], prims[j], points);
        // A circle no other boundary crosses still offers its extremes: on top of a
        // lone part, or anywhere in an empty free disc (its centre included).
        for (const Prim& q : prims) {
            if (q.kind != Prim::Circle) continue;
            points.insert(points.end(), {V{q.c.x, q.c.y - q.r}, V{q.c.x - q.r, q.c.y},
                                         V{q.c.x, q.c.y + q.r}, V{q.c.x + q.r, q.c.y}, q.c});
        }
    }

    std::vector<Item> boxCandidates(int p, const std::vector<Item>& items) const {
        const Footprint& f = parts_[static_cast<size_t>(p)];
        const double g = s_.gap;
        std::vector<double> xs{g}, ys{g};
        for (const Item& o : items) {
            xs.push_back(o.x1 + g);
            ys.push_back(o.y1 + g);
        }
        std::vector<Item> out;
        for (int turn = 0; turn < 2; ++turn) {
            const double w = turn ? f.y1 - f.y0 : f.x1 - f.x0;
            const double h = turn ? f.x1 - f.x0 : f.y1 - f.y0;
            for (double x : xs)
                for (double y : ys) {
                    Item it = boxItem(p, x, y, w, h);
                    it.r = turn;  // remembered for the placement
                    out.push_back(it);
                }
        }
        return out;
    }

    // The best clear position on a sheet; none when the part fits nowhere there.
    std::optional<Item> best(int p, const std::vector<Item>& items, const Item* current) const {
        const Footprint& f = parts_[static_cast<size_t>(p)];
        std::vector<Item> boxes;
        if (f.box) {
            boxes = boxCandidates(p, items);
            if (current) boxes.push_back(*current);
        } else {
            circleCandidates(p, items);
            if (current) points_.push_back(current->c);
        }
        double mx = 0, my = 0;
        for (const Item& it : items) {
            mx = std::max(mx, it.x1);
            my = std::max(my, it.y1);
        }
        const double g = s_.gap;
        std::vector<Candidate>& cands = cands_;
        cands.clear();
        if (f.box) {
            for (size_t k = 0; k < boxes.size(); ++k)
                cands.push_back(
                    {used(mx, my, boxes[k].x1, boxes[k].y1), boxes[k].y0, boxes[k].x0, k});
        } else {
            for (size_t k = 0; k < points_.size(); ++k) {
                const V c = points_[k];
                if (c.x < g + f.r - kSlack || c.x > s_.w - g - f.r + kSlack ||
                    c.y < g + f.r - kSlack || c.y > s_.h - g - f.r + kSlack)
                    continue;
                cands.push_back({used(mx, my, c.x + f.r, c.y + f.r), c.y, c.x, k});
            }
        }
        // Most tries end within the first candidates: a heap ranks no more than it must.
        const auto worse = [](const Candidate& a, const Candidate& b) { return b < a; };
        std::make_heap(cands.begin(), cands.end(), worse);
        Grid grid(items, s_.w, s_.h, g);
        for (auto end = cands.end(); end != cands.begin(); --end) {
            std::pop_heap(cands.begin(), end, worse);
            const size_t k = (end - 1)->index;
            Item it = f.box ? boxes[k] : circleItem(p, points_[k], f.r, f.hole);
            if (clear(it, grid)) return it;
        }
        return std::nullopt;
    }

    bool tryPlace(int p, size_t sheet) {
        // Any place a larger circle could take would also hold the smaller one that
        // found no room here: full sheets are passed over without a search.
        const Footprint& f = parts_[static_cast<size_t>(p)];
        if (!f.box && f.r >= refused_[sheet]) return false;
        auto it = best(p, sheets_[sheet], nullptr);
        if (!it) {
            if (!f.box) refused_[sheet] = std::min(refused_[sheet], f.r);
            return false;
        }
        sheets_[sheet].push_back(*it);
        return true;
    }

    void reseat(size_t s, size_t k) {
        std::vector<Item>& items = sheets_[s];
        const Item current = items[k];
        // A part holding others in its free disc stays, and so they do.
        for (const Item& o : items)
            if (o.inside == current.part) return;
        std::vector<Item> others = items;
        others.erase(others.begin() + static_cast<std::ptrdiff_t>(k));
        if (auto better = best(current.part, others, &current)) items[k] = *better;
    }

    void record(const Item& it, int sheet) {
        const Footprint& f = parts_[static_cast<size_t>(it.part)];
        SheetPlace& place = layout_.places[static_cast<size_t>(it.part)];
        place.sheet = sheet;
        place.inside = it.inside;
        if (!it.box) {
            place.x = it.c.x;
            place.y = it.c.y;
            place.rot = 0;
        } else if (it.r == 0) {
            place.x = it.x0 - f.x0;
            place.y = it.y0 - f.y0;
            place.rot = 0;
        } else {
            // Turned a quarter: (u, v) goes to (-v, u).
            place.x = it.x0 + f.y1;
            place.y = it.y0 - f.x0;
            place.rot = std::acos(0.0);
        }
    }

    const std::vector<Footprint>& parts_;
    SheetPlan s_;
    SheetLayout layout_;
    std::vector<std::vector<Item>> sheets_;
    std::vector<double> refused_;  // per sheet: the smallest circle it had no room for
    // Scratch kept between tries, so each try does not allocate afresh.
    mutable std::vector<V> points_;
    mutable std::vector<Candidate> cands_;
};

}  // namespace

double footprintWidth(const Footprint& f) {
    return f.box ? f.x1 - f.x0 : 2 * f.r;
}
double footprintHeight(const Footprint& f) {
    return f.box ? f.y1 - f.y0 : 2 * f.r;
}

bool fitsSheet(const Footprint& f, const SheetPlan& s) {
    const double w = footprintWidth(f) + 2 * s.gap, h = footprintHeight(f) + 2 * s.gap;
    return (w <= s.w && h <= s.h) || (f.box && h <= s.w && w <= s.h);
}

SheetLayout nestParts(const std::vector<Footprint>& parts, const SheetPlan& sheet) {
    return Nester(parts, sheet).run();
}

SheetLayout rowParts(const std::vector<Footprint>& parts, const SheetPlan& s) {
    SheetLayout out{std::vector<SheetPlace>(parts.size()), parts.empty() ? 0 : 1};
    double x = s.gap, y = s.gap, rowTop = s.gap;
    for (size_t i = 0; i < parts.size(); ++i) {
        const Footprint& f = parts[i];
        double w = footprintWidth(f), h = footprintHeight(f);
        const bool turn = f.box && (w + 2 * s.gap > s.w || h + 2 * s.gap > s.h);
        if (turn) std::swap(w, h);
        if (x + w + s.gap > s.w) {
            x = s.gap;
            y = rowTop + s.gap;
        }
        if (y + h + s.gap > s.h) {
            ++out.sheets;
            x = y = rowTop = s.gap;
        }
        SheetPlace& p = out.places[i];
        p.sheet = out.sheets - 1;
        if (!f.box) {
            p.x = x + f.r;
            p.y = y + f.r;
        } else if (!turn) {
            p.x = x - f.x0;
            p.y = y - f.y0;
        } else {
            p.x = x + f.y1;
            p.y = y - f.x0;
            p.rot = std::acos(0.0);
        }
        x += w + s.gap;
        rowTop = std::max(rowTop, y + h);
    }
    return out;
}

double sheetUse(const std::vector<Footprint>& parts, const SheetLayout& layout,
                const SheetPlan& s) {
    if (layout.sheets == 0) return 0;
    double area = 0, mx = 0, my = 0;
    for (size_t i = 0; i < parts.size(); ++i) {
        area += parts[i].area;
        const SheetPlace& p = layout.places[i];
        if (p.sheet != layout.sheets - 1) continue;
        const Footprint& f = parts[i];
        if (!f.box) {
            mx = std::max(mx, p.x + f.r);
            my = std::max(my, p.y + f.r);
        } else if (p.rot == 0) {
            mx = std::max(mx, p.x + f.x1);
            my = std::max(my, p.y + f.y1);
        } else {
            mx = std::max(mx, p.x - f.y0);
            my = std::max(my, p.y + f.x1);
        }
    }
    const double last = std::min(std::min(mx + s.gap, s.w) * s.h, std::min(my + s.gap, s.h) * s.w);
    return area / ((layout.sheets - 1) * s.w * s.h + last);
}

}  // namespace tw::output
